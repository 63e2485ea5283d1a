/*
 * Compares the chosen option settings with those the target holds and writes the differences. A
 * check fills an OsmChanges record with what differs and a warning code, and refuses certain
 * changes under hot plug. CheckOsmForPmod runs it when a processor mode is set and hands endian
 * and bank changes to BANKSEL_MDE_SET; beforeResetOsm runs it ahead of a reset and writes through
 * WriteFlashExec. Both clear the pending change flags once the check has succeeded. The mode
 * settings and the firmware control record are shared state that selects the path.
 */
#include "control/OsmCheck.h"

#include "base/QmxResult.h"
#include "base/Variant.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "control/McuProt.h"
#include "control/McuSfr.h"
#include "memory/DataFlashRead.h"
#include "memory/Download.h"
#include "memory/ExtraCache.h"
#include "memory/FlashCache.h"
#include "memory/FlashWrite.h"
#include "memory/MemArea.h"
#include "memory/MemCheck.h"
#include "memory/MemProt.h"
#include "memory/MramBoot.h"
#include "memory/MramClock.h"
#include "memory/MramWrite.h"
#include "memory/OptionMask.h"
#include "memory/OptionWords.h"
#include "memory/SfrReg.h"

using namespace mcu;

namespace {

// Option-setting registers of the MRAM devices: write permission of the
// endian word and its lock, bank-mode lock, start-up bank lock.
constexpr uint32_t kEndianPermit = 0x86E10610, kEndianLock = 0x86E30E00;
constexpr uint32_t kBankModeLock = 0x86E30E60, kBankSelLock = 0x86E30E6C;
constexpr uint32_t kBankModeWord = 0x86C2E850, kEndianWord = 0x86E10640;
constexpr uint32_t kOptionBlock = 16;
constexpr uint8_t kSelected = 0xF8, kErased = 0xFF;
// Firmware control selectors.
constexpr uint32_t kSelEndian = 0, kSelUbcode = 1, kSelOfs1Place = 2;
constexpr uint32_t kMcuClassMram = 6, kMcuClassKilnF = 3;
// Flash P/E mode entry bits that mean the flash is busy.
constexpr uint16_t kFlashBusy = 0x8F;
constexpr uint32_t kTrustedMemoryCaps = 0x00800000, kSecondBankCaps = 0x0C000000;

uint32_t Read32(uint32_t address, uint32_t* value) { return GetMcuSfrValue(address, 2, value); }

// Reads a lock register: locked when the bit is clear.
uint32_t LockedUnless(uint32_t address, uint32_t bits, bool* locked)
{
    uint32_t v = 0;
    if (uint32_t r = Read32(address, &v)) {
        return r;
    }
    // All of the bits must be set to count as open: with bits 0x00010010 a value of 0x00010000 is
    // locked. The flag is only ever raised here, so one variable can gather several registers and
    // must start false.
    if ((v & bits) != bits) {
        *locked = true;
    }
    return qmx::kOk;
}

uint32_t EndianLocked(bool* locked)
{
    uint32_t permit = 0;
    if (uint32_t r = Read32(kEndianPermit, &permit)) {
        return r;
    }
    // A clear permit bit settles the answer, and the lock register is then not read.
    if ((permit & 1) == 0) {
        *locked = true;
        return qmx::kOk;
    }
    return LockedUnless(kEndianLock, 0x0800, locked);
}

bool HotPlug() { return getHotPlugState() == 1; }
uint32_t Dbg(uint32_t offset) { return Le32(GetDbgDataORV().data(), offset); }
uint32_t Caps(uint32_t word) { return Le32(GetMcuInfoDataORV().data(), info::kCaps + 4 * word); }

// The 16-byte option block written through the boot connection.
uint32_t WriteOptionBlock(uint32_t address, const uint8_t* block)
{
    // The byte order depends on the address, so it is looked up for each block before the write.
    uint8_t order = 0;
    if (uint32_t r = GetEndianType2(address, &order)) {
        return r;
    }
    return PROT_MCU_MRAMWRITE_BOOT(1, address, 0, kOptionBlock, block, order);
}

uint32_t ReadDirect(uint32_t address, uint8_t* bytes)
{
    // Reads a single four-byte unit, so bytes must have room for four; longer values take one call
    // per word.
    const QMXENM_MACCESS_SIZE size = 2;
    const uint32_t units = 1;
    return PROT_MCU_DDUMP(1, &address, 1, &size, 1, &units, bytes);
}

}  // namespace

