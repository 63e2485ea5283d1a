/*
 * Writes to the option-setting words at the top of a simulated code flash and compares what lands
 * in the flash cache, and in several tests in the simulated target. Selectors put into fw count
 * only after Apply(), so a test sets them first, then the mode, then writes. Some bytes are
 * changed as soon as they enter the cache, such as the ID code and the debug bits, while the
 * endian bits are forced later, by WriteFlashExec(). The last tests reach the same words through
 * leaving debug-continue mode and through the preparation for a reset.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "emulib/control/osm/OsmFixture.h"
#include "control/OsmCheck.h"
#include "memory/OptionMask.h"

namespace {

using namespace mcu;

// These three addresses lie in the fixture's last block, 0xFFFFF000 to 0xFFFFFFFF, while kFlash
// itself starts the block below it.
constexpr uint32_t kIdCode = 0xFFFFFFA0, kOfs1 = 0xFFFFFF88, kMde = 0xFFFFFF80;
constexpr uint32_t kSelEndian = 0, kSelOfs1Place = 2, kSelIdExtra = 4;

using OptionMaskTest = OsmFixture;

TEST_F(OptionMaskTest, WrittenIdCodeIsErasedInTheCacheAndFlagged)
{
    Write(fmat::kUser, kIdCode, std::vector<uint8_t>(16, 0x11));
    EXPECT_EQ(Cached(kIdCode, 16), std::vector<uint8_t>(16, 0xFF));
    EXPECT_EQ(GetIdcodeChange(), 1u);
    // Cleared by hand, so that a 1 seen after the next write could only come from that write.
    SetIdcodeChange(0);
    Write(fmat::kUser, kIdCode, std::vector<uint8_t>(16, 0xFF));
    EXPECT_EQ(GetIdcodeChange(), 0u) << "an erased ID code changes nothing";
    Write(fmat::kUser, kFlash, {0x12, 0x34});
    EXPECT_EQ(Cached(kFlash, 2), (std::vector<uint8_t>{0x12, 0x34})) << "other bytes stay as written";
}

TEST_F(OptionMaskTest, DebugBitsFollowDebugContinueInSingleChipMode)
{
    struct Case {
        uint32_t processorMode;
        uint8_t debugContinue;
        uint8_t bits;
    };
    fw[kSelOfs1Place] = 1;
    Apply();
    // Only the first case, processor mode 0 with debug-continue on, loses bit 0 and gives 2;
    // changing either input alone leaves both bits set, which gives 3.
    for (const Case c : {Case{0, 1, 2}, Case{4, 1, 3}, Case{0, 0, 3}}) {
        SCOPED_TRACE(testing::Message() << c.processorMode << " " << int(c.debugContinue));
        Mode(c.processorMode, 0);
        DebugContinue(c.debugContinue);
        // Writing all ones makes a cleared bit visible, and covering the whole word leaves nothing
        // of the previous case behind.
        Write(fmat::kUser, kOfs1, {0xFF, 0xFF, 0xFF, 0xFF});
        // Little endian: the most significant byte is the last one.
        EXPECT_EQ(Cached(kOfs1 + 3, 1)[0] & 3, c.bits);
    }
}

TEST_F(OptionMaskTest, EmulatorOptionTurnsMaskingOff)
{
    fw[kSelOfs1Place] = 1;
    Apply();
    DebugContinue(1);
    // Starts from the default record so that just the one option differs; TearDown() puts the
    // default back for the next test.
    DbgRecord dbg = DefaultDbgRecord();
    SetLe32(dbg.data(), dbg::kEmuOption, 1);
    SetKeptDbgRecord(dbg);
    Write(fmat::kUser, kIdCode, std::vector<uint8_t>(16, 0x11));
    Write(fmat::kUser, kOfs1, {0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(Cached(kIdCode, 16), std::vector<uint8_t>(16, 0x11));
    EXPECT_EQ(Cached(kOfs1 + 3, 1)[0], 0xFF);
    EXPECT_EQ(GetIdcodeChange(), 0u);
}

TEST_F(OptionMaskTest, FlashWriteForcesTheEndianBitsOfTheHostsByteOrder)
{
    struct Case {
        uint32_t endian;
        uint32_t skip;
        uint32_t address;
        uint8_t written, programmed;
    };
    fw[kSelEndian] = 1;
    fw[kSelIdExtra] = 1;  // the ID code lies elsewhere: only the endian word changes
    Apply();
    // Little endian sets the low three bits, so 0x00 becomes 0x07; big endian clears them in the
    // byte at offset 3, so 0xFF becomes 0xF8. The written value is in both cases the opposite of
    // the forced bits, or the change would not show.
    for (const Case c : {Case{0, 0, kMde, 0x00, 0x07}, Case{1, 0, kMde + 3, 0xFF, 0xF8},
                         Case{1, 1, kMde + 3, 0xFF, 0xFF}}) {
        SCOPED_TRACE(testing::Message() << c.endian << " " << c.skip);
        Mode(0, c.endian);
        Write(fmat::kUser, kMde, {c.written, c.written, c.written, c.written});
        // Set after Write() and before the flash write: the skip still takes effect, because the
        // bits are forced during programming and not when the bytes enter the cache.
        SetSkipMdeMskResetOsmFwrite(c.skip);
        ASSERT_EQ(WriteFlashExec(0), 0u);
        SetSkipMdeMskResetOsmFwrite(0);
        EXPECT_EQ(Cached(c.address, 1)[0], c.programmed);
        // Only in the little-endian case is kMde itself the forced byte.
        if (c.endian == 0) {
            EXPECT_EQ(sim.target[kMde], 0x07) << "programmed as forced";
        }
        EXPECT_EQ(OsmChange().endian, c.skip == 0 ? 1u : 0u);
        EXPECT_EQ(GetEndianChangeFlg(), 0u) << "not reported by this generation";
        // The flags outlive the flash write, so the 1 from the second case could otherwise be
        // taken for a result of the third, which expects 0.
        OsmChange() = OsmChangeFlags{};
    }
}

// A block is loaded from the target with each byte at its own address, in
// either byte order, and the flash write puts it back so; the endian bits it
// forces lie in the endian word's least significant byte: at 0xFFFFFF80 for a
// little-endian MCU, at 0xFFFFFF83 for a big-endian one.
TEST_F(OptionMaskTest, LoadedBlockKeepsEachByteAtItsAddress)
{
    struct Case {
        uint32_t endian;
        uint32_t forced;
        uint8_t value;
    };
    fw[kSelEndian] = 1;
    fw[kSelIdExtra] = 1;
    Apply();
    const uint32_t block = kFlash + kBlock;
    // The endian word is preset to 0x10, 0x11, 0x12, 0x13. Little endian forces its first byte,
    // 0x10 to 0x17; big endian its last, 0x13 to 0x10.
    for (const Case c : {Case{0, kMde, 0x17}, Case{1, kMde + 3, 0x10}}) {
        SCOPED_TRACE(c.endian);
        InitEndianState();
        // Resets the cache's flags, so that the second round loads the block again in its own byte
        // order.
        InitFlashRomCacheMemFlg();
        Mode(0, c.endian);
        sim.bigEndian.clear();
        if (c.endian == 1) {
            sim.bigEndian.emplace_back(kFlash, 0xFFFFFFFF);
        }
        std::vector<uint8_t> expected(kBlock);
        for (uint32_t i = 0; i < kBlock; ++i) {
            // Steps of 7 give neighbouring bytes different values (0x10, 0x17, 0x1E, 0x25), so
            // bytes swapped within a word would be noticed.
            expected[i] = uint8_t(i * 7 + 0x10);
            sim.target[block + i] = expected[i];
        }
        for (uint32_t i = 0; i < 4; ++i) {
            sim.target[kMde + i] = expected[kMde - block + i] = uint8_t(0x10 + i);
        }
        // A single written byte leaves the rest of the block to be filled from the target.
        Write(fmat::kUser, block + 0x10, {0xA5});
        expected[0x10] = 0xA5;
        ASSERT_EQ(WriteFlashExec(0), 0u);
        expected[c.forced - block] = c.value;
        EXPECT_EQ(Cached(block, kBlock), expected);
        std::vector<uint8_t> programmed(kBlock);
        for (uint32_t i = 0; i < kBlock; ++i) {
            programmed[i] = sim.target[block + i];
        }
        EXPECT_EQ(programmed, expected);
    }
}

TEST_F(OptionMaskTest, UserBootCodeImageByByteOrder)
{
    std::array<uint8_t, 16> code{};
    for (uint32_t i = 0; i < 16; ++i) {
        code[i] = uint8_t(i);
    }
    EXPECT_EQ(UbCodeImage(code, 1), code);
    // Byte order 0 reverses each group of four bytes and keeps the groups in place; order 1
    // returns the code unchanged.
    const std::array<uint8_t, 16> little = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};
    EXPECT_EQ(UbCodeImage(code, 0), little);
}

}  // namespace

namespace {

// Powering off in debug-continue mode: OFS1 goes back to single-chip start
// in the flash cache and is programmed, or the on-chip debug mode register
// is switched off through the boot connection.
TEST_F(OptionMaskTest, LeavingDebugContinueRestoresSingleChipStart)
{
    fw[kSelOfs1Place] = 1;
    Apply();
    // 0xFE has debug bits 2, the value the cache gets in debug-continue mode.
    sim.target[kOfs1 + 3] = 0xFE;
    ASSERT_EQ(LeaveDebugContinue(), 0u);
    EXPECT_EQ(sim.target[kOfs1 + 3], 0xFF) << "debug bits 3";
    EXPECT_EQ(GetStateFlashRomCache(), 0u);

    fw[kSelOfs1Place] = 3;
    Apply();
    sim.log.clear();
    ASSERT_EQ(LeaveDebugContinue(), 0u);
    std::vector<uint16_t> flashOrBoot;
    for (uint16_t w : sim.Words()) {
        // 0x2859 is collected although none is expected, so that a stray one would break the
        // comparison.
        if (w == 0x2859 || w == 0x285D || w == 0x285F) {
            flashOrBoot.push_back(w);
        }
    }
    EXPECT_EQ(flashOrBoot, (std::vector<uint16_t>{0x285D, 0x285F, 0x285D})) << "no flash write";
    EXPECT_EQ(sim.target[0x06C4EC30], 0xFF);
}

}  // namespace

namespace {

// Before a reset the endian word the host asks for is put into the cache and
// programmed at once, unless the flash is busy in P/E mode.
TEST_F(OptionMaskTest, ResetWritesTheEndianChangeUnlessTheFlashIsBusy)
{
    constexpr uint32_t kFentryr = 0x007FFFB2;
    fw[kSelEndian] = 1;
    fw[kSelIdExtra] = 1;
    def[1] = kFentryr;
    Apply();
    DbgRecord dbg = DefaultDbgRecord();
    SetLe32(dbg.data(), dbg::kClockChange, 1);
    SetKeptDbgRecord(dbg);
    Mode(0, 1);
    struct Case {
        uint8_t entry;
        uint32_t warning;
        bool written;
    };
    // The busy case comes first because it must leave the endian word alone; once the second case
    // has programmed it, there would be no difference left to write.
    for (const Case c : {Case{0x01, 0, false}, Case{0x00, 0x0102000A, true}}) {
        SCOPED_TRACE(int(c.entry));
        sim.target[kFentryr] = c.entry;
        sim.target[kFentryr + 1] = 0;
        sim.log.clear();
        bool swap = false;
        BeforeResetResult out;
        ASSERT_EQ(beforeResetOsm(&swap, &out), 0u);
        EXPECT_EQ(out.warning, c.warning);
        EXPECT_EQ(out.flashWritten, c.written);
        EXPECT_FALSE(out.systemReset) << "clock changes are permitted";
        const std::vector<uint16_t> words = sim.Words();
        EXPECT_EQ(std::count(words.begin(), words.end(), 0x285A) > 0, c.written);
        // Checked in both cases: the skip must not stay on, or a later flash write would leave the
        // endian bits unforced.
        EXPECT_EQ(GetSkipMdeMskResetOsmFwrite(), 0u);
    }
    EXPECT_EQ(Cached(kMde + 3, 1)[0], 0xF8) << "big endian";
}

}  // namespace
