/*
 * Patches single bits and bytes of option-setting words in cached flash blocks so that they agree
 * with the debug session. The Set and Clr writers load the block that holds a word, patch it and
 * flag it even if nothing changed. The check functions work only on blocks already loaded and flag
 * them only after a real change. maskIdCodeArea and MaskMdeUbCodeArea choose the checks from the
 * firmware control record, which tells whether a word sits in a mat or in the extra area, and
 * record the outcome in the flags shared through OsmChange.
 */
#include "memory/OptionMask.h"

#include "base/QmxResult.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "memory/ExtraCache.h"
#include "memory/FlashCache.h"
#include "memory/OptionWords.h"
#include "memory/SfrReg.h"

using namespace mcu;

namespace {

// Firmware control selectors.
constexpr uint32_t kSelEndian = 0, kSelUbcode = 1, kSelOfs1Place = 2, kSelIdExtra = 4, kSelBankCheck = 22;
// Values of kSelEndian and kSelOfs1Place; with another value the word in question is left as it
// was written.
constexpr uint32_t kInMat = 1, kInExtra = 2;
constexpr uint32_t kLvdForced = 2;
// The debug bits are masked in the most significant byte of OFS1, the endian bits in the least
// significant byte of the endian select word.
constexpr uint8_t kDebugBits = 0x03, kEndianBits = 0x07;

// MaskMdeUbCodeArea does not consult this flag, so whoever calls it has to decide whether to skip
// the masks.
uint32_t s_bSkipMdeMskResetOsmFwrite = 0;

// Folds a nonzero setting to exactly 1, because the helpers below test for order == 1.
QMXENM_ENDIAN HostOrder() { return GetEndianDataORV() == 0 ? 0 : 1; }
bool MasksOff() { return Le32(GetDbgDataORV().data(), dbg::kEmuOption) != 0; }

// Replaces the bits of mask in the cached byte at address; 1 when it changed.
uint32_t SetBits(uint32_t mat, uint32_t address, uint8_t mask, uint8_t bits)
{
    // A byte that is not available counts as unchanged, so the check functions do not flag its
    // block.
    uint8_t* b = FlashRomCacheBytes(mat, address, 1);
    if (b == nullptr) {
        return 0;
    }
    // Bits outside the mask survive: 0xFF with mask 0x03 and bits 2 becomes 0xFC | 0x02 = 0xFE.
    const uint8_t next = uint8_t((*b & ~mask) | (bits & mask));
    // Reporting an equal byte as unchanged keeps the check functions from flagging a block without
    // need.
    if (next == *b) {
        return 0;
    }
    *b = next;
    return 1;
}

// Loads the user-mat block of an option word and sets bits of one byte of
// it; the block is flagged whether or not the byte changed.
uint32_t WriteUserWord(uint32_t word, uint32_t byte, uint8_t mask, uint8_t bits)
{
    // The load has to come first, since SetBits edits only bytes that are in the cache. When it
    // fails, nothing is patched or flagged.
    if (uint32_t r = LoadFlashRomBlockAt(fmat::kUser, word)) {
        return r;
    }
    SetBits(fmat::kUser, byte, mask, bits);
    FlagFlashRomBlockAt(fmat::kUser, word);
    return qmx::kOk;
}

// With swapRule the word's address comes from SwappedAddress, otherwise kOfs1 is used directly.
// For kOfs1 the patched byte is 0xFFFFFF88 in order 1 and 0xFFFFFF8B in the other order.
uint32_t WriteOfs1Debug(QMXENM_ENDIAN order, uint8_t bits, bool swapRule)
{
    uint32_t at = optw::kOfs1;
    if (swapRule) {
        if (uint32_t r = SwappedAddress(optw::kOfs1, &at)) {
            return r;
        }
    }
    return WriteUserWord(at, HighByteAt(at, order), kDebugBits, bits);
}

// Order 1 clears the three endian bits, the other order sets them.
uint8_t EndianBits(QMXENM_ENDIAN order) { return order == 1 ? 0x00 : kEndianBits; }

// The endian bits of the mat's endian select word forced to the host's
// byte order; 1 when they changed.
uint32_t ForceEndian(uint32_t mat, uint32_t word, QMXENM_ENDIAN order)
{
    return SetBits(mat, LowByteAt(word, order), kEndianBits, EndianBits(order));
}

// Needs the block of kUbCodeA loaded. The 16 bytes run on from kUbCodeA through kUbCodeB, and the
// callers load and flag through the first address only.
uint32_t StoreUbCode(QMXENM_ENDIAN order, const std::array<uint8_t, 16>& code)
{
    const std::array<uint8_t, 16> image = UbCodeImage(code, order);
    uint32_t changed = 0;
    for (uint32_t i = 0; i < image.size(); ++i) {
        // The |= keeps the loop storing after the first difference, so the whole code reaches the
        // cache.
        changed |= SetBits(fmat::kBoot, optw::kUbCodeA + i, 0xFF, image[i]);
    }
    return changed;
}

// Mask and value come from the MCU definition record and are narrowed to one byte where they are
// used.
uint32_t LvdMask() { return GetMcuDefData()[def::kLvdMask]; }
uint32_t LvdValue() { return GetMcuDefData()[def::kLvdValue]; }

}  // namespace

