/*
 * Checks the planning functions, which decide on areas, orders and rates without a link or device.
 * BuildHalcyraMemory turns the device's area records into a memory map, and that map is then the
 * input for the write order, the verify order and the complete write plan. The ranges that come
 * out are flattened into pairs of inclusive bounds, so one comparison covers both their limits and
 * their sequence. Baud rates are planned separately from the variant, the clock and what the link
 * accepts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/core/Result.h"
#include "api/MemoryInfo.h"
#include "api/core/ApiConstants.h"
#include "families/halcyra/HalcyraPlan.h"

namespace {

using Areas = std::vector<BootHalcyra::AreaInfo>;
using Spans = std::vector<std::pair<u32, u32>>;

Spans Of(const AddressRange& r)
{
    Spans spans;
    for (const Address& a : r.GetList()) spans.emplace_back(a.start, a.end);
    return spans;
}

// Ranges are appended as given and not sorted, which the order tests depend on.
AddressRange Ranges(const Spans& spans)
{
    AddressRange r;
    for (const auto& [s, e] : spans) r.AddTail(s, e);
    return r;
}

std::vector<u32> Types(const MemoryInfo& m)
{
    std::vector<u32> types;
    for (const auto& a : m.GetAreas()) types.push_back(a.type);
    return types;
}

constexpr u32 S = 0x02000000;  // start of the configuration area

MemoryInfo Map(u32 configWriteUnit = 4)
{
    MemoryInfo m;
    const Areas areas = {{0, 0x0, 0xFFFF, 0x800, 0x100}, {1, 0x01000000, 0x01001FFF, 0x400, 4},
                         {2, S, S + 0xFF, 0x100, configWriteUnit}};
    // This is EXPECT because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns the map.
    EXPECT_EQ(BuildHalcyraMemory(areas, DEVICE_PROTOCOL_HALCYRA_RISCV, 4, m), 0u);
    return m;
}

// Code flash becomes the second kind only if it follows other code flash directly in the list and
// leaves a gap, as 0xFFFF to 0x20000 does. With data flash in between, or with a start at 0x10000
// right after 0xFFFF, it keeps the first kind.
TEST(HalcyraPlanTest, AreaRecordsBecomeTheMemoryMap)
{
    struct Case {
        const char* what;
        Areas records;
        std::vector<u32> types;
    } cases[] = {
        {"code flash with a gap", {{0, 0x0, 0xFFFF, 0x800, 0x100}, {0, 0x20000, 0x2FFFF, 0x800, 0x100}},
         {AREA_CODE_FLASH_1, AREA_CODE_FLASH_2}},
        {"code, data, then code with a gap",
         {{0, 0x0, 0xFFFF, 0x800, 0x100}, {1, 0x01000000, 0x01001FFF, 0x400, 4}, {0, 0x20000, 0x2FFFF, 0x800, 0x100}},
         {AREA_CODE_FLASH_1, AREA_DATA_FLASH_1, AREA_CODE_FLASH_1}},
        {"adjoining code flash", {{0, 0x0, 0xFFFF, 0x800, 0x100}, {0, 0x10000, 0x1FFFF, 0x800, 0x100}},
         {AREA_CODE_FLASH_1, AREA_CODE_FLASH_1}},
        {"configuration area", {{2, S, S + 0xFF, 0x100, 4}}, {AREA_CONFIG}},
    };
    for (const Case& c : cases) {
        MemoryInfo m;
        ASSERT_EQ(BuildHalcyraMemory(c.records, DEVICE_PROTOCOL_HALCYRA, 0, m), 0u) << c.what;
        EXPECT_EQ(Types(m), c.types) << c.what;
    }
    MemoryInfo m;
    ASSERT_EQ(BuildHalcyraMemory(cases[0].records, DEVICE_PROTOCOL_HALCYRA, 4, m), 0u);
    const tag_QVL_MemoryAreaInfo& second = m.GetAreas()[1];
    EXPECT_EQ(std::string(second.name), MemoryInfo::GetAreaDisplayName(AREA_CODE_FLASH_2, false));
    EXPECT_EQ(second.start, 0x20000u);
    // The size comes from inclusive bounds: 0x2FFFF - 0x20000 + 1 = 0x10000.
    EXPECT_EQ(second.size, 0x10000u);
    EXPECT_EQ(second.writeUnit, 0x100u);
    EXPECT_EQ(second.eraseUnit, 0x800u);
    // This is the 4 passed to the call, not a value from the area record.
    EXPECT_EQ(second.checksumUnit, 4u);
    EXPECT_EQ(second.readUnit, 1u);
}

TEST(HalcyraPlanTest, UnknownAreaKindsAndImpossibleSpansAreUnsupportedDevices)
{
    // Three refusals: kind 3 is unknown, an end of 0xFFF lies below its start of 0x1000, and 0x0
    // to 0xFFFFFFFF has 2^32 bytes, a size that does not fit in 32 bits.
    for (const Areas& records : {Areas{{0, 0x0, 0xFFFF, 0x800, 0x100}, {3, 0x20000, 0x2FFFF, 0x800, 0x100}},
                                 Areas{{0, 0x1000, 0xFFF, 0x800, 0x100}}, Areas{{0, 0x0, 0xFFFFFFFF, 0x800, 0x100}}}) {
        MemoryInfo m;
        // An area present beforehand makes a partial change visible. In the first case a valid
        // record precedes the bad one, and even that record must not be added.
        m.AddArea(MemoryInfo::CreateMemoryArea(AREA_CODE_FLASH_1, 0));
        EXPECT_EQ(BuildHalcyraMemory(records, DEVICE_PROTOCOL_HALCYRA, 0, m), 0xE3000106u);
        EXPECT_EQ(GetResultInternalMessage(), "") << "refusals name no detail";
        EXPECT_EQ(m.GetAreas().size(), 1u) << "the map stays as it was";
    }
}

// Protocol 6 splits a code flash range once, at the first 256-byte boundary inside it: 0x10 to
// 0x2FF is cut at 0x100 but not again at 0x200. On type 2 devices the first write unit of the
// configuration area moves to the very end, while the rest of that range keeps its place. With a
// unit of 8, S to S + 0x17 becomes S + 8 to S + 0x17, then S to S + 7.
TEST(HalcyraPlanTest, WriteOrder)
{
    struct Case {
        const char* what;
        u32 protocol;
        bool type2;
        u32 configWriteUnit;
        Spans ranges;
        Spans order;
    } cases[] = {
        {"protocol 6 splits code flash at the first 256-byte boundary", PROTOCOL_GENERIC_VOKR, false, 4,
         {{0x10, 0x2FF}}, {{0x10, 0xFF}, {0x100, 0x2FF}}},
        {"protocol 6: a range on a boundary stays whole", PROTOCOL_GENERIC_VOKR, false, 4, {{0x100, 0x2FF}},
         {{0x100, 0x2FF}}},
        {"protocol 6: a range below the boundary stays whole", PROTOCOL_GENERIC_VOKR, false, 4, {{0x10, 0x20}},
         {{0x10, 0x20}}},
        {"protocol 6: data flash stays whole", PROTOCOL_GENERIC_VOKR, false, 4, {{0x01000010, 0x010002FF}},
         {{0x01000010, 0x010002FF}}},
        {"type 2: the configuration word goes last", PROTOCOL_GENERIC_HALCYRA, true, 4,
         {{S, S + 0x17}, {0x0, 0xFF}, {0x01000000, 0x0100000F}},
         {{S + 4, S + 0x17}, {0x0, 0xFF}, {0x01000000, 0x0100000F}, {S, S + 3}}},
        {"type 2 with a write unit of 8", PROTOCOL_GENERIC_HALCYRA, true, 8, {{S, S + 0x17}},
         {{S + 8, S + 0x17}, {S, S + 7}}},
        {"type 2 with a write unit of 16", PROTOCOL_GENERIC_HALCYRA, true, 16, {{S, S + 0x17}},
         {{S + 16, S + 0x17}, {S, S + 15}}},
        {"type 2: the word alone", PROTOCOL_GENERIC_HALCYRA, true, 4, {{S, S + 3}, {0x0, 0xFF}},
         {{0x0, 0xFF}, {S, S + 3}}},
        {"other devices keep the order", PROTOCOL_GENERIC_HALCYRA, false, 4, {{S, S + 0x17}, {0x0, 0xFF}},
         {{S, S + 0x17}, {0x0, 0xFF}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Of(HalcyraWriteOrder(Map(c.configWriteUnit), c.protocol, c.type2, Ranges(c.ranges))), c.order)
            << c.what;
    }
}

// Unlike the write order, which holds back only the first unit, this moves the whole configuration
// range behind the others. Other protocols verify in the order given.
TEST(HalcyraPlanTest, ProtocolSevenVerifiesTheConfigurationAreaLast)
{
    const Spans ranges = {{S, S + 3}, {0x0, 0xFF}, {0x01000000, 0x0100000F}};
    EXPECT_EQ(Of(HalcyraVerifyOrder(Map(), PROTOCOL_GENERIC_LYX, Ranges(ranges))),
              (Spans{{0x0, 0xFF}, {0x01000000, 0x0100000F}, {S, S + 3}}));
    EXPECT_EQ(Of(HalcyraVerifyOrder(Map(), PROTOCOL_GENERIC_HALCYRA, Ranges(ranges))), ranges);
}

TEST(HalcyraPlanTest, AWriteErasesWholeUnitsFirstUnlessTheOptionsSayNot)
{
    const MemoryInfo m = Map();
    const AddressRange data = Ranges({{0x10, 0x2FF}});
    HalcyraWritePlan plan = PlanHalcyraWrite(m, PROTOCOL_GENERIC_HALCYRA, false, data, true, true, 0);
    // Only the erase is widened to the 0x800 unit; write and verify keep the exact range of the
    // data.
    EXPECT_EQ(Of(plan.erase), (Spans{{0x0, 0x7FF}}));
    EXPECT_EQ(Of(plan.write), (Spans{{0x10, 0x2FF}}));
    EXPECT_EQ(Of(plan.verify), (Spans{{0x10, 0x2FF}}));
    // Either option value alone is enough to drop the erase.
    for (u32 noErase : {0x20u, 0x40u}) {
        plan = PlanHalcyraWrite(m, PROTOCOL_GENERIC_HALCYRA, false, data, true, false, noErase);
        EXPECT_TRUE(plan.erase.IsEmpty());
        EXPECT_TRUE(plan.verify.IsEmpty());
    }
    // The first flag asks for the write. Without it the erase is dropped too, although the options
    // allow it, so a plan that only verifies destroys nothing.
    plan = PlanHalcyraWrite(m, PROTOCOL_GENERIC_HALCYRA, false, data, false, true, 0);
    EXPECT_TRUE(plan.erase.IsEmpty());
    EXPECT_TRUE(plan.write.IsEmpty());
}

TEST(HalcyraPlanTest, BaudRates)
{
    // The inner lambda copies the limit because it is called after upTo has returned. A limit of
    // 0xFFFFFFFF accepts every rate, which leaves the clock and the kind of link as the deciding
    // factors.
    const auto upTo = [](u32 top) { return [top](u32 rate) { return rate <= top; }; };
    struct Case {
        const char* what;
        bool riscv;
        bool serialPort;
        u32 clock;
        u32 linkTop;
        std::vector<u32> rates;
    } cases[] = {
        {"standard, 32 MHz, serial port", false, true, 32000000, 0xFFFFFFFF,
         {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600}},
        {"standard, 32 MHz, serial port up to 230400", false, true, 32000000, 230400,
         {9600, 19200, 38400, 57600, 115200, 230400}},
        {"standard, 32 MHz, other link", false, false, 32000000, 0xFFFFFFFF,
         {9600, 19200, 38400, 57600, 115200, 500000, 1000000, 1500000, 2000000}},
        {"standard, 1 MHz", false, false, 1000000, 0xFFFFFFFF, {9600, 19200, 38400, 57600}},
        {"RISC-V, serial port", true, true, 64000000, 0xFFFFFFFF, {9600, 115200}},
        {"RISC-V, other link", true, false, 64000000, 0xFFFFFFFF, {9600, 115200, 500000, 1000000, 1500000}},
        {"RISC-V, other link, 16 MHz", true, false, 16000000, 0xFFFFFFFF, {9600, 115200, 500000, 1000000}},
    };
    for (const Case& c : cases) {
        // A rate must pass both limits. At 1 MHz the standard list ends at 57600 although the link
        // accepts more, and at 32 MHz a link limit of 230400 removes 460800 and 921600. For
        // RISC-V, going from 64 to 16 MHz costs the 1500000 entry.
        EXPECT_EQ(HalcyraBaudrates(c.riscv, c.serialPort, c.clock, upTo(c.linkTop)), c.rates) << c.what;
    }
}

}  // namespace
