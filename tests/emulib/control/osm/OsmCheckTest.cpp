/*
 * Checks how requested mode settings are compared with the option registers of an MRAM device, and
 * which warning or error comes out. The first tests call the pure decision functions with tables
 * of inputs. The fixture tests then fill the registers in the simulator, store a request and run
 * CheckOsmForPmod(), which writes differing options through the boot connection, reports a lock as
 * a warning, or refuses in hot plug. The result is read from the return value, the warning, and
 * the commands logged by the simulator, so the log is cleared before a call whose commands are
 * examined.
 */
#include <gtest/gtest.h>

#include <vector>

#include "emulib/link/LinkFixture.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "control/OsmCheck.h"

namespace {

using namespace mcu;

TEST(OsmDecisions, MramDeviceWarnings)
{
    const uint32_t expected[8] = {0,          0x01030143, 0x0103013B, 0x01030144,
                                  0x0103013A, 0x01030145, 0x01030146, 0x01030147};
    // The three low bits of i are the three arguments, so the table covers each combination; i = 5
    // sets the first and third and expects 0x01030145.
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(Q18mWarning(i & 1, i & 2, i & 4), expected[i]) << i;
    }
}

TEST(OsmDecisions, StartupBankOfResetMode)
{
    struct Case {
        uint32_t mode;
        uint8_t option;
        uint32_t bank;
    };
    // In modes 3 and 17 the bank is 0 although option 0xF8 gives bank 1 in mode 5, and in modes 4
    // and 18 it is 1 although 0xFF gives bank 0 in mode 16. There the mode decides against the
    // option byte.
    for (const Case c : {Case{3, 0xF8, 0}, Case{17, 0xF8, 0}, Case{4, 0xFF, 1}, Case{18, 0xFF, 1},
                         Case{5, 0xF8, 1}, Case{19, 0xFC, 1}, Case{16, 0xFF, 0}, Case{8, 0xFB, 0}}) {
        EXPECT_EQ(StartupBankOf(c.mode, c.option), c.bank) << c.mode << " " << int(c.option);
    }
}

TEST(OsmDecisions, FlashMatWarnings)
{
    struct Case {
        bool endian, ubCode, lvd;
        uint32_t warning;
    };
    // The codes do not add up: with lvd set, endian alone changes 0x0102001A to 0x0102001B, but
    // endian and ubCode together give 0x0102001A again.
    for (const Case c : {Case{false, false, false, 0}, Case{true, false, false, 0x0102000A},
                         Case{false, true, false, 0x0102000B}, Case{true, true, false, 0x0102000C},
                         Case{false, false, true, 0x0102001A}, Case{true, false, true, 0x0102001B},
                         Case{true, true, true, 0x0102001A}}) {
        EXPECT_EQ(StelfWarning(c.endian, c.ubCode, c.lvd), c.warning) << c.endian << c.ubCode << c.lvd;
    }
}

// The MRAM device's option registers as the simulator holds them.
class OsmCheckTest : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        InitQmxIfMcuData_Mcu();
        SetFwCtrlData();
        SetMcuDefData();
        SetALORV(2);
        // Hot plug is state outside the fixture, and the table test below ends with it on, so it
        // is reset before each test.
        setHotPlugState(0);
    }
    // Sets an option word whose first byte carries the setting; the other three bytes are left
    // erased, as 0xFF.
    void First(uint32_t address, uint8_t value)
    {
        sim.target[address] = value;
        for (uint32_t i = 1; i < 4; ++i) {
            sim.target[address + i] = 0xFF;
        }
    }
    // Stores the least significant byte first, so 0x0800 becomes 00 08 00 00.
    void Long(uint32_t address, uint32_t value)
    {
        for (uint32_t i = 0; i < 4; ++i) {
            sim.target[address + i] = uint8_t(value >> (8 * i));
        }
    }
    void Request(uint32_t resetMode, uint32_t endian)
    {
        McuModeSettings s;
        s.resetMode = resetMode;
        s.endian = endian;
        // Derived from the reset mode, so that a request cannot ask for a bank mode that
        // contradicts it.
        s.bankMode = pmode::IsDualBankMode(resetMode) ? pmode::kDual : pmode::kLinear;
        SetMcuModeSettings(s);
    }
    // Start addresses of the option blocks written through the boot connection.
    std::vector<uint32_t> BlocksWritten()
    {
        std::vector<uint32_t> out;
        for (const emusim::Logged& l : sim.log) {
            if (l.word == 0x285F) {
                // The block address is sent most significant byte first in parameters 6 to 9.
                // Blocks are listed in log order, so a comparison with the result also checks the
                // order of the writes.
                out.push_back(uint32_t(l.params[6]) << 24 | l.params[7] << 16 | l.params[8] << 8 | l.params[9]);
            }
        }
        return out;
    }
};

