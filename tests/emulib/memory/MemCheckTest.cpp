/*
 * Tests the checks made before memory is written and the warnings given afterwards. The OsmGuard
 * tests pass settings, an address range, a function that gives the byte landing at an address, and
 * a voltage comparison, so they need no target. The warning tests turn flags into result codes.
 * The TargetChecks tests run against the simulated link and core, with kept records that say where
 * RAM and flash are, and their teardown resets the run state and those records.
 */
#include <gtest/gtest.h>

#include <vector>

#include "emulib/link/LinkFixture.h"
#include "emulib/memory/BareArea.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "mcu/McuResult.h"
#include "mcu/RunState.h"
#include "memory/Download.h"
#include "memory/MemCheck.h"
#include "control/ArgChecks.h"
#include "sim/emu/EmuRunSim.h"

namespace {

using namespace mcu;

// The MDE and OFS1 words lie eight bytes apart, so a write from kMde to kOfs1 + 3 covers both.
constexpr uint32_t kMde = 0xFFFFFF80, kOfs1 = 0xFFFFFF88, kUbA = 0xFF7FFFE8;

// A voltage comparison that records the OFS1 byte it was given.
struct Voltage {
    // The verdict handed to the guard; the comparison's own return value stays 0, meaning that it
    // ran without error.
    uint32_t ok = 1;
    std::vector<uint8_t> seen;
    Ofs1Compare Compare()
    {
        // Captures this, so the Voltage object must outlive the comparison made from it.
        return [this](uint8_t b, uint32_t* out) {
            seen.push_back(b);
            *out = ok;
            return 0u;
        };
    }
};

// Sets what the tests vary and leaves the other settings at their defaults. In these tests an
// order of 0 is little-endian and 1 big-endian, and lvd picks the OFS1 check: 0 none, 1 the
// voltage comparison, 2 the bit-1 rule.
OsmGuardSettings Guard(uint32_t kind, uint32_t ub, uint32_t place, uint32_t lvd, uint8_t order)
{
    OsmGuardSettings s;
    s.optionKind = kind;
    s.ubCodeCheck = ub;
    s.ofs1Place = place;
    s.lvdCheck = lvd;
    s.order = order;
    return s;
}

uint32_t Fill(const OsmGuardSettings& s, uint32_t start, uint32_t end, std::vector<uint8_t> pattern, Voltage& v)
{
    // FillBytes gets a bare pointer into pattern, which stays valid because pattern lives until
    // the guard has returned.
    return OsmGuard(s, start, end, FillBytes(start, uint32_t(pattern.size()), pattern.data(), s.order), v.Compare());
}

TEST(OsmGuard, WordsBySelector)
{
    struct Case {
        OsmGuardSettings s;
        uint32_t start, end;
        std::vector<uint8_t> pattern;
        uint32_t voltageOk;
        uint32_t result;
    };
    // Worked bits: 0xF8 has its low three bits 000 and so suits a big-endian target, whatever the
    // upper five are. 0xFB is 1111 1011 with bit 2 clear, so the voltage verdict decides; 0xFF has
    // it set and passes even with a verdict of 0. 0xFD has bit 1 clear and is refused under the
    // bit-1 rule, while 0x02 has it set and passes.
    const Case cases[] = {
        // The current firmware control record accepts every write.
        {Guard(3, 0, 3, 0, 0), kMde, kMde + 3, {0x00}, 1, 0},
        // MDE: three endian bits, 7 for little, 0 for big.
        {Guard(1, 0, 3, 0, 0), kMde, kMde + 3, {0x00}, 1, qmx::kErrMdeMismatch},
        {Guard(1, 0, 3, 0, 0), kMde, kMde + 3, {0xFF}, 1, 0},
        {Guard(1, 0, 3, 0, 1), kMde, kMde + 3, {0xFF}, 1, qmx::kErrMdeMismatch},
        {Guard(1, 0, 3, 0, 1), kMde, kMde + 3, {0xF8}, 1, 0},
        // Only the bytes of the word that are written count.
        {Guard(1, 0, 3, 0, 0), kMde + 1, kMde + 7, {0x00}, 1, 0},
        // OFS1 voltage check: bit 2 clear asks for the voltage comparison.
        {Guard(3, 0, 1, 1, 0), kOfs1, kOfs1 + 3, {0xFB}, 1, 0},
        {Guard(3, 0, 1, 1, 0), kOfs1, kOfs1 + 3, {0xFB}, 0, qmx::kErrOfs1Voltage},
        {Guard(3, 0, 1, 1, 0), kOfs1, kOfs1 + 3, {0xFF}, 0, 0},
        // OFS1 bit-1 variant.
        {Guard(3, 0, 1, 2, 0), kOfs1, kOfs1 + 3, {0xFD}, 1, qmx::kErrOfs1Bit1},
        {Guard(3, 0, 1, 2, 0), kOfs1, kOfs1 + 3, {0x02}, 1, 0},
        // MDE is reported before OFS1.
        {Guard(1, 0, 1, 2, 0), kMde, kOfs1 + 3, {0x00}, 1, qmx::kErrMdeMismatch},
    };
    for (const Case& c : cases) {
        Voltage v;
        v.ok = c.voltageOk;
        EXPECT_EQ(Fill(c.s, c.start, c.end, c.pattern, v), c.result)
            << std::hex << c.start << " pattern " << int(c.pattern[0]) << " kind " << c.s.optionKind;
    }
    // The same settings, range and pattern as the last row above, so romDisabled alone turns the
    // refusal into 0.
    OsmGuardSettings off = Guard(1, 0, 1, 2, 0);
    off.romDisabled = true;
    Voltage v;
    EXPECT_EQ(Fill(off, kMde, kOfs1 + 3, {0x00}, v), 0u) << "internal ROM disabled: nothing guarded";
}

TEST(OsmGuard, WrittenBytesFollowTheTargetOrder)
{
    Voltage v;
    // A little-endian long write carries the value most significant byte
    // first; 7 in the MDE word is its last byte on the wire.
    const uint8_t mde7[4] = {0, 0, 0, 7};
    const OsmGuardSettings little = Guard(1, 0, 3, 0, 0);
    // As one long word the final 7 lands at kMde and matches little-endian. As four single bytes
    // the first one, 0, lands there and reads as big-endian.
    EXPECT_EQ(OsmGuard(little, kMde, kMde + 3, WriteBytes(kMde, kMde + 3, 2, mde7, 0), v.Compare()), 0u);
    EXPECT_EQ(OsmGuard(little, kMde, kMde + 3, WriteBytes(kMde, kMde + 3, 0, mde7, 0), v.Compare()),
              qmx::kErrMdeMismatch)
        << "byte writes land in order";
    // The OFS1 byte handed to the voltage comparison is the one that lands
    // at the mismatching address.
    const uint8_t ofs1[4] = {0x11, 0x22, 0x33, 0x40};
    // Bit 2 is clear in all four bytes, so whichever one was picked would start the comparison;
    // the recorded byte shows which it was. The earlier calls use lvd 0 and add nothing to seen.
    EXPECT_EQ(OsmGuard(Guard(3, 0, 1, 1, 0), kOfs1, kOfs1 + 3, WriteBytes(kOfs1, kOfs1 + 3, 2, ofs1, 0),
                       v.Compare()),
              0u);
    EXPECT_EQ(v.seen, (std::vector<uint8_t>{0x40})) << "the least significant byte, last on the wire";
    // Code on a big-endian target is in instruction order: address bits 1:0 mirrored.
    const uint8_t code[4] = {7, 0, 0, 0};
    // On this big-endian target the first code byte decides: its 7 means little-endian and is
    // refused.
    EXPECT_EQ(OsmGuard(Guard(1, 0, 3, 0, 1), kMde, kMde + 3, CodeWriteBytes(kMde, kMde + 3, code, 1), v.Compare()),
              qmx::kErrMdeMismatch);
    // The other three bytes are 0xFF, so passing shows that they do not reach the endian bits.
    const uint8_t codeZero[4] = {0x00, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(OsmGuard(Guard(1, 0, 3, 0, 1), kMde, kMde + 3, CodeWriteBytes(kMde, kMde + 3, codeZero, 1),
                       v.Compare()),
              0u);
}

TEST(OsmGuard, UserBootCodesInUserBootMode)
{
    OsmGuardSettings s = Guard(3, 1, 3, 0, 0);
    // Mode 4 turns the code comparison on; with mode 0 at the end of the test the same wrong image
    // passes.
    s.processorMode = 4;
    for (uint8_t i = 0; i < 16; ++i) {
        s.ubCode[i] = uint8_t(0x10 + i);
    }
    // Little-endian: each 4-byte half of a code lies reversed in memory.
    std::vector<uint8_t> image{0x13, 0x12, 0x11, 0x10, 0x17, 0x16, 0x15, 0x14,
                               0x1B, 0x1A, 0x19, 0x18, 0x1F, 0x1E, 0x1D, 0x1C};
    Voltage v;
    auto bytes = [&](const std::vector<uint8_t>& d) {
        // Holds its own copy of the image, so a change to image needs a new call of bytes. The
        // index is valid for kUbA to kUbA + 15, the range passed to the guard.
        return WrittenByte([d](uint32_t a, int* b) {
            *b = d[a - kUbA];
            return 0u;
        });
    };
    EXPECT_EQ(OsmGuard(s, kUbA, kUbA + 15, bytes(image), v.Compare()), 0u);
    // Turns 0x1F into 0x1E: a single wrong bit in the last four bytes is enough to refuse the
    // write.
    image[12] ^= 1;
    EXPECT_EQ(OsmGuard(s, kUbA, kUbA + 15, bytes(image), v.Compare()), qmx::kErrUbCodeMismatch);
    s.processorMode = 0;
    EXPECT_EQ(OsmGuard(s, kUbA, kUbA + 15, bytes(image), v.Compare()), 0u) << "single-chip mode";
}

TEST(Warnings, OptionSettingChangesAndCloseOrder)
{
    struct Flash {
        bool e, u, b;
        uint32_t result;
    };
    // The codes do not add up flag by flag: the third flag changes the result only while the
    // second is clear.
    const Flash flash[] = {
        {true, true, true, 0x01030117},  {true, true, false, 0x01030117}, {true, false, false, 0x01030115},
        {false, true, false, 0x01030116}, {false, false, true, 0x0103012F}, {true, false, true, 0x01030132},
        {false, true, true, 0x01030116},  {false, false, false, 0},
    };
    for (const Flash& c : flash) {
        EXPECT_EQ(FlashWriteWarning(c.e, c.u, c.b), c.result) << c.e << c.u << c.b;
    }

    // Flags pile up on one object, so each new result shows which warning outranks those already
    // set. Trusted memory outranks bank select, the LVD change outranks both with a code that
    // depends on closeVariant, and the endian and boot-code change outranks them all. After
    // writeError the trusted-memory warning returns, because its flag is still set.
    DownloadCloseFlags f;
    f.bankSelChanged = f.bankSelUnchanged = true;
    EXPECT_EQ(DownloadCloseWarning(f), 0x01030133u) << "both bank-select flags";
    f.trustedIncluded = true;
    EXPECT_EQ(DownloadCloseWarning(f), 0x01030126u);
    f.lvdChanged = true;
    f.closeVariant = 2;
    EXPECT_EQ(DownloadCloseWarning(f), 0x0103011Eu);
    f.closeVariant = 1;
    EXPECT_EQ(DownloadCloseWarning(f), 0x01030123u);
    f.endianChanged = f.ubCodeChanged = true;
    EXPECT_EQ(DownloadCloseWarning(f), 0x01030117u);
    f.writeError = true;
    EXPECT_EQ(DownloadCloseWarning(f), 0x01030126u) << "a failed write skips the option-setting warnings";
    // Fresh flags, so nothing set above can hide the missing configuration data.
    DownloadCloseFlags config;
    config.mcuClass = 6;
    config.configData = false;
    EXPECT_EQ(DownloadCloseWarning(config), 0x01030124u);
    config.romDisabled = true;
    EXPECT_EQ(DownloadCloseWarning(config), 0u);
    DownloadCloseFlags locked;
    locked.extFlashLocked = true;
    EXPECT_EQ(DownloadCloseWarning(locked), 0x01060008u);
}

// Checks that read the target: status, emulator information, break points.
class TargetChecks : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        core.Install(sim);
        InitQmxIfMcuData_Mcu();
        AreaRecord a = BareArea();
        uint8_t* p = a.data();
        SetLe32(p, area::kRamCount, 1);
        SetLe32(p, area::kRamStart, 0x20000000);
        SetLe32(p, area::kRamEnd, 0x2000FFFF);
        SetLe32(p, area::kPfCount, 1);
        // 0x100 blocks of 0x1000 bytes reach 0xFFFFFFFF exactly, so the address after the flash
        // wraps to 0.
        SetLe32(p, area::kPfStart, 0xFFF00000);
        SetLe32(p, area::kPfBlockSize, 0x1000);
        SetLe32(p, area::kPfBlocks, 0x100);
        info_ = DefaultInfoRecord();
        SetKeptMcuRecords(a, info_);
        SetFwCtrlData();
        SetMcuDefData();
        SetALORV(1);
    }
    void TearDown() override
    {
        SetMcuRunState(0);
        InitQmxIfMcuData_Mcu();
    }
    // A supply-voltage detection table of two levels.
    void Levels(uint32_t mask, std::vector<std::pair<uint32_t, uint32_t>> levels)
    {
        uint8_t* p = info_.data();
        // The table is a count, a mask, the register values and, 64 bytes after the first of
        // those, the voltages. That leaves room for 16 levels; a seventeenth value would overwrite
        // the first voltage.
        SetLe32(p, info::kSvdCount, uint32_t(levels.size()));
        SetLe32(p, info::kSvdCount + 4, mask);
        for (size_t i = 0; i < levels.size(); ++i) {
            SetLe32(p, info::kSvdCount + 8 + 4 * uint32_t(i), levels[i].first);
            SetLe32(p, info::kSvdCount + 8 + 64 + 4 * uint32_t(i), levels[i].second);
        }
        SetKeptMcuRecords(GetMcuAreaDataORV(), info_);
    }