// Each combination has its own code: endian with start-up bank gives index 1 + 4 = 5, hence
// 0x01030145. No change gives 0, which callers take as no warning.
uint32_t Q18mWarning(bool endian, bool bankMode, bool bankSel)
{
    // Indexed by endian | bank mode << 1 | start-up bank << 2.
    constexpr uint32_t kTable[8] = {0,          0x01030143, 0x0103013B, 0x01030144,
                                    0x0103013A, 0x01030145, 0x01030146, 0x01030147};
    return kTable[(endian ? 1 : 0) | (bankMode ? 2 : 0) | (bankSel ? 4 : 0)];
}

// The listed reset modes fix the bank; the others take it from the low three bits of the option
// byte. Bank 1 needs at most one of them set, so the written value 0xF8 (low bits 0) gives 1 and
// an erased 0xFF (low bits 7) gives 0.
uint32_t StartupBankOf(uint32_t resetMode, uint8_t bankSelectByte)
{
    switch (resetMode) {
    case 3: case 6: case 9: case 14: case 17:
        return 0;
    case 4: case 7: case 10: case 15: case 18:
        return 1;
    default: {
        const uint8_t low = bankSelectByte & 7;
        return low == 0 || low == 1 || low == 2 || low == 4 ? 1 : 0;
    }
    }
}

// Endian can pair with either of the other two. User-boot code and LVD have no joint code:
// CheckOsm_StelF_FerroC looks at the first only with the bank check and at the second only without
// it.
uint32_t StelfWarning(bool endian, bool ubCode, bool lvd)
{
    uint32_t w = endian ? osm::kWarnEndian : 0;
    if (ubCode) {
        w = w == osm::kWarnEndian ? osm::kWarnEndianUbCode : osm::kWarnUbCode;
    }
    if (lvd) {
        w = w == osm::kWarnEndian ? osm::kWarnEndianLvd : osm::kWarnLvd;
    }
    return w;
}