std::array<uint8_t, 16> UbCodeImage(const std::array<uint8_t, 16>& code, QMXENM_ENDIAN order)
{
    std::array<uint8_t, 16> image = code;
    if (order != 1) {
        for (uint32_t i = 0; i < 16; ++i) {
            // i & ~3 finds the group and 3 - (i & 3) mirrors the place in it: image[0] takes
            // code[3], image[5] takes code[6].
            image[i] = code[(i & ~3u) + 3 - (i & 3)];
        }
    }
    return image;
}

// Sets both debug bits at the fixed OFS1 address, while SetFlashCacheOfsDbg writes the value 2 at
// the address the swap rule gives.
uint32_t ClrFlashCacheOfsDbg2Sng(QMXENM_ENDIAN order) { return WriteOfs1Debug(order, optw::kSingleChip, false); }
uint32_t SetFlashCacheOfsDbg(QMXENM_ENDIAN order) { return WriteOfs1Debug(order, optw::kDebugContinue, true); }

// Works on the least significant byte of the same OFS1 word whose most significant byte carries
// the debug bits, so neither setting disturbs the other.
uint32_t SetFlashCacheOfsLvd(QMXENM_ENDIAN order)
{
    uint32_t at = 0;
    if (uint32_t r = SwappedAddress(optw::kOfs1, &at)) {
        return r;
    }
    return WriteUserWord(at, LowByteAt(at, order), uint8_t(LvdMask()), uint8_t(LvdValue()));
}

// Only single-chip and user-boot mode have an endian word to set; for another mode the function
// succeeds without touching a cache. The user-mat word follows the swap rule, the boot-mat word
// has a fixed address.
uint32_t SetFlashCacheMdeEndian(uint32_t processorMode, QMXENM_ENDIAN order)
{
    if (processorMode == pmode::kSingleChip) {
        uint32_t at = 0;
        if (uint32_t r = SwappedAddress(optw::kMdeUser, &at)) {
            return r;
        }
        return WriteUserWord(at, LowByteAt(at, order), kEndianBits, EndianBits(order));
    }
    if (processorMode == pmode::kUserBoot) {
        if (uint32_t r = LoadFlashRomBlockAt(fmat::kBoot, optw::kMdeBoot)) {
            return r;
        }
        ForceEndian(fmat::kBoot, optw::kMdeBoot, order);
        FlagFlashRomBlockAt(fmat::kBoot, optw::kMdeBoot);
    }
    return qmx::kOk;
}

