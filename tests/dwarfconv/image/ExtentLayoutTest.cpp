#include "image/ExtentLayout.h"

#include <gtest/gtest.h>

namespace dwc {
namespace {

SectionHeader at(uint32_t offset, uint32_t size, uint32_t type = elf::SHT_PROGBITS)
{
    SectionHeader h;
    h.type = type;
    h.offset = offset;
    h.size = size;
    return h;
}

TEST(ExtentLayoutTest, SectionsThatShareFileBytes)
{
    struct Case {
        const char* title;
        std::vector<SectionHeader> headers;
        std::vector<bool> shared;
    } cases[] = {
        {"apart and touching", {at(0, 10), at(10, 5), at(20, 1)}, {false, false, false}},
        {"one inside another, listed before it", {at(30, 8), at(0, 100)}, {true, true}},
        {"the same bytes twice", {at(4, 4), at(4, 4)}, {true, true}},
        {"two inside a third, the later far from its start",
         {at(0, 100), at(10, 10), at(50, 10), at(100, 4)},
         {true, true, true, false}},
        {"uninitialised data and empty sections hold no file bytes",
         {at(0, 16), at(4, 4, elf::SHT_NOBITS), at(8, 0)},
         {false, false, false}},
        {"an extent that ends past 4 GiB", {at(0xFFFFFFF0, 0x20), at(0xFFFFFFF8, 4)}, {true, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(sharedExtents(c.headers), c.shared) << c.title;
}

}  // namespace
}  // namespace dwc