uint32_t CheckOsm_Q18M(uint32_t processorMode, QMXENM_ENDIAN order, bool withBankCheck, OsmChanges* out)
{
    (void)processorMode;
    *out = OsmChanges{};
    // The cache is filled first because the comparisons below work on it.
    if (uint32_t r = SetExtraCache(order)) {
        return r;
    }
    // The lock registers are consulted at access level 2 only; at other levels locked stays false.
    const bool level2 = GetALORV() == 2;
    bool locked = false;
    uint32_t endian = 0;
    if (uint32_t r = CheckMdeEndian(&endian, order)) {
        return r;
    }
    if (endian == 1) {
        // A hot-plugged target is not reset by the mode setting, so a differing endian is an error
        // here and not a change to carry out. Bank mode and start-up bank follow the same rule.
        if (HotPlug()) {
            return osm::kErrHotPlugEndian;
        }
        if (level2) {
            if (uint32_t r = EndianLocked(&locked)) {
                return r;
            }
        }
    }
    uint32_t bankMode = 0;
    if (uint32_t r = CheckExtraCacheMdeBankmd(&bankMode, 0)) {
        return r;
    }
    if (bankMode == 1) {
        if (HotPlug()) {
            return osm::kErrHotPlugBankMode;
        }
        if (level2) {
            if (uint32_t r = LockedUnless(kBankModeLock, 0x1000, &locked)) {
                return r;
            }
        }
    }
    const uint32_t resetMode = GetRmodeDataORV();
    uint32_t bank = GetBankSelDataORV();
    uint32_t bankSel = 0, unchanged = 0;
    if (withBankCheck && pmode::IsDualBankMode(resetMode)) {
        // Below access level 2 the byte is not read and counts as erased, which makes the start-up
        // bank 0 unless the reset mode fixes it.
        uint8_t optionByte = kErased;
        if (level2) {
            if (uint32_t r = ReadStartupBankByte(&optionByte)) {
                return r;
            }
        }
        bank = StartupBankOf(resetMode, optionByte);
        if (uint32_t r = CheckExtraCacheBanksel(bank, &bankSel, &unchanged, 0)) {
            return r;
        }
        if (bankSel == 1) {
            if (HotPlug()) {
                return osm::kErrHotPlugBankSel;
            }
            // The bank lock is looked at from reset mode 14 upwards; lower dual-bank modes skip
            // it.
            if (resetMode >= 14 && level2) {
                if (uint32_t r = LockedUnless(kBankSelLock, 0x00010010, &locked)) {
                    return r;
                }
            }
        }
        // The derived bank is stored after the comparison and the hot-plug refusal, so an error
        // above leaves the previous choice in place.
        SetBankSelDataORV(bank);
    } else if (!withBankCheck) {
        // Without the bank check the stored bank is compared as it stands. With the check but
        // outside dual-bank mode neither branch runs, and bankSel stays 0.
        if (uint32_t r = CheckExtraCacheBanksel(bank, &bankSel, &unchanged, 0)) {
            return r;
        }
    }
    // One locked setting gives up the whole set: the change flags in out stay false, so the caller
    // writes nothing and reports kWarnLocked.
    if (locked) {
        // The target keeps its option settings; the library takes them over.
        if (uint32_t r = ApplyMcuPmod()) {
            return r;
        }
        out->warning = osm::kWarnLocked;
        return qmx::kOk;
    }
    out->endian = endian == 1;
    out->bankMode = bankMode == 1;
    out->bankSel = bankSel == 1;
    // The start-up bank adds to the warning only with the bank check, though out->bankSel reports
    // the difference either way.
    out->warning = Q18mWarning(out->endian, out->bankMode, withBankCheck && out->bankSel);
    return qmx::kOk;
}

uint32_t CheckOsm_StelF_FerroC(uint32_t processorMode, QMXENM_ENDIAN order, const std::array<uint8_t, 16>& ubCode,
                               const std::array<uint8_t, 12>& changeRecord, bool withBankCheck, OsmChanges* out)
{
    *out = OsmChanges{};
    const FwCtrlRecord& sel = GetFwCtrlData();
    if (sel[kSelEndian] == 1) {
        uint32_t target = 0;
        if (uint32_t r = GetMcuEndian(&target)) {
            return r;
        }
        // A target value of 3 matches neither setting and counts as a change whatever order is
        // asked for.
        if (target == 3 || target != order) {
            if (HotPlug()) {
                return osm::kErrHotPlugEndian;
            }
            out->endian = true;
        }
    }
    if (processorMode == pmode::kUserBoot && withBankCheck && sel[kSelUbcode] == 1) {
        uint32_t differs = 0;
        if (uint32_t r = CheckMemUbcode(ubCode, &differs, changeRecord)) {
            return r;
        }
        if (differs == 1) {
            if (HotPlug()) {
                return osm::kErrHotPlugUbCode;
            }
            out->ubCode = true;
        }
    }
    // The LVD rule belongs to the check before a reset, which passes withBankCheck as false; only
    // the low byte of the OFS1 word is compared.
    if (!withBankCheck && sel[fw::kLvdRule] != 0) {
        uint32_t ofs1 = 0;
        if (uint32_t r = GetMcuOfs1(&ofs1)) {
            return r;
        }
        uint32_t differs = 0;
        if (uint32_t r = CheckOfs1LvdDis(&differs, uint8_t(ofs1))) {
            return r;
        }
        out->lvd = differs == 1;
    }
    // The flash cache is changed after every comparison is done, so a failed read or a hot-plug
    // refusal above returns before these updates.
    if (out->endian) {
        if (uint32_t r = SetFlashCacheMdeEndian(processorMode, order)) {
            return r;
        }
    }
    if (out->ubCode) {
        if (uint32_t r = SetFlashCacheUbcode(order, ubCode)) {
            return r;
        }
    }
    if (out->lvd) {
        if (uint32_t r = SetFlashCacheOfsLvd(order)) {
            return r;
        }
    }
    out->warning = StelfWarning(out->endian, out->ubCode, out->lvd);
    return qmx::kOk;
}