TEST_F(OsmCheckTest, DifferingWordsAreWrittenUnlessLockedOrInHotPlug)
{
    // The endian option byte tested below, 0x86E1064C, is at offset 12 of the block starting at
    // kEndianWord; the two bank options are the first bytes of their blocks.
    constexpr uint32_t kEndianWord = 0x86E10640, kBankMode = 0x86C2E850, kBankSel = 0x86C2E9B0;
    struct Case {
        const char* what;
        uint32_t resetMode, endian;
        uint8_t endianOption, bankOption, bankSelect;
        uint32_t permit;
        bool hotPlug;
        uint32_t result, warning;
        std::vector<uint32_t> written;
        uint32_t at = 0;  // a byte the written block carries
        uint8_t value = 0;
    };
    // The endian request against option 0xFF shows the three outcomes: with permit 1 the block is
    // written and the option becomes 0xF8, with permit 0 there is only a warning, and in hot plug
    // the call fails. Mode 18 starts with bank option 0xF8, so that only the bank selection
    // differs and a single block is written.
    const Case cases[] = {
        {"nothing differs", 0, 0, 0xFF, 0xFF, 0xFF, 1, false, 0, 0, {}},
        {"endian", 0, 1, 0xFF, 0xFF, 0xFF, 1, false, 0, 0x01030143, {kEndianWord}, kEndianWord + 12, 0xF8},
        {"endian locked", 0, 1, 0xFF, 0xFF, 0xFF, 0, false, 0, 0x01030148, {}},
        {"endian in hot plug", 0, 1, 0xFF, 0xFF, 0xFF, 1, true, 0x03000600, 0, {}},
        {"bank mode", 17, 0, 0xFF, 0xFF, 0xFF, 1, false, 0, 0x0103013B, {kBankMode}, kBankMode, 0xF8},
        {"start-up bank", 18, 0, 0xFF, 0xF8, 0xFF, 1, false, 0, 0x0103013A, {kBankSel}, kBankSel, 0xF8},
        {"start-up bank in hot plug", 18, 0, 0xFF, 0xF8, 0xFF, 1, true, 0x03000604, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The registers are set anew for each case, because a case that writes an option leaves
        // 0xF8 behind and the next would find no difference.
        First(0x86E1064C, c.endianOption);
        First(kBankMode, c.bankOption);
        First(0x86C2E9E0, 0x00);
        First(kBankSel, c.bankSelect);
        Long(0x86E10610, c.permit);
        Long(0x86E30E00, 0x0800);
        Long(0x86E30E60, 0x1000);
        Long(0x86E30E6C, 0x00010010);
        Long(kEndianWord, 0x11223344);
        Long(kEndianWord + 4, 0x55667788);
        setHotPlugState(c.hotPlug ? 1 : 0);
        Request(c.resetMode, c.endian);
        sim.log.clear();
        // A value no case expects, so that an expected warning of 0 must really have been stored
        // by the call.
        uint32_t warning = 0xDEAD;
        EXPECT_EQ(CheckOsmForPmod(&warning), c.result);
        if (c.result == 0) {
            EXPECT_EQ(warning, c.warning);
        }
        EXPECT_EQ(BlocksWritten(), c.written);
        if (c.at != 0) {
            EXPECT_EQ(sim.target[c.at], c.value);
        }
    }
    // The endian block keeps the two words read before it.
    EXPECT_EQ(sim.target[kEndianWord], 0x44);
    EXPECT_EQ(sim.target[kEndianWord + 4], 0x88);
}

TEST_F(OsmCheckTest, LockedChangeTakesOverTheTargetsSettings)
{
    First(0x86E1064C, 0xFF);
    First(0x86C2E850, 0xFF);
    Long(0x86E10610, 0);
    // Asks for endian 1 against an option byte of 0xFF, which stands for endian 0. As the change
    // is locked, the setting read back afterwards must be the target's and not the requested one.
    Request(0, 1);
    uint32_t warning = 0;
    ASSERT_EQ(CheckOsmForPmod(&warning), 0u);
    EXPECT_EQ(warning, 0x01030148u);
    EXPECT_EQ(GetEndianDataORV(), 0u) << "the target stays little endian";
}

TEST_F(OsmCheckTest, AFailedOptionWriteIsReportedAndTheBootConnectionClosed)
{
    First(0x86E1064C, 0xFF);
    First(0x86C2E850, 0xFF);
    First(0x86C2E9E0, 0x00);
    First(0x86C2E9B0, 0xFF);
    Long(0x86E10610, 1);
    Long(0x86E30E00, 0x0800);
    Long(0x86E30E60, 0x1000);
    // Mode 17 and endian 1 both differ from the registers, which makes two option writes due.
    Request(17, 1);
    // Makes the simulator answer the option write command with an error status.
    sim.faults[0x285F].status = emusim::EmuSim::kUnknownCommand;
    sim.log.clear();
    uint32_t warning = 0;
    EXPECT_NE(CheckOsmForPmod(&warning), 0u);
    std::vector<uint16_t> boot;
    for (uint16_t w : sim.Words()) {
        if (w == 0x285D || w == 0x285F) {
            boot.push_back(w);
        }
    }
    // 0x285F appears twice: the failed bank mode write does not keep the endian write from being
    // tried, and the closing 0x285D still follows.
    EXPECT_EQ(boot, (std::vector<uint16_t>{0x285D, 0x285F, 0x285F, 0x285D})) << "bank mode, endian, then closed";
}

}  // namespace
