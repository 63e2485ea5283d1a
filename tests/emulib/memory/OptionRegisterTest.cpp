/*
 * Runs the reading of the option registers, and the check of the user-boot code, against simulated
 * target memory. Each test places register values in the target, calls ApplyMcuPmod or
 * CheckMemUbcode, and then looks at the resulting settings and at the register writes found in the
 * command log. The access level and the mode settings live outside the fixture, so SetUp puts both
 * in a known state before each test.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "emulib/harness/SfrImage.h"
#include "emulib/link/LinkFixture.h"
#include "mcu/McuMode.h"
#include "mcu/McuResult.h"
#include "mcu/McuRecords.h"
#include "memory/OptionWords.h"

namespace {

constexpr uint32_t kEndian = 0x86E1064C, kBankMode = 0x86C2E850;
// At access level 2 the start-up option register and the protection are
// reached through their secure aliases.
constexpr uint32_t kStartup = 0x870193D4, kProtect = 0x870193FA;

class OptionRegisterTest : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        SetMcuDefData();
        SetMcuModeSettings(McuModeSettings{});
        SetALORV(2);
    }
    // Only the lowest byte varies. The three above it are 0xFF, so the little-endian register
    // reads as 0xFFFFFF00 | first, which is the value expected in endianReg.
    void Option(uint32_t address, uint8_t first)
    {
        sim.target[address] = first;
        for (uint32_t i = 1; i < 4; ++i) {
            sim.target[address + i] = 0xFF;
        }
    }
    void Word(uint32_t address, uint16_t value) { sfr::Put(sim, address, 2, value); }
    uint16_t Word(uint32_t address) { return uint16_t(sfr::Get(sim, address, 2)); }
    // Word values written to a register, in order.
    std::vector<uint16_t> WritesTo(uint32_t address)
    {
        std::vector<uint16_t> writes;
        for (const emusim::Logged& l : sim.log) {
            const std::vector<uint8_t>& p = l.params;
            // A 0x2851 fill carries its address in bytes 7 to 10, most significant first, and its
            // pattern from byte 13. A 16-bit value therefore needs at least 15 parameter bytes,
            // and shorter commands are passed over before they are indexed.
            if (l.word == 0x2851 && p.size() >= 15 &&
                (uint32_t(p[7]) << 24 | p[8] << 16 | p[9] << 8 | p[10]) == address) {
                writes.push_back(uint16_t(sfr::Pattern(p, 13, 2)));
            }
        }
        return writes;
    }
};

TEST_F(OptionRegisterTest, SettingsFollowTheOptionRegisters)
{
    struct Case {
        uint8_t endian, bank;
        uint16_t startup;
        uint32_t order, bankMode, resetMode;
    };
    // The four rows pair both bank modes with both states of start-up bit 0. A low byte of 0xFF
    // gives setting 0 and 0xF8 gives 1, for the byte order and the bank mode alike.
    for (const Case c : {Case{0xFF, 0xFF, 0x0001, 0, 0, 12}, Case{0xF8, 0xFF, 0x0000, 1, 0, 13},
                         Case{0xFF, 0xF8, 0x0001, 0, 1, 16}, Case{0xF8, 0xF8, 0x0000, 1, 1, 19}}) {
        SCOPED_TRACE(testing::Message() << int(c.endian) << " " << int(c.bank) << " " << c.startup);
        Option(kEndian, c.endian);
        Option(kBankMode, c.bank);
        Word(kStartup, c.startup);
        sim.log.clear();
        ASSERT_EQ(ApplyMcuPmod(), 0u);
        const McuModeSettings s = GetMcuModeSettings();
        EXPECT_EQ(s.endian, c.order);
        EXPECT_EQ(s.endianReg, 0xFFFFFF00u | c.endian);
        EXPECT_EQ(s.bankMode, c.bankMode);
        EXPECT_EQ(s.resetMode, c.resetMode);
        EXPECT_TRUE(WritesTo(kStartup).empty()) << "bit 8 clear: nothing is written";
    }
}

TEST_F(OptionRegisterTest, StartupBitClearedUnderOpenProtectionAndPutBack)
{
    Option(kEndian, 0xFF);
    Option(kBankMode, 0xF8);
    Word(kStartup, 0x0101);
    Word(kProtect, 0x0004);
    ASSERT_EQ(ApplyMcuPmod(), 0u);
    // Bit 8 is first cleared and then set. Bit 0 is written as 0 both times, so the register ends
    // at 0x0100 although it began at 0x0101.
    EXPECT_EQ(WritesTo(kStartup), (std::vector<uint16_t>{0x0000, 0x0100}));
    // The high byte 0xA5 goes with each write. The first raises the low byte from 0x04 to 0x1F,
    // and the second puts 0x04 back.
    EXPECT_EQ(WritesTo(kProtect), (std::vector<uint16_t>{0xA51F, 0xA504}));
    EXPECT_EQ(Word(kStartup), 0x0100);
    // A reset mode taken from the register after these writes would see bit 0 clear and give 19.
    EXPECT_EQ(GetMcuModeSettings().resetMode, 16u) << "bit 0 of the value read first";
}

// A failed read between the start-up bit's clearing and its setting ends
// the reading at once: the bit and the protection stay as written.
TEST_F(OptionRegisterTest, FailedCompanionReadIsReturnedAtOnce)
{
    Option(kEndian, 0xFF);
    Option(kBankMode, 0xFF);
    Word(kStartup, 0x0100);
    Word(kProtect, 0x0004);
    // The companion register's read fails; every other read is served.
    const emusim::EmuSim::Command served = sim.commands.at(0x2850);
    sim.commands[0x2850].handle = [served](const std::vector<uint8_t>& p) {
        // In a read the address starts at parameter byte 8, one further on than in the fill that
        // WritesTo decodes.
        const uint32_t at = uint32_t(p[8]) << 24 | p[9] << 16 | p[10] << 8 | p[11];
        if (at == 0x07019006) {
            emusim::Reply failed;
            failed.status = emusim::EmuSim::kUnknownCommand;
            return failed;
        }
        return served.handle(p);
    };
    EXPECT_NE(ApplyMcuPmod(), 0u);
    EXPECT_EQ(WritesTo(kStartup), (std::vector<uint16_t>{0x0000}));
    EXPECT_EQ(WritesTo(kProtect), (std::vector<uint16_t>{0xA51F}));
}

TEST_F(OptionRegisterTest, AccessLevelDecidesWhetherRegistersAreRead)
{
    // Level 1 is a success that sends no command at all, while level 0 is an error.
    SetALORV(1);
    ASSERT_EQ(ApplyMcuPmod(), 0u);
    EXPECT_TRUE(sim.log.empty());
    SetALORV(0);
    EXPECT_EQ(ApplyMcuPmod(), qmx::kErrNotAuthenticated) << "no level granted: no register address";
}

// The host's user-boot code is four words, each its value most significant
// byte first: a little-endian target holds every 4-byte group reversed, as
// the user-boot cache writes it.
TEST_F(OptionRegisterTest, UserBootCodeOnTheTargetMatchesTheCodeAsItsWordsLie)
{
    std::array<uint8_t, 16> code{};
    for (uint32_t i = 0; i < 16; ++i) {
        code[i] = uint8_t(0x30 + i);
        // i ^ 3 mirrors the index within its group of four: code[0], 0x30, lands at offset 3 and
        // code[1] at offset 2.
        sim.target[0xFF7FFFE8 + (i ^ 3)] = code[i];
    }
    const std::array<uint8_t, 12> permitting = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // Starting at 1 shows that the call stores 0 for a matching code.
    uint32_t differs = 1;
    ASSERT_EQ(CheckMemUbcode(code, &differs, permitting), 0u);
    EXPECT_EQ(differs, 0u);
    // Only the host's copy changes, 0x39 to 0x38. With this record the difference comes back
    // through differs and the call still returns 0.
    code[9] ^= 1;
    ASSERT_EQ(CheckMemUbcode(code, &differs, permitting), 0u);
    EXPECT_EQ(differs, 1u) << "code B differs";
}

}  // namespace
