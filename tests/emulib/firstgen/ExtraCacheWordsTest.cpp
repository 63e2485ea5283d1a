/*
 * Exercises three check routines that adjust two words of the cached extra area: the endian and
 * bank-mode bits of one, the bank bits of the other. Arrange sets up the global records, the TM
 * state and an erased cache; a routine then runs on that shared state, and the test compares its
 * return value, its outputs, the cached byte and the write flags. Bytes and flags carry over from
 * call to call, so a scenario that needs a clean start calls Arrange again.
 */
#include <gtest/gtest.h>

#include "base/FirstGenFlashServices.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "memory/ExtraCache.h"

namespace {

using namespace mcu;

// An extra area of 0x70 bytes from offset 0x40 with the MDE word at offset
// 0x64 and the bank-select word at 0x60; every byte erased.
constexpr uint32_t kBase = 0x40, kMde = 0x64, kBankSel = 0x60;
// The cache accessors count from the start of the area, not from the record's offsets: 0x64 - 0x40
// = 0x24 and 0x60 - 0x40 = 0x20.
constexpr uint32_t kMdeAt = kMde - kBase, kBankSelAt = kBankSel - kBase;

class ExtraCacheWords : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The copies must be taken before Arrange, which overwrites these records.
        def_ = GetMcuDefData();
        fw_ = GetFwCtrlData();
        mode_ = GetMcuModeSettings();
        area_ = GetMcuAreaDataORV();
        info_ = GetMcuInfoDataORV();
        Arrange({});
    }
    // The records belong to the whole test program: the next test finds them as they were.
    void TearDown() override
    {
        SetKeptMcuDefData(def_);
        SetKeptFwCtrlData(fw_);
        SetMcuModeSettings(mode_);
        SetKeptMcuRecords(area_, info_);
        // The TM state has no saved copy; it goes back to zeros.
        SetTMState(0, 0, 0, 0);
        InitExtraCacheFlags();
    }

    struct State {
        uint32_t endian = 0;
        uint32_t bankMode = pmode::kLinear;
        bool dualBank = true;
        uint32_t tm = 0, tmDual = 0;
        uint32_t w44 = 0;
    };
    void Arrange(const State& s)
    {
        McuDefRecord d{};
        d[10] = kBase, d[11] = 0x70, d[18] = kMde, d[24] = kBankSel;
        SetKeptMcuDefData(d);
        FwCtrlRecord f{};
        f[fw::kDualBank] = s.dualBank ? 1 : 0;
        SetKeptFwCtrlData(f);
        McuModeSettings m;
        m.endian = s.endian;
        m.bankMode = s.bankMode;
        SetMcuModeSettings(m);
        SetTMState(s.tm, s.tmDual, 0, 0);
        InfoRecord info = DefaultInfoRecord();
        SetLe32(info.data(), info::kCaps + 12, s.w44);
        SetKeptMcuRecords(DefaultAreaRecord(), info);
        // Clears the write flags an earlier scenario left. The fill below writes through the
        // pointer and raises none, so a flag seen later comes from the routine under test.
        InitExtraCacheFlags();
        for (uint32_t i = 0; i < 0x70; ++i) {
            *GetExtraCacheAddr(i) = 0xFF;
        }
    }
    McuDefRecord def_{};
    FwCtrlRecord fw_{};
    McuModeSettings mode_;
    AreaRecord area_{};
    InfoRecord info_{};

    static uint8_t& Byte(uint32_t offset) { return *GetExtraCacheAddr(offset); }
    static bool Flagged(uint32_t offset) { return GetExtraLineWrite(offset / 16) == 1 && GetExtraAreaWrite() == 1; }
};

TEST_F(ExtraCacheWords, MdeEndianBitsFollowTheByteOrder)
{
    EXPECT_EQ(firstgen::CheckExtraCacheMdeEndian(0), 0) << "little endian already reads 111";
    EXPECT_EQ(GetExtraAreaWrite(), 0u);

    EXPECT_EQ(firstgen::CheckExtraCacheMdeEndian(1), 1);
    EXPECT_EQ(Byte(kMdeAt + 3), 0xF8) << "big endian: the word's low byte is its fourth";
    EXPECT_EQ(Byte(kMdeAt), 0xFF);
    EXPECT_TRUE(Flagged(kMdeAt + 3));
}