uint32_t SetFlashCacheUbcode(QMXENM_ENDIAN order, const std::array<uint8_t, 16>& code)
{
    if (uint32_t r = LoadFlashRomBlockAt(fmat::kBoot, optw::kUbCodeA)) {
        return r;
    }
    StoreUbCode(order, code);
    FlagFlashRomBlockAt(fmat::kBoot, optw::kUbCodeA);
    return qmx::kOk;
}

// The processor mode picks the mat. A block that is not loaded yields 0 and is not fetched, since
// there is no cached write to correct.
uint32_t checkFlashCacheMdeEndian(QMXENM_ENDIAN order)
{
    const uint32_t mode = GetPmodeDataORV();
    uint32_t mat = 0, word = 0;
    if (mode == pmode::kSingleChip && FlashRomBlockLoadedAt(fmat::kUser, optw::kMdeUser)) {
        mat = fmat::kUser;
        word = optw::kMdeUser;
    } else if (mode == pmode::kUserBoot && FlashRomBlockLoadedAt(fmat::kBoot, optw::kMdeBoot)) {
        mat = fmat::kBoot;
        word = optw::kMdeBoot;
    } else {
        return 0;
    }
    if (ForceEndian(mat, word, order) == 0) {
        return 0;
    }
    FlagFlashRomBlockAt(mat, word);
    return 1;
}

uint32_t checkFlashCacheUbcode(QMXENM_ENDIAN order)
{
    // The order of the tests matters: StoreUbCode already modifies the cache, so it may run only
    // after the mode and the loaded block are confirmed.
    if (GetPmodeDataORV() != pmode::kUserBoot || !FlashRomBlockLoadedAt(fmat::kBoot, optw::kUbCodeA) ||
        StoreUbCode(order, GetMcuModeSettings().ubCode) == 0) {
        return 0;
    }
    FlagFlashRomBlockAt(fmat::kBoot, optw::kUbCodeA);
    return 1;
}

uint32_t checkFlashCacheOfsDbg(QMXENM_ENDIAN order)
{
    // SetBits runs only when the block is loaded, and the block is flagged below only if the two
    // debug bits really changed.
    if (!FlashRomBlockLoadedAt(fmat::kUser, optw::kOfs1) ||
        SetBits(fmat::kUser, HighByteAt(optw::kOfs1, order), kDebugBits, optw::kDebugContinue) == 0) {
        return 0;
    }
    FlagFlashRomBlockAt(fmat::kUser, optw::kOfs1);
    return 1;
}

uint32_t checkFlashCacheOfsLvd(QMXENM_ENDIAN order)
{
    if (!FlashRomBlockLoadedAt(fmat::kUser, optw::kOfs1) ||
        SetBits(fmat::kUser, LowByteAt(optw::kOfs1, order), uint8_t(LvdMask()), uint8_t(LvdValue())) == 0) {
        return 0;
    }
    FlagFlashRomBlockAt(fmat::kUser, optw::kOfs1);
    return 1;
}

// Fills the 16 ID code bytes with 0xFF, whatever the cached write put there.
uint32_t checkFlashCacheIdcode()
{
    if (!FlashRomBlockLoadedAt(fmat::kUser, optw::kIdCode)) {
        return 0;
    }
    uint32_t changed = 0;
    for (uint32_t i = 0; i < optw::kIdCodeBytes; ++i) {
        changed |= SetBits(fmat::kUser, optw::kIdCode + i, 0xFF, 0xFF);
    }
    if (changed == 1) {
        FlagFlashRomBlockAt(fmat::kUser, optw::kIdCode);
    }
    return changed;
}