    emusim::RunTarget core;
    InfoRecord info_{};
};

TEST_F(TargetChecks, DetectionLevelAgainstTheMeasuredSupply)
{
    sim.rawUvcc = 2048;  // 3.3 V
    // Voltages are in millivolts. The mask keeps the low two bits: 0xFE & 0x03 = 0x02 picks 3300,
    // which is not below the 3.3 V supply and fails. 0x03 matches no entry, and the verdict is
    // then 1.
    Levels(0x03, {{0x01, 3100}, {0x02, 3300}});
    uint32_t ok = 7;
    ASSERT_EQ(CmpOfs1Vdsel2TargetVcc(0x01, &ok), 0u);
    EXPECT_EQ(ok, 1u) << "a level below the supply";
    ASSERT_EQ(CmpOfs1Vdsel2TargetVcc(0xFE, &ok), 0u);
    EXPECT_EQ(ok, 0u) << "a level equal to the supply, the unmasked bits ignored";
    ASSERT_EQ(CmpOfs1Vdsel2TargetVcc(0x03, &ok), 0u);
    EXPECT_EQ(ok, 1u) << "no level chosen";
    sim.faults[0x2800].status = emusim::EmuSim::kUnknownCommand;
    // Shows that a failed measurement still writes a verdict of 1, so callers must look at the
    // returned result first.
    ok = 7;
    EXPECT_NE(CmpOfs1Vdsel2TargetVcc(0x02, &ok), 0u);
    EXPECT_EQ(ok, 1u);
}

