/*
 * Checks which sections are reported as sharing file bytes with another, one flag per header in
 * the order given, with extents as half-open ranges.
 */
#include "image/ExtentLayout.h"

#include <gtest/gtest.h>

namespace dwc {
namespace {

TEST(ExtentLayoutTest, SectionsThatShareFileBytes)
{
    constexpr uint32_t BITS = elf::SHT_PROGBITS, NONE = elf::SHT_NOBITS;
    struct Extent {
        uint32_t offset, size, type;
    };
    // In the fourth case the extent at 50 starts after its predecessor ends at 20, yet still lies
    // inside 0 to 100, while the one at 100 only touches that end. In the last, 0xFFFFFFF0 + 0x20
    // is 0x100000010, which 32-bit arithmetic would wrap to 0x10, hiding the overlap.
    struct Case {
        const char* title;
        std::vector<Extent> extents;
        std::vector<bool> shared;
    } cases[] = {
        {"apart and touching", {{0, 10, BITS}, {10, 5, BITS}, {20, 1, BITS}}, {false, false, false}},
        {"one inside another, listed before it", {{30, 8, BITS}, {0, 100, BITS}}, {true, true}},
        {"the same bytes twice", {{4, 4, BITS}, {4, 4, BITS}}, {true, true}},
        {"two inside a third, the later far from its start",
         {{0, 100, BITS}, {10, 10, BITS}, {50, 10, BITS}, {100, 4, BITS}},
         {true, true, true, false}},
        {"uninitialised data and empty sections hold no file bytes",
         {{0, 16, BITS}, {4, 4, NONE}, {8, 0, BITS}},
         {false, false, false}},
        {"an extent that ends past 4 GiB", {{0xFFFFFFF0, 0x20, BITS}, {0xFFFFFFF8, 4, BITS}}, {true, true}},
    };
    for (const Case& c : cases) {
        std::vector<SectionHeader> headers(c.extents.size());
        for (size_t i = 0; i < headers.size(); ++i) {
            headers[i].offset = c.extents[i].offset;
            headers[i].size = c.extents[i].size;
            headers[i].type = c.extents[i].type;
        }
        EXPECT_EQ(sharedExtents(headers), c.shared) << c.title;
    }
}

}  // namespace
}  // namespace dwc