void maskIdCodeArea()
{
    const QMXENM_ENDIAN order = HostOrder();
    OsmChangeFlags& flags = OsmChange();
    // An extra cache that does not hold the target's area is never marked
    // for programming.
    const bool extra = GetExtraCacheSet() == 1;
    // Runs before the MasksOff test, so trusted-memory data are placed in the extra cache even
    // when the other masks are turned off.
    if (GetTMEnable() == 1 && extra) {
        setExtraCacheTmData(order);
        FlagExtraLine(GetExtraLayout().tmPos - GetExtraLayout().writeBase);
    }
    if (MasksOff()) {
        return;
    }
    const FwCtrlRecord& sel = GetFwCtrlData();
    // The debug-continue start bits are forced only if the MCU supports them and runs in
    // single-chip mode.
    const bool debugContinue =
        GetMcuInfoDataORV()[info::kDebugContinue] == 1 && GetPmodeDataORV() == pmode::kSingleChip;
    const bool lvdForced = sel[fw::kLvdRule] == kLvdForced;
    if (sel[kSelOfs1Place] == kInMat && FlashRomBlockLoadedAt(fmat::kUser, optw::kOfs1)) {
        if (debugContinue) {
            checkFlashCacheOfsDbg(order);
        }
        // Only the voltage-detection change is recorded in the flags; a change of the debug bits
        // above is not.
        if (lvdForced && checkFlashCacheOfsLvd(order) == 1) {
            flags.ofs1Lvd = 1;
        }
    } else if (sel[kSelOfs1Place] == kInExtra && extra) {
        if (debugContinue) {
            CheckExtraCacheOfsDbg(order);
        }
        if (lvdForced && checkExtraCacheOfsLvd(order) == 1) {
            flags.ofs1Lvd = 1;
        }
    }
    // If the ID code lives in the extra area but that cache is not set, the result is 0 and the
    // mat is not tried instead.
    const uint32_t idChanged = sel[kSelIdExtra] != 0 ? (extra ? checkExtraCacheIdcode() : 0) : checkFlashCacheIdcode();
    if (idChanged == 1) {
        flags.idcode = 1;
    }
}

// A failed register read returns at once: flags set up to then stay set, and the later checks,
// including the user-boot codes, do not run.
uint32_t MaskMdeUbCodeArea()
{
    if (MasksOff()) {
        return qmx::kOk;
    }
    const QMXENM_ENDIAN order = HostOrder();
    const FwCtrlRecord& sel = GetFwCtrlData();
    OsmChangeFlags& flags = OsmChange();
    if (sel[kSelEndian] == kInMat && checkFlashCacheMdeEndian(order) == 1) {
        flags.endian = 1;
    }
    if (sel[kSelEndian] == kInExtra && GetExtraCacheSet() == 1) {
        if (CheckExtraCacheMdeEndian(order) == 1) {
            flags.endian = 1;
        }
        uint32_t bankMode = 0;
        if (uint32_t r = CheckExtraCacheMdeBankmd(&bankMode, 0)) {
            return r;
        }
        // The bank flags are merged with |=, so a change found by an earlier call is not lost when
        // this one finds none.
        flags.bankMode |= bankMode;
        if (sel[kSelBankCheck] != 0) {
            uint32_t changed = 0, unchanged = 0;
            if (uint32_t r = CheckExtraCacheBanksel(GetBankSelDataORV(), &changed, &unchanged, 0)) {
                return r;
            }
            flags.bankSel |= changed;
            flags.bankSelNot |= unchanged;
        }
        if (CheckExtraCacheFawFspr(order) == 1) {
            flags.fawFspr = 1;
        }
    }
    // The user-boot codes have their own selector and are checked wherever the endian word is
    // placed.
    if (sel[kSelUbcode] == 1 && checkFlashCacheUbcode(order) == 1) {
        flags.ubcode = 1;
    }
    return qmx::kOk;
}

void SetSkipMdeMskResetOsmFwrite(uint32_t flag) { s_bSkipMdeMskResetOsmFwrite = flag; }
uint32_t GetSkipMdeMskResetOsmFwrite() { return s_bSkipMdeMskResetOsmFwrite; }
