#include "passes/DebugArangesSection.h"

#include <gtest/gtest.h>

namespace dwc {
namespace {

using Bytes = std::vector<uint8_t>;

// A set of address size 4 for unit 0x40 with two tuples and the terminator,
// with padding bytes before them.
Bytes arangeSet(int padding)
{
    Bytes set = {0, 0, 0, 0, 2, 0, 0x40, 0, 0, 0, 4, 0};
    set.insert(set.end(), size_t(padding), 0);
    for (uint32_t v : {0x8000u, 0x10u, 0x9000u, 0x20u, 0u, 0u})
        for (int i = 0; i < 4; ++i) set.push_back(uint8_t(v >> (8 * i)));
    set[0] = uint8_t(set.size() - 4);
    return set;
}

TEST(DebugArangesSectionTest, TuplesStartRightBehindTheHeader)
{
    // The maker's compilers write no padding; the 4 bytes that GNU tools put
    // there to align the tuples to 16 are read as the first tuple's address.
    Bytes unpadded = arangeSet(0);
    EXPECT_EQ(readArangeTuples(ByteCursor(unpadded.data(), int32_t(unpadded.size()), false)),
              (ArangeTuples{{0x8000, 0x10}, {0x9000, 0x20}}));
    Bytes padded = arangeSet(4);
    EXPECT_EQ(readArangeTuples(ByteCursor(padded.data(), int32_t(padded.size()), false)),
              (ArangeTuples{{0, 0x8000}, {0x10, 0x9000}, {0x20, 0}}));
}

TEST(DebugArangesSectionTest, SetsArePointedAtTheirUnitsAndTheirListsAppended)
{
    Bytes bytes = arangeSet(0);
    SectionHeader header;
    header.type = elf::SHT_PROGBITS;
    header.size = uint32_t(bytes.size());
    DebugArangesSection aranges(header, ImageBytes{bytes.data(), uint32_t(bytes.size()), false}, 1);
    auto ranges = DebugRangesSection::empty(ImageBytes{bytes.data(), uint32_t(bytes.size()), false});
    aranges.buildUnitRanges(*ranges);
    EXPECT_EQ(ranges->findUnitList(0x40), std::optional<size_t>(0));
    EXPECT_EQ(ranges->findUnitList(0), std::nullopt);
    EXPECT_EQ(ranges->appendUnitList(0), 0u);
    EXPECT_TRUE(ranges->emit());
    const Bytes list(ranges->output().data(), ranges->output().data() + ranges->output().length());
    const Bytes want = {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0x80, 0, 0, 0x10, 0x80, 0, 0,
                        0, 0x90, 0, 0, 0x20, 0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(list, want);
    EXPECT_EQ(ranges->appendUnitList(0), uint32_t(want.size()));
    EXPECT_EQ(ranges->findUnitList(0x41), std::nullopt);
}

}  // namespace
}  // namespace dwc