uint32_t BANKSEL_MDE_SET(bool bankMode, bool bankSel, bool endian)
{
    // At other access levels nothing is written and the call still succeeds; the caller keeps its
    // warning.
    if (GetALORV() != 2) {
        return qmx::kOk;
    }
    uint8_t dualSelect[4] = {}, endianWords[8] = {};
    // The present contents are read before the boot connection opens, because the blocks below are
    // built from them. The endian word takes two reads of four bytes.
    for (auto [address, bytes] : {std::pair{kDualSelect, dualSelect}, std::pair{kEndianWord, endianWords},
                                  std::pair{kEndianWord + 4, endianWords + 4}}) {
        if (uint32_t r = ReadDirect(address, bytes)) {
            return r;
        }
    }
    if (uint32_t r = MCU_BOOTCONN(1)) {
        return r;
    }
    // Every block is written; the first failure is what the caller sees,
    // and the boot connection is closed in any case.
    uint32_t r = qmx::kOk;
    auto write = [&](uint32_t address, const uint8_t* block) {
        const uint32_t e = WriteOptionBlock(address, block);
        r = r != 0 ? r : e;
    };
    const McuModeSettings& s = GetMcuModeSettings();
    if (bankMode) {
        uint8_t block[kOptionBlock];
        // The write takes whole 16-byte blocks, so bytes without a setting are filled with 0xFF.
        std::fill_n(block, kOptionBlock, kErased);
        block[0] = s.bankMode == pmode::kDual ? kSelected : kErased;
        write(kBankModeWord, block);
    }
    if (bankSel) {
        // The dual select block is zeroed before the single one is written, and skipped if its
        // first byte is already 0.
        if (dualSelect[0] != 0) {
            const uint8_t zeros[kOptionBlock] = {};
            write(kDualSelect, zeros);
        }
        uint8_t block[kOptionBlock];
        std::fill_n(block, kOptionBlock, kErased);
        block[0] = s.bankSel == 1 ? kSelected : kErased;
        write(kBankSelSingle, block);
    }
    if (endian) {
        uint8_t block[kOptionBlock];
        std::fill_n(block, kOptionBlock, kErased);
        // The first eight bytes are written back as read, so that only byte 12 carries the new
        // endian; the rest of the block is 0xFF.
        std::copy(endianWords, endianWords + 8, block);
        block[12] = s.endian == 1 ? kSelected : kErased;
        write(kEndianWord, block);
    }
    // Closed even after a failed write; a write error takes precedence over a closing error.
    const uint32_t closed = MCU_BOOTCONN(0);
    return r != 0 ? r : closed;
}

namespace {

// The first version checks the StelF and FerroC classes as well and, having
// no bank-select command, only keeps the warning.
[[maybe_unused]] uint32_t CheckOsmForPmodFirstVersion(uint32_t mcuClass, uint32_t* warning)
{
    const bool stelFerro = mcuClass == 1 || mcuClass == 2;
    if (!stelFerro && mcuClass != kMcuClassKilnF) {
        return qmx::kOk;
    }
    const McuModeSettings& s = GetMcuModeSettings();
    OsmChanges c;
    const uint32_t r = stelFerro
                           ? CheckOsm_StelF_FerroC(s.processorMode, s.endian, s.ubCode, s.ubAreaChange, true, &c)
                           : CheckOsm_KilnF(s.processorMode, s.endian, s.ubCode, s.ubAreaChange, true, &c);
    if (r != 0) {
        return r;
    }
    // Reached only after a successful check, so an error leaves the change flags pending.
    ClrMdeUbcodeChaneFlg();
    ClrBankmdBankselChaneFlg();
    *warning = c.warning;
    return qmx::kOk;
}

}  // namespace