TEST_F(ExtraCacheWords, BankModeBitsAndTheTrustedMemoryRefusal)
{
    // 7 is neither expected value, so a routine that leaves the output unwritten fails the test.
    int32_t changed = 7;
    Arrange({.bankMode = pmode::kDual, .dualBank = false});
    EXPECT_EQ(firstgen::CheckExtraCacheMdeBankmd(&changed, 1), 0u);
    EXPECT_EQ(changed, 0) << "without dual bank nothing is checked";
    EXPECT_EQ(Byte(kMdeAt), 0xFF);

    Arrange({.bankMode = pmode::kDual});
    EXPECT_EQ(firstgen::CheckExtraCacheMdeBankmd(&changed, 1), 0u);
    EXPECT_EQ(changed, 1);
    // 0xFF with bits 4 to 6 cleared, in the word's first byte because the order here is little
    // endian.
    EXPECT_EQ(Byte(kMdeAt), 0x8F);
    EXPECT_TRUE(Flagged(kMdeAt));

    Arrange({.bankMode = pmode::kDual, .tm = 1});
    EXPECT_EQ(firstgen::CheckExtraCacheMdeBankmd(&changed, 1), 0x01020024u);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(GetExtraAreaWrite(), 0u) << "a refused change marks no line";
    // Starts again from erased bytes, so only the last argument differs from the refused call:
    // with 0 the same state gives no error.
    Arrange({.bankMode = pmode::kDual, .tm = 1});
    EXPECT_EQ(firstgen::CheckExtraCacheMdeBankmd(&changed, 0), 0u);
}

TEST_F(ExtraCacheWords, StartupBankBits)
{
    struct Case {
        const char* name;
        State state;
        uint8_t bank;
        int32_t apply;
        uint32_t result;
        // A change under TM that is only noted is reported in changedTm instead of changed; with
        // bit 26 of w44 set, or the dual form, it is reported in changed.
        int32_t changed, changedTm;
        // 0xF8 is the erased byte with its low three bits cleared. The refused row expects it too,
        // yet with no flag: the cached byte differs but the area is not marked for writing.
        uint8_t byte;
        // With apply 0 the area is flagged although the byte keeps 0xFF.
        bool flagged;
    };
    const Case cases[] = {
        {"bank select 2", {.bankMode = pmode::kDual}, 2, 1, 0, 0, 0, 0xFF, false},
        {"linear bank mode", {.bankMode = pmode::kLinear}, 1, 1, 0, 0, 0, 0xFF, false},
        {"bank 0 already 111", {.bankMode = pmode::kDual}, 0, 1, 0, 0, 0, 0xFF, false},
        {"bank 1 applied", {.bankMode = pmode::kDual}, 1, 1, 0, 1, 0, 0xF8, true},
        {"bank 1 only noted", {.bankMode = pmode::kDual}, 1, 0, 0, 1, 0, 0xFF, true},
        {"trusted memory refuses", {.bankMode = pmode::kDual, .tm = 1}, 1, 1, 0x01020025, 0, 0, 0xF8, false},
        {"trusted memory noted", {.bankMode = pmode::kDual, .tm = 1}, 1, 0, 0, 0, 1, 0xFF, true},
        {"trusted memory of another variant", {.bankMode = pmode::kDual, .tm = 1, .w44 = 1u << 26}, 1, 0, 0, 1, 0,
         0xFF, true},
        {"trusted memory in its dual form", {.bankMode = pmode::kDual, .tm = 1, .tmDual = 1}, 1, 1, 0, 1, 0, 0xF8,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arrange(c.state);
        int32_t changed = 7, changedTm = 7;
        EXPECT_EQ(firstgen::CheckExtraCacheBanksel(c.bank, &changed, &changedTm, c.apply), c.result);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(changedTm, c.changedTm);
        EXPECT_EQ(Byte(kBankSelAt), c.byte);
        EXPECT_EQ(GetExtraAreaWrite() == 1, c.flagged);
    }
}

}  // namespace
