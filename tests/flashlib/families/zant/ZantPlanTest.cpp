/*
 * Checks the planning steps that need no device traffic: turning area records into typed memory
 * areas, ordering the ranges of a write, choosing what to erase, write and verify, and listing the
 * baud rates on offer. Most checks run from tables in which a row holds the input and the exact
 * expected output, so a new rule usually means a new row. The area and rate functions are called
 * on their own, while the write order and the write plan look up units and area types in a memory
 * description that the fixture fills. The expected lists are compared in order, because order is
 * part of the result.
 */
#include <gtest/gtest.h>

#include <vector>

#include "api/core/ApiConstants.h"
#include "api/core/ResultCodes.h"
#include "api/MemoryInfo.h"
#include "families/zant/ZantPlan.h"
#include "flashlib/families/zant/ZantFixture.h"
#include "image/HexBuffer.h"

namespace {

using Bytes = std::vector<u8>;
using Span = std::pair<u32, u32>;

// The units are the same for all records made here, since just the kind and the addresses decide
// an area's type.
ZantAreaInfo Record(u8 kind, u32 start, u32 end)
{
    return ZantAreaInfo{kind, start, end, 0x100, 0x10, 0x10, 0x10};
}

// With a result other than 0 the types are left empty and are not looked at.
struct AreaCase {
    const char* name;
    const ZantFamily* family;
    std::vector<ZantAreaInfo> records;
    u32 result;
    std::vector<u32> types;
};

TEST(ZantAreaTable, KindsAndTheSequenceRuleGiveTheAreaTypes)
{
    // In the first row the second record starts at 0x100000, right after 0xFFFFF, and stays Code
    // Flash 1 although its kind is 0x01. The third starts at 0x300000, past the end 0x1FFFFF, and
    // becomes Code Flash 2. For the fixed kinds the low digit picks the area instead: 0x53 is
    // block protection + 3 and 0x97 is erase counter + 7. In the row for the whole address space,
    // 0xFFFFFFFF - 0 + 1 would wrap to 0 in 32 bits.
    const AreaCase cases[] = {
        {"a record that continues the code flash keeps its type; a gap starts the next", &ZANT_DROV,
         {Record(0x00, 0, 0xFFFFF), Record(0x01, 0x100000, 0x1FFFFF), Record(0x00, 0x300000, 0x3FFFFF)},
         0,
         {AREA_CODE_FLASH_1, AREA_CODE_FLASH_1, AREA_CODE_FLASH_2}},
        // A record continues what was added just before it, of any kind; a
        // family's first area is its first whatever lies before it.
        {"data flash right behind code flash is the first data flash", &ZANT_DROV,
         {Record(0x00, 0, 0xFFFF), Record(0x20, 0x10000, 0x11FFF), Record(0x00, 0x12000, 0x12FFF)},
         0,
         {AREA_CODE_FLASH_1, AREA_DATA_FLASH_1, AREA_CODE_FLASH_1}},
        {"code flash behind a user boot area starts the next code flash", &ZANT_DROV,
         {Record(0x00, 0, 0xFFFF), Record(0x10, 0x20000, 0x200FF), Record(0x00, 0x10000, 0x1FFFF)},
         0,
         {AREA_CODE_FLASH_1, AREA_USER_BOOT_1, AREA_CODE_FLASH_2}},
        {"the first code flash right behind a user boot area", &ZANT_GEN2,
         {Record(0x10, 0, 0xFFF), Record(0x00, 0x1000, 0x1FFF)},
         0,
         {AREA_USER_BOOT_1, AREA_CODE_FLASH_1}},
        {"a record ZANT Gen2 leaves out is no area to continue", &ZANT_GEN2,
         {Record(0x00, 0, 0xFFF), Record(0x70, 0x1000, 0x1FFF), Record(0x00, 0x2000, 0x2FFF)},
         0,
         {AREA_CODE_FLASH_1, AREA_CODE_FLASH_2}},
        {"the fixed kinds", &ZANT_DROV,
         {Record(0x10, 0, 0xFF), Record(0x11, 0x100, 0x1FF), Record(0x30, 0x200, 0x2FF), Record(0x40, 0x300, 0x3FF),
          Record(0x53, 0x400, 0x40F), Record(0x60, 0x500, 0x5FF), Record(0x97, 0x600, 0x6FF)},
         0,
         {AREA_USER_BOOT_1, AREA_USER_BOOT_2, AREA_SECURITY, AREA_CONFIG, AREA_BLOCK_PROTECTION + 3,
          AREA_PRODUCT_INFO, AREA_ERASE_COUNTER + 7}},
        {"ZANT Gen2 leaves kinds 0x70 and 0x80 out", &ZANT_GEN2,
         {Record(0x70, 0, 0xFF), Record(0x00, 0x1000, 0x1FFF), Record(0x80, 0x2000, 0x20FF)},
         0,
         {AREA_CODE_FLASH_1}},
        {"Drov refuses them", &ZANT_DROV, {Record(0x00, 0x1000, 0x1FFF), Record(0x70, 0, 0xFF)},
         qvlerr::DEVICE_NOT_SUPPORTED, {}},
        {"an unknown kind", &ZANT_GEN2, {Record(0x24, 0, 0xFF)}, qvlerr::DEVICE_NOT_SUPPORTED, {}},
        {"a fifth separate data flash", &ZANT_GEN2,
         {Record(0x20, 0, 0xFF), Record(0x20, 0x1000, 0x10FF), Record(0x20, 0x2000, 0x20FF),
          Record(0x20, 0x3000, 0x30FF), Record(0x20, 0x4000, 0x40FF)},
         qvlerr::DEVICE_NOT_SUPPORTED, {}},
        {"a last address below the first", &ZANT_DROV, {Record(0x00, 0x1000, 0xFFF)}, qvlerr::DEVICE_NOT_SUPPORTED,
         {}},
        {"the whole address space has no 32-bit size", &ZANT_DROV, {Record(0x00, 0, 0xFFFFFFFF)},
         qvlerr::DEVICE_NOT_SUPPORTED, {}},
    };
    for (const AreaCase& c : cases) {
        // Begins with one element. It must survive a refused table and be gone after a good one,
        // where the list of types has to match exactly.
        std::vector<tag_QVL_MemoryAreaInfo> areas(1);
        ASSERT_EQ(BuildZantAreas(*c.family, c.records, 70, &areas), c.result) << c.name;
        if (c.result != 0) {
            EXPECT_EQ(areas.size(), 1u) << c.name << ": a refused table leaves the output alone";
            continue;
        }
        // Types are gathered in table order, so a missing, extra or swapped area fails the
        // comparison.
        std::vector<u32> types;
        for (const auto& a : areas) types.push_back(a.type);
        EXPECT_EQ(types, c.types) << c.name;
    }
}

TEST(ZantAreaTable, RecordsBecomeAreasWithTheirUnits)
{
    std::vector<tag_QVL_MemoryAreaInfo> areas;
    // The four units have different values, 0x40, 4, 8 and 16, so two mixed-up fields would show.
    // The size counts both end addresses: 0x101FFF - 0x100000 + 1 = 0x2000.
    ASSERT_EQ(BuildZantAreas(ZANT_DROV, {ZantAreaInfo{0x20, 0x100000, 0x101FFF, 0x40, 4, 8, 16}}, 70, &areas), 0u);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].start, 0x100000u);
    EXPECT_EQ(areas[0].size, 0x2000u);
    EXPECT_EQ(areas[0].eraseUnit, 0x40u);
    EXPECT_EQ(areas[0].writeUnit, 4u);
    EXPECT_EQ(areas[0].readUnit, 8u);
    EXPECT_EQ(areas[0].checksumUnit, 16u);
    EXPECT_EQ(areas[0].attribute, 0u);
    EXPECT_STREQ(areas[0].name, "Data Flash 1");
}