uint32_t CheckOsmForPmod(uint32_t* warning)
{
    *warning = 0;
    const uint32_t mcuClass = GetFwCtrlData()[fw::kMcuClass];
    if constexpr (qmx::kFirstVersion) {
        return CheckOsmForPmodFirstVersion(mcuClass, warning);
    }
    // Other classes have no check at this point and succeed with a warning of 0.
    if (mcuClass != kMcuClassMram && mcuClass != kMcuClassKilnF) {
        return qmx::kOk;
    }
    const McuModeSettings& s = GetMcuModeSettings();
    OsmChanges c;
    const uint32_t r = mcuClass == kMcuClassMram
                           ? CheckOsm_Q18M(s.processorMode, s.endian, true, &c)
                           : CheckOsm_KilnF(s.processorMode, s.endian, s.ubCode, s.ubAreaChange, true, &c);
    if (r != 0) {
        return r;
    }
    ClrMdeUbcodeChaneFlg();
    ClrBankmdBankselChaneFlg();
    *warning = c.warning;
    // A user-boot code change is not passed on here; these three are the settings BANKSEL_MDE_SET
    // can write.
    if (c.endian || c.bankMode || c.bankSel) {
        return BANKSEL_MDE_SET(c.bankMode, c.bankSel, c.endian);
    }
    return qmx::kOk;
}

uint32_t beforeResetOsm(bool* bootSwap, BeforeResetResult* out)
{
    *out = BeforeResetResult{};
    uint16_t entry = 0;
    if (uint32_t r = GetFentryrRegData(&entry)) {
        return r;
    }
    // With the flash busy the check is skipped and the caller gets an empty result with no error.
    if ((entry & kFlashBusy) != 0) {
        return qmx::kOk;
    }
    const uint32_t mcuClass = GetFwCtrlData()[fw::kMcuClass];
    const McuModeSettings& s = GetMcuModeSettings();
    OsmChanges c;
    // Every class other than KilnF goes through the StelF and FerroC check. The false argument
    // leaves out the user-boot code comparison there and turns on the LVD one.
    const uint32_t checked = mcuClass == kMcuClassKilnF
                                 ? CheckOsm_KilnF(s.processorMode, s.endian, s.ubCode, s.ubAreaChange, false, &c)
                                 : CheckOsm_StelF_FerroC(s.processorMode, s.endian, s.ubCode, s.ubAreaChange, false, &c);
    if (checked != 0) {
        return checked;
    }
    ClrMdeUbcodeChaneFlg();
    ClrBankmdBankselChaneFlg();
    out->warning = c.warning;
    // A user-boot code change alone is already in the flash cache.
    if (!(c.endian || c.bankMode || c.bankSel || c.debug || c.control || c.lvd)) {
        return qmx::kOk;
    }
    out->bankSelChange = c.bankSel;
    if (Dbg(dbg::kClockChange) == 0) {
        // With a boot swap active, the block holding OFS1 is loaded before the system reset, ahead
        // of the swap of the cached data below.
        if (*bootSwap && GetNewCacheMem(fmat::kUser) == 1) {
            if (uint32_t r = LoadFlashRomBlockAt(fmat::kUser, optw::kOfs1)) {
                return r;
            }
        }
        uint8_t status = 0;
        if (uint32_t r = PROT_MCU_SREST(&status)) {
            return r;
        }
        out->systemReset = true;
        // After the system reset the write flags and the cached data are exchanged by the same
        // size so that they stay matched. Clearing bootSwap tells the caller that the swap is
        // already dealt with.
        if (*bootSwap) {
            SwapFlashWriteFlag(GetBootSwapSize());
            SwapFlashRomCacheData(GetBootSwapSize());
            *bootSwap = false;
        }
    }
    if (mcuClass == kMcuClassKilnF) {
        if (uint32_t r = GetFlashCacheRestVect(GetPmodeDataORV())) {
            return r;
        }
    }
    // The flag covers just this write and is taken back before the result is examined, so a failed
    // write cannot leave it set.
    SetSkipMdeMskResetOsmFwrite(1);
    const uint32_t r = WriteFlashExec(0);
    SetSkipMdeMskResetOsmFwrite(0);
    if (r != 0) {
        SetDwnpOpenData(0);
        return r;
    }
    // Set only after a complete write; on an error the caller may still find systemReset true from
    // the step above.
    out->flashWritten = true;
    ClrFlashDataClearFlg();
    return qmx::kOk;
}