TEST_F(TargetChecks, BreakPointAddresses)
{
    EXPECT_EQ(ErrorChk_Pb(0, 0x20000010), 0u);
    EXPECT_EQ(ErrorChk_Pb(0, 0xFFF00010), 0u);
    EXPECT_EQ(ErrorChk_Pb(0, 0x10000000), qmx::kErrPbAddress) << "outside RAM and flash";
    // From here on the program counts as running, which rules out break points in flash but not in
    // RAM.
    SetMcuRunState(1);
    EXPECT_EQ(ErrorChk_Pb(0, 0xFFF00010), qmx::kErrPbRunning);
    EXPECT_EQ(ErrorChk_Pb(0, 0x20000010), 0u) << "RAM while running";
    EXPECT_EQ(ErrorChk_Pbcl(), 0u) << "no break point in flash";
}

TEST_F(TargetChecks, AccessSizeAndRunningFlashWrites)
{
    EXPECT_EQ(ErrorChk_McuAccessSize(2), 0u);
    EXPECT_EQ(ErrorChk_McuAccessSize(3), qmx::kErrArgument);
    const uint8_t data[4] = {};
    EXPECT_EQ(ErrorChk_Write(0x20000000, 0x20000003, 2, data), 0u);
    // The kept run state and the simulated core are both set to running, and romState makes the
    // flash count as busy. Write, fill and download must then refuse flash addresses with the same
    // error, while RAM addresses still pass.
    SetMcuRunState(1);
    core.running = true;
    core.romState = 1;
    EXPECT_EQ(ErrorChk_Write(0x20000000, 0x20000003, 2, data), 0u) << "RAM is not guarded";
    EXPECT_EQ(ErrorChk_Write(0xFFF00000, 0xFFF00003, 2, data), qmx::kErrRomBusy);
    EXPECT_EQ(ErrorChk_Fill(0xFFF00000, 0xFFF00003, 1, data), qmx::kErrRomBusy);
    EXPECT_EQ(ErrorChk_Dwnp(0xFFF00000, 0xFFF00003, 2, data), qmx::kErrRomBusy);
    EXPECT_EQ(ErrorChk_Dwnp(0x20000000, 0x20000003, 2, data), 0u);
}

}  // namespace
