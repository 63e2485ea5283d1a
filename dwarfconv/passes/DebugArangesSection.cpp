#include "passes/DebugArangesSection.h"

#include "core/Endian.h"
#include "passes/DebugInfoSection.h"

namespace dwc {

namespace {

constexpr int32_t UNIT_OFFSET_AT = 6;

uint32_t readSized(ByteCursor& cursor, uint8_t size)
{
    if (size == 2) return cursor.read16();
    if (size == 4) return cursor.read32();
    return 0;
}

}  // namespace

ArangeTuples readArangeTuples(const ByteCursor& set)
{
    ByteCursor cursor = set;
    cursor.skip(-int64_t(cursor.position()));
    cursor.skip(UNIT_OFFSET_AT + 4);
    const uint8_t addressSize = cursor.read8();
    const uint8_t segmentSize = cursor.read8();
    ArangeTuples tuples;
    const int32_t tupleSize = segmentSize + 2 * addressSize;
    if (cursor.overrun() || (addressSize != 2 && addressSize != 4)) return tuples;
    // The maker's compilers write the tuples right behind the header; the
    // padding that other producers put there reads as a tuple.
    while (cursor.remaining() >= tupleSize) {
        const uint32_t segment = readSized(cursor, segmentSize);
        if (segmentSize != 2 && segmentSize != 4) cursor.skip(segmentSize);
        const uint32_t address = readSized(cursor, addressSize);
        const uint32_t length = readSized(cursor, addressSize);
        if (segment == 0 && address == 0 && length == 0) continue;
        tuples.emplace_back(address, length);
    }
    return tuples;
}

template <typename Visit>
void DebugArangesSection::eachSet(const ByteCursor& bytes, bool bigEndian, Visit&& visit)
{
    uint8_t* const data = bytes.data();
    const int64_t length = bytes.length();
    int64_t at = 0;
    while (length - at >= 10) {
        const int64_t size = int64_t(load32(data + at, bigEndian)) + 4;
        if (size > length - at) break;
        visit(ByteCursor(data + at, int32_t(size), bigEndian));
        at += size;
    }
}

void DebugArangesSection::buildUnitRanges(DebugRangesSection& ranges)
{
    // The sets are walked again when the section is converted: nothing of
    // them is held in between.
    eachSet(input(), image().bigEndian, [&](ByteCursor set) {
        std::vector<AddressRange> list;
        for (const auto& [address, length] : readArangeTuples(set)) list.emplace_back(address, address + length);
        set.skip(UNIT_OFFSET_AT);
        ranges.addUnitList(set.read32(), std::move(list));
    });
}

bool DebugArangesSection::convert()
{
    // The output is the input's bytes, each set re-pointed in place.
    setOwnOutput(std::vector<uint8_t>(input().data(), input().data() + input().length()));
    eachSet(output(), image().bigEndian, [&](ByteCursor set) {
        set.skip(UNIT_OFFSET_AT);
        const uint32_t unit = set.read32();
        if (set.overrun() || !info_) return;
        if (const auto place = info_->findUnit(unit)) {
            set.skip(-4);
            set.write32(place->offset);
        }
    });
    return true;
}

}  // namespace dwc