// Adds a security area and a block protection area, which the table of the base fixture does not
// have, next to code flash and configuration.
class ZantWriteOrder : public ZantFixture {
protected:
    static constexpr u32 C = 0x0FFF0000, S = 0x0FFF1000, P = 0x0FFF2000;

    void SetUp() override
    {
        ZantFixture::SetUp();
        // The arguments are start, size, write unit and erase unit. The write unit of 16 in the
        // security area matters below, as the split points are rounded to it.
        AddArea(AREA_CODE_FLASH_1, 0, 0x10000, 0x80, 0x2000);
        AddArea(AREA_CONFIG, C, 0x100, 16, 0x100);
        AddArea(AREA_SECURITY, S, 0x100, 16, 0x100);
        AddArea(AREA_BLOCK_PROTECTION, P, 0x10, 16, 0x10);
    }
};

TEST_F(ZantWriteOrder, HeadsOfConfigurationAndSecurityGoLastAndBlockProtectionAfterThem)
{
    // The head is the part held back to the end. For security, 40 bytes round up to three units of
    // 16, or 0x30, so S to S + 0x3F splits into a tail from S + 0x30 and a head up to S + 0x2F.
    // For configuration the head is the first 0x10 bytes. A single range is split just when the
    // T3QX flag is set. In the last row code flash leads in its given order, though 0x100 comes
    // before 0, and block protection ends the list.
    const struct {
        const char* name;
        std::vector<Span> given;
        bool t3qx;
        std::vector<Span> written;
    } cases[] = {
        {"two configuration ranges: the head last", {{C, C + 0x0F}, {C + 0x40, C + 0x7F}}, false,
         {{C + 0x40, C + 0x7F}, {C, C + 0x0F}}},
        {"one configuration range stays whole", {{C, C + 0x7F}}, false, {{C, C + 0x7F}}},
        {"a T3QX device splits even one range", {{C, C + 0x7F}}, true, {{C + 0x10, C + 0x7F}, {C, C + 0x0F}}},
        {"two security ranges split 40 bytes in, rounded to the write unit", {{S, S + 0x3F}, {S + 0x80, S + 0x8F}},
         false, {{S + 0x30, S + 0x3F}, {S + 0x80, S + 0x8F}, {S, S + 0x2F}}},
        {"on T3QX the security head is 16 bytes", {{S, S + 0x3F}}, true, {{S + 0x10, S + 0x3F}, {S, S + 0x0F}}},
        {"block protection given first goes last; other ranges keep their order",
         {{P, P + 0x0F}, {0x100, 0x1FF}, {C, C + 0x0F}, {0, 0x7F}}, false,
         {{0x100, 0x1FF}, {0, 0x7F}, {C, C + 0x0F}, {P, P + 0x0F}}},
    };
    for (const auto& c : cases) {
        AddressRange given;
        // Ranges are appended as given and not sorted, because the rearrangement starts from the
        // caller's order.
        for (const Span& s : c.given) given.AddTail(s.first, s.second);
        EXPECT_EQ(Spans(RearrangeZantWriteAddress(device.memory, given, c.t3qx)), c.written) << c.name;
    }
}

