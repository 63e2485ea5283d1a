/*
 * Checks which byte order the external-address lookups report, and whether finding it costs a
 * command on the link. The fixture keeps an area record with one I/O area and two external areas,
 * and the tests put control register values straight into the simulated target's memory. A lookup
 * is then judged by its answer and by the simulator's command log. The ROM-disabled flag lives
 * outside the fixture, so teardown clears it for the next test.
 */
#include <gtest/gtest.h>

#include "emulib/link/LinkFixture.h"
#include "mcu/McuRecords.h"
#include "mcu/RunState.h"
#include "memory/MemArea.h"

// Which byte order an external address has: the I/O areas and the debug
// window keep theirs; chip-select windows and SDRAM areas ask the target's
// control registers; the area record's own byte is not consulted.
namespace {

using namespace mcu;

// The control registers of chip select n start at kCsControl + 16 * n, so those of CS3 are at
// 0x0701D832.
constexpr uint32_t kCsControl = 0x0701D802, kSdramControl = 0x0701DC01;
constexpr uint32_t kIo = 0x7C100000, kSdram = 0x0C000000, kPlainExternal = 0x0D000000;

class ExtRomEndianLookupTest : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        AreaRecord area = DefaultAreaRecord();
        uint8_t* a = area.data();
        SetLe32(a, area::kIoCount, 1);
        SetLe32(a, area::kIoStart, kIo);
        SetLe32(a, area::kIoEnd, kIo + 0xFFFFF);
        a[area::kIoEndian] = 1;
        SetLe32(a, area::kExCount, 2);
        SetLe32(a, area::kExStart, kSdram);
        SetLe32(a, area::kExEnd, kSdram + 0xFFFFFF);
        // This byte makes the first external area one whose order is asked of the SDRAM register;
        // the second area goes without it.
        a[area::kExRomEndian] = 1;
        SetLe32(a, area::kExStart + 4, kPlainExternal);
        SetLe32(a, area::kExEnd + 4, kPlainExternal + 0xFFFFFF);
        // A decoy: the lookup must still answer 0 for this area.
        a[area::kExEndian + 1] = 1;
        SetKeptMcuRecords(area, DefaultInfoRecord());
    }
    void TearDown() override { SetPmodeInRomDisFlg(0); }

    // Chip select n (or the SDRAM one for n = 8) set to the other byte order.
    void Swap(int n, bool swapped)
    {
        const uint8_t v = swapped ? 0x01 : 0x00;
        if (n == 8) {
            sim.target[kSdramControl] = v;
            return;
        }
        // Both bytes get the same value, so a 16-bit read gives the same flag in either byte
        // order.
        sim.target[kCsControl + 16 * n] = v;
        sim.target[kCsControl + 16 * n + 1] = v;
    }
};

TEST_F(ExtRomEndianLookupTest, ChipSelectWindowsAndSdramAreasFollowTheirControlRegisters)
{
    struct Case {
        const char* what;
        uint32_t address;
        bool romDisabled;
        int swapped;  // the chip select set to the other order, -1 none
        uint8_t order;
        bool asks;
    };
    // The I/O row expects order 1, which the swapped CS3 register would give too; the empty log is
    // what shows that the area's own byte answered.
    const Case cases[] = {
        {"I/O area inside CS3", kIo + 4, false, 3, 1, false},
        {"debug window", 0x0100B000, false, 0, 0, false},
        {"CS3 swapped", 0x7C000000, false, 3, 1, true},
        {"CS3 as the target", 0x7C000000, false, -1, 0, true},
        {"CS7 swapped", 0x78FFFFFF, false, 7, 1, true},
        {"CS0 with internal ROM", 0x7F000000, false, 0, 0, false},
        {"CS0 without internal ROM", 0x7F000000, true, 0, 1, true},
        {"SDRAM area swapped", kSdram + 0x10, false, 8, 1, true},
        {"SDRAM area as the target", kSdram + 0x10, false, -1, 0, true},
        {"external area, its record byte set", kPlainExternal, false, 8, 0, false},
        {"outside every window", 0x20000000, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One register at most differs from the others, so an answer taken from the wrong register
        // shows up.
        for (int n = 0; n <= 8; ++n) Swap(n, n == c.swapped);
        SetPmodeInRomDisFlg(c.romDisabled ? 1 : 0);
        sim.log.clear();
        uint8_t order = 0xEE;
        ASSERT_EQ(GetEndianTypeExtRom(c.address, &order), 0u);
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(!sim.log.empty(), c.asks) << "a register read goes out";
    }
}

TEST_F(ExtRomEndianLookupTest, WithoutInternalRomTheChipSelect0WindowAsksItsRegisterAlsoForMemoryAccess)
{
    Swap(0, true);
    uint8_t order = 0xEE;
    ASSERT_EQ(GetEndianType2(0x7F000010, &order), 0u);
    EXPECT_EQ(order, 0) << "internal ROM enabled: the target's order";
    SetPmodeInRomDisFlg(1);
    ASSERT_EQ(GetEndianType2(0x7F000010, &order), 0u);
    EXPECT_EQ(order, 1);
    sim.faults[0x2850].status = emusim::EmuSim::kUnknownCommand;
    EXPECT_NE(GetEndianType2(0x7F000010, &order), 0u) << "a failed register read is the lookup's result";
}

}  // namespace
