/*
 * Checks how requested mode settings are compared with the option-setting words in the extra area,
 * and which warning or refusal results. One test feeds findings straight to the warning decision.
 * The others store a request in the mode settings, run CheckOsm_KilnF against the simulated
 * target, and look at the result code, the findings, the cached bytes and the line marks. The last
 * goes through the processor-mode and pre-reset entry points, where the changed line must also
 * reach flash. Outside hot plug a difference is taken into the cache; in hot plug a changed byte
 * order, bank mode or user-boot code is refused.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "emulib/control/osm/OsmFixture.h"
#include "control/OsmCheck.h"
#include "memory/ExtraCache.h"

namespace {

using namespace mcu;

// Pins down which warning wins when several findings coincide. Byte order, bank mode and start-up
// bank combine into codes of their own, and the start-up bank counts only with the bank check.
// Control data gives its own code only when nothing stronger is found: with a byte-order change
// the result is 0x0102000A, or 0x01020018 in hot plug. Voltage detection has a separate set of
// codes, and together with a user-boot code change it gives 0x0102001A even when the byte order
// changes too.
TEST(OsmDecisions, ExtraAreaWarnings)
{
    // Findings left out at the end of a row keep their defaults, so a row names only the columns
    // up to its last finding of interest.
    struct Case {
        KilnfFindings f;
        uint32_t warning;
    };
    // endian, bank mode, start-up bank, bank check, user-boot code, control data, hot plug, voltage detection
    const Case cases[] = {
        {{false, false, false, true}, 0},
        {{true, false, false, true}, 0x0102000A},
        {{false, true, false, true}, 0x0102001C},
        {{true, true, false, true}, 0x0102001E},
        {{false, false, true, true}, 0x0102001D},
        {{false, false, true, false}, 0},
        {{true, false, true, true}, 0x0102001F},
        {{true, false, true, false}, 0x0102000A},
        {{false, true, true, true}, 0x01020020},
        {{false, true, true, false}, 0x0102001C},
        {{true, true, true, true}, 0x01020022},
        {{true, true, true, false}, 0x0102001E},
        {{true, false, false, true, true}, 0x0102000C},
        {{false, true, false, true, true}, 0x0102000B},
        {{false, false, false, true, true}, 0x0102000B},
        {{false, false, false, true, false, true}, 0x01030131},
        {{true, false, false, true, false, true}, 0x0102000A},
        {{true, false, false, true, false, true, true}, 0x01020018},
        {{true, false, false, false, false, false, false, true}, 0x0102001B},
        {{false, true, false, false, false, false, false, true}, 0x01020021},
        {{true, true, false, false, false, false, false, true}, 0x01020023},
        {{false, false, false, false, false, false, false, true}, 0x0102001A},
        {{true, false, false, true, true, false, false, true}, 0x0102001A},
    };
    for (const Case& c : cases) {
        const KilnfFindings& f = c.f;
        // A failure prints the findings as digits in column order; the row with only the byte
        // order changed and the bank check on shows as 10010000.
        EXPECT_EQ(KilnfWarning(f), c.warning) << f.endian << f.bankMode << f.bankSel << f.withBankCheck << f.ubCode
                                              << f.control << f.hotPlug << f.lvd;
    }
}

// A dual-bank MCU of the extra-area class: the endian select word (byte
// order and bank mode bits) first in an extra area at 0x00FE7000 numbered
// from 0x40, OFS1 in its second line.
constexpr uint32_t kRead = 0x00FE7000, kBase = 0x40, kSize = 0x50;
// Both positions are in the area's own numbering: 0x40 and 0x50 stand for target addresses
// 0x00FE7000 and 0x00FE7010.
constexpr uint32_t kEndianPos = kBase, kOfs1Pos = kBase + 0x10;

class KilnfCheckTest : public OsmFixture {
protected:
    void SetUp() override
    {
        OsmFixture::SetUp();
        ExtraArea(kRead, kBase, kSize);
        def[18] = kEndianPos;
        def[19] = kOfs1Pos;
        fw[fw::kMcuClass] = 3;
        fw[fw::kDualBank] = 1;
        Apply();
        setHotPlugState(0);
        // Erased: little endian, linear.
        for (uint32_t i = 0; i < kSize; ++i) {
            // With every bit set the target already matches a request for order 0 and a linear
            // reset mode, so such a request finds nothing to change.
            sim.target[kRead + i] = 0xFF;
        }
    }
    // Works on a copy of the kept settings, so fields not named here, such as the user-boot code,
    // carry over from whatever a test stored before.
    void Request(uint32_t processorMode, uint32_t resetMode, QMXENM_ENDIAN order, bool hotPlug = false)
    {
        McuModeSettings s = GetMcuModeSettings();
        s.processorMode = processorMode;
        s.resetMode = resetMode;
        s.endian = order;
        // The bank mode is derived from the reset mode so the two cannot disagree; reset mode 5 in
        // the cases below is a dual-bank one.
        s.bankMode = pmode::IsDualBankMode(resetMode) ? pmode::kDual : pmode::kLinear;
        SetMcuModeSettings(s);
        setHotPlugState(hotPlug ? 1 : 0);
    }
    // Takes its arguments from the kept settings, so Request must come first.
    uint32_t Check(bool withBankCheck, OsmChanges* out)
    {
        const McuModeSettings& s = GetMcuModeSettings();
        return CheckOsm_KilnF(s.processorMode, s.endian, s.ubCode, s.ubAreaChange, withBankCheck, out);
    }
    uint8_t CacheByte(uint32_t offset) { return *GetExtraCacheAddr(offset); }
    // Builds a control record: the entry count, then the positions at kValues and the words to be
    // held there at kFlags, with entry i at 4 * i in both arrays.
    void Control(const std::vector<std::pair<uint32_t, uint32_t>>& entries)
    {
        std::array<uint8_t, kFmcdSize> record{};
        SetLe32(record.data(), 0, uint32_t(entries.size()));
        for (uint32_t i = 0; i < entries.size(); ++i) {
            SetLe32(record.data(), fmcd::kValues + 4 * i, entries[i].first);
            SetLe32(record.data(), fmcd::kFlags + 4 * i, entries[i].second);
        }
        SetFmcdData(record);
    }
};

// The byte order and bank mode bits of the endian select word: taken into
// the cache outside hot plug, refused in it with the cache left alone.
TEST_F(KilnfCheckTest, EndianAndBankModeBitsFollowTheRequestOutsideHotPlug)
{
    struct Case {
        QMXENM_ENDIAN order;
        uint32_t resetMode;
        bool hotPlug;
        uint32_t result, warning;
        uint32_t lowByteOffset;
        uint8_t lowByte;
    };
    // Big endian clears bits 0 to 2 (0xFF becomes 0xF8) and dual bank clears bits 4 to 6 (0xFF
    // becomes 0x8F); both together give 0x88. The word is stored in the requested byte order, so
    // its low byte is at offset 0 for order 0 and at offset 3 for order 1.
    const Case cases[] = {
        {0, 0, false, 0, 0, 0, 0xFF},
        {1, 0, false, 0, 0x0102000A, 3, 0xF8},
        {1, 0, true, 0x03000600, 0, 3, 0xFF},
        {0, 5, false, 0, 0x0102001C, 0, 0x8F},
        {0, 5, true, 0x03000603, 0, 0, 0xFF},
        {1, 5, false, 0, 0x0102001E, 3, 0x88},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.order) << " mode " << c.resetMode << " hot " << c.hotPlug);
        // The cases share one cache. The refused big-endian case expects 0xFF at offset 3 and no
        // line mark, right after a case that put 0xF8 there and marked the line.
        ClearExtraWriteFlags();
        Request(0, c.resetMode, c.order, c.hotPlug);
        OsmChanges out;
        EXPECT_EQ(Check(true, &out), c.result);
        EXPECT_EQ(out.warning, c.warning);
        EXPECT_EQ(CacheByte(c.lowByteOffset), c.lowByte);
        // A refusal reports through the result alone: no warning and no line to program.
        EXPECT_EQ(GetExtraLineWrite(0), c.warning != 0 ? 1u : 0u);
    }
}

TEST_F(KilnfCheckTest, ControlRecordEntriesAreBroughtIntoTheCache)
{
    struct Case {
        const char* what;
        bool withBankCheck, hotPlug, targetHoldsThem;
        uint32_t warning;
    };
    const Case cases[] = {
        {"entries differ", true, false, false, 0x01030131},
        {"entries differ in hot plug", true, true, false, 0x01020018},
        {"target holds them", true, false, true, 0},
        {"no walk without the bank check", false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The endian entry's byte-order and bank-mode bits are put in by the
        // check: little endian, linear reset mode.
        Control({{kEndianPos, 0x12345600}, {kBase + 0x08, 0xA5A55AA5}});
        // The first entry, 0x12345600, gains 0x07 for little endian and 0x70 for linear, making
        // 0x12345677, stored least significant byte first. No entry covers offsets 4 to 7, so they
        // stay erased.
        const std::vector<uint8_t> wanted = {0x77, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xA5, 0x5A, 0xA5, 0xA5};
        for (uint32_t i = 0; i < 12; ++i) {
            sim.target[kRead + i] = c.targetHoldsThem ? wanted[i] : 0xFF;
        }
        Request(0, 0, 0, c.hotPlug);
        OsmChanges out;
        // Hot plug does not refuse control data as it does the byte order; only the warning
        // differs.
        ASSERT_EQ(Check(c.withBankCheck, &out), 0u);
        EXPECT_EQ(out.control, c.warning != 0);
        EXPECT_EQ(out.warning, c.warning);
        // Without the bank check the entries are not walked, so neither the cache nor the kept
        // record is expected to have taken them in.
        if (c.withBankCheck) {
            EXPECT_EQ(std::vector<uint8_t>(GetExtraCacheAddr(0), GetExtraCacheAddr(12)), wanted);
            // The kept record holds the word with the byte-order and bank-mode bits merged in, not
            // the 0x12345600 that was handed over.
            EXPECT_EQ(Le32(GetFmcdData().data(), fmcd::kFlags), 0x12345677u) << "kept as applied";
        }
    }
}

TEST_F(KilnfCheckTest, UserBootCodeComparedInUserBootMode)
{
    struct Case {
        uint32_t processorMode;
        bool hotPlug;
        uint32_t result, warning;
    };
    McuModeSettings s = GetMcuModeSettings();
    for (uint32_t i = 0; i < 16; ++i) {
        s.ubCode[i] = uint8_t(i + 1);
    }
    s.ubAreaChange.fill(0xFF);
    // Stored before the loop because Request copies the kept settings, which is how the code 1 to
    // 16 reaches each case.
    SetMcuModeSettings(s);
    // Sixteen erased bytes, one for each byte of the user-boot code, so every one of them differs
    // from the request.
    for (uint32_t a = 0xFF7FFFE8; a < 0xFF7FFFF8; ++a) {
        sim.target[a] = 0xFF;
    }
    // Processor mode 4 compares the code and either takes the change or, in hot plug, refuses it.
    // Mode 0 ignores the same difference.
    for (const Case c : {Case{4, false, 0, 0x0102000B}, Case{4, true, 0x03000601, 0}, Case{0, false, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.processorMode << " hot " << c.hotPlug);
        Request(c.processorMode, 0, 0, c.hotPlug);
        OsmChanges out;
        EXPECT_EQ(Check(true, &out), c.result);
        EXPECT_EQ(out.ubCode, c.warning != 0);
        EXPECT_EQ(out.warning, c.warning);
    }
}

// The processor-mode setting runs the check for this class; before a reset
// a change found is programmed into the extra area at once.
TEST_F(KilnfCheckTest, ProcessorModeAndResetRunTheCheck)
{
    constexpr uint32_t kFentryr = 0x007FFFB2;
    def[1] = kFentryr;
    Apply();
    sim.target[kFentryr] = 0;
    sim.target[kFentryr + 1] = 0;
    DbgRecord dbg = DefaultDbgRecord();
    SetLe32(dbg.data(), dbg::kClockChange, 1);
    SetKeptDbgRecord(dbg);
    // Big endian against an erased, little-endian target: the one difference that both calls below
    // must report.
    Request(0, 0, 1);
    uint32_t warning = 0;
    ASSERT_EQ(CheckOsmForPmod(&warning), 0u);
    EXPECT_EQ(warning, 0x0102000Au);

    // Cleared after the processor-mode check, so any flash command counted below comes from the
    // step before the reset.
    sim.log.clear();
    bool swap = false;
    BeforeResetResult out;
    // The same warning comes up again because the first check left the target's flash as it was.
    ASSERT_EQ(beforeResetOsm(&swap, &out), 0u);
    EXPECT_EQ(out.warning, 0x0102000Au);
    EXPECT_TRUE(out.flashWritten);
    const std::vector<uint16_t> words = sim.Words();
    EXPECT_GT(std::count(words.begin(), words.end(), 0x285A), 0) << "extra area programmed";
}

}  // namespace