TEST_F(ZantWriteOrder, TheWritePlanErasesUnlessToldNotToAndVerifiesWhatItWrites)
{
    HexBuffer image;
    const Bytes bytes(0x10, 0x5A);
    // The data take up 0x2010 to 0x201F, inside one erase block and one write unit. The erase
    // therefore widens to 0x2000-0x3FFF and the write to 0x2000-0x207F.
    ASSERT_EQ(image.SetData(0x2010, 0x10, bytes.data(), 0), 0u);
    const AddressRange code = Ranges({{0, 0xFFFF}});
    ZantWritePlan plan;
    ASSERT_EQ(PlanZantWrite(device.memory, image, code, true, true, 0, false, &plan), 0u);
    EXPECT_EQ(Spans(plan.erase), (std::vector<Span>{{0x2000, 0x3FFF}}));
    EXPECT_EQ(Spans(plan.write), (std::vector<Span>{{0x2000, 0x207F}}));
    // The verify covers the widened write range and not just the 0x10 bytes of data.
    EXPECT_EQ(Spans(plan.verify), Spans(plan.write));
    // Either bit alone is enough to drop the erase. The plan object is reused, so the empty lists
    // also show that a call replaces what an earlier one left there.
    for (u32 noErase : {0x20u, 0x40u}) {
        ASSERT_EQ(PlanZantWrite(device.memory, image, code, true, false, noErase, false, &plan), 0u);
        EXPECT_TRUE(plan.erase.IsEmpty()) << noErase;
        EXPECT_TRUE(plan.verify.IsEmpty());
    }
    // The image has data, but none from 0x8000 up: the request is judged by the data inside the
    // given ranges.
    EXPECT_EQ(PlanZantWrite(device.memory, image, Ranges({{0x8000, 0xFFFF}}), true, true, 0, false, &plan),
              qvlerr::NO_DATA_IN_RANGE);
}