uint32_t LeaveDebugContinue()
{
    // The place selects where the debug setting is undone: 1 the flash cache, 2 the extra cache, 3
    // a direct command. The first two change cached data, which the flash write at the end carries
    // to the target; place 3 returns before that write.
    const uint32_t place = GetFwCtrlData()[kSelOfs1Place];
    const QMXENM_ENDIAN order = GetEndianDataORV() == 0 ? 0 : 1;
    uint32_t r = qmx::kOk;
    if (place == 1) {
        r = ClrFlashCacheOfsDbg2Sng(order);
    } else if (place == 2) {
        r = ClrExtraCacheOfsDbg2Sng(order);
    } else if (place == 3) {
        r = OCDMOD_DEBUGCMODE_SET(0);
    }
    if (r != 0) {
        return r;
    }
    // The clock change is marked before the flash write and also for place 3; an error here ends
    // the call with the write not started.
    if (uint32_t e = SetDbgClkChg(1)) {
        return e;
    }
    if (place == 3) {
        return qmx::kOk;
    }
    if (uint32_t e = WriteFlashExec(0)) {
        SetDwnpOpenData(0);
        return e;
    }
    return qmx::kOk;
}

uint32_t RefreshResetVector()
{
    const uint32_t mode = GetPmodeDataORV();
    return GetFwCtrlData()[fw::kDualBank] != 0 ? GetFlashCacheRestVectDual(mode) : GetFlashCacheRestVect(mode);
}

uint32_t ReadTrustedMemory(uint32_t* enabled, uint32_t* info, uint32_t* control)
{
    *enabled = 0;
    *info = 0;
    if ((Caps(0) & kTrustedMemoryCaps) == 0) {
        return qmx::kOk;
    }
    constexpr uint32_t kDefTmControl = 14, kDefTmInfo = 15;
    uint32_t word = 0;
    if (uint32_t r = Read32(GetMcuDefData()[kDefTmControl], &word)) {
        return r;
    }
    if (control != nullptr) {
        *control = word;
    }
    // Bits 24 to 26 must have at most one bit set: 0, 1, 2 and 4 go on, while a word of 0x03000000
    // gives 3 and returns with enabled 0. The control output has been filled by then.
    const uint32_t kind = (word >> 24) & 7;
    if (kind != 0 && kind != 1 && kind != 2 && kind != 4) {
        return qmx::kOk;
    }
    if (GetFwCtrlData()[fw::kDualBank] != 0) {
        const uint32_t second = (word >> 28) & 7;
        // The second field, bits 28 to 30, follows the same rule turned round: two or more set
        // bits mean off.
        const bool secondBankOff = second == 3 || second == 5 || second == 6 || second == 7;
        if (!pmode::IsDualBankMode(GetRmodeDataORV()) || (secondBankOff && (Caps(3) & kSecondBankCaps) == 0)) {
            // The record is edited as a copy, so the two zeroed address cells take effect only
            // through SetKeptMcuRecords. This happens outside dual-bank mode, or when the second
            // bank is off and neither capability bit is set.
            InfoRecord record = GetMcuInfoDataORV();
            SetLe32(record.data(), info::RegCell(info::kRegAddr, 10, 0), 0);
            SetLe32(record.data(), info::RegCell(info::kRegAddr, 11, 0), 0);
            SetKeptMcuRecords(GetMcuAreaDataORV(), record);
        }
    }
    *enabled = 1;
    // If this read fails, enabled is already 1, so the outputs count only when the call returns 0.
    return Read32(GetMcuDefData()[kDefTmInfo], info);
}