TEST(ZantRates, TheOfferedRatesFollowInterfaceToolAndClock)
{
    // Stands for a link that takes any rate, which leaves the interface, the tool and the clock as
    // the limits.
    const auto all = [](u32) { return true; };
    const struct {
        const char* name;
        u32 interface, tool, clock, divisor;
        std::vector<u32> rates;
    } cases[] = {
        {"serial port: the serial list up to clock / 16", INTERFACE_SERIAL, TOOL_SERIAL, 40000000, 8,
         {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600}},
        {"an emulator adds the fast rates up to clock / 16", INTERFACE_SERIAL, TOOL_VESKA, 40000000, 8,
         {9600, 19200, 38400, 57600, 115200, 500000, 1000000, 1500000, 2000000, 2500000}},
        {"interface 3, Drov: up to clock / 8", INTERFACE_SERIAL_SLOW, TOOL_VESKA, 60000000, ZANT_DROV.fastRateDivisor,
         {500000, 1000000, 1500000, 2000000, 2500000, 5000000, 7500000}},
        {"interface 3, ZANT Gen2: up to clock / 6", INTERFACE_SERIAL_SLOW, TOOL_VESKA, 60000000,
         ZANT_GEN2.fastRateDivisor, {500000, 1000000, 1500000, 2000000, 2500000, 5000000, 7500000, 10000000}},
        {"no clock: nothing", INTERFACE_SERIAL, TOOL_SERIAL, 0, 8, {}},
    };
    for (const auto& c : cases) {
        // Starts false so that the call has to set it. In the row without a clock the list is
        // empty yet known is true, which keeps "no rate fits" apart from "no rate can be set".
        bool known = false;
        EXPECT_EQ(ZantBaudrates(c.interface, c.tool, c.clock, c.divisor, all, &known), c.rates) << c.name;
        EXPECT_TRUE(known) << c.name;
    }
    // Starts true this time, for the same reason: the call must clear it.
    bool known = true;
    EXPECT_TRUE(ZantBaudrates(INTERFACE_SERIAL_ECHO, TOOL_VESKA, 60000000, 8, all, &known).empty());
    EXPECT_FALSE(known) << "interface 1 sets no rate";
    // The link's own limit comes on top of the clock's: 40000000 / 16 would allow up to 921600
    // from the serial list, but the link stops at 115200.
    EXPECT_EQ(ZantBaudrates(INTERFACE_SERIAL, TOOL_SERIAL, 40000000, 8, [](u32 r) { return r <= 115200; }, &known),
              (std::vector<u32>{9600, 19200, 38400, 57600, 115200}))
        << "only rates the link accepts";
}

}  // namespace
