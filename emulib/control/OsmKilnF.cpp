#include <algorithm>

#include "base/QmxResult.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "control/OsmCheck.h"
#include "memory/ExtraCache.h"
#include "memory/OptionMask.h"
#include "memory/OptionWords.h"

using namespace mcu;

namespace {

constexpr uint32_t kTrustedMemoryCaps = 0x00800000;
// Firmware control selector: trusted memory of the second bank supported.
constexpr uint32_t kSelSecondBankTm = 22;
// In the least significant byte of the endian select word: the byte order
// (000 big, 111 little) and the bank mode (000 dual, 111 linear).
constexpr uint8_t kEndianBits = 0x07, kBankModeBits = 0x70;
constexpr uint8_t kLittleBits = 0x07, kLinearBits = 0x70;
// Reset modes below this arrange the flash linearly.
constexpr uint32_t kFirstDualResetMode = 3;

uint8_t EndianBits(QMXENM_ENDIAN order) { return order == 1 ? 0 : kLittleBits; }

// Trusted memory is looked at once per processor-mode setting; the second
// bank counts only where the MCU supports it there.
uint32_t CheckTrustedMemoryOnce()
{
    if ((Le32(GetMcuInfoDataORV().data(), info::kCaps) & kTrustedMemoryCaps) == 0 || GetTMCheckDone() != 0) {
        return qmx::kOk;
    }
    uint32_t enabled = 0, info = 0, control = 0;
    if (uint32_t r = ReadTrustedMemory(&enabled, &info, &control)) {
        return r;
    }
    const uint32_t second = (control >> 28) & 7;
    const bool dual = GetFwCtrlData()[kSelSecondBankTm] == 1 && (second == 0 || second == 1 || second == 2 || second == 4);
    SetTMState(enabled, dual ? 1 : 0, info, 1);
    return qmx::kOk;
}

// Each entry of the flash memory control record is a word the extra area
// must hold; the endian select word's entry follows the requested byte order
// and bank mode. Returns whether the cache had to change.
bool ApplyControlRecord(QMXENM_ENDIAN order, uint32_t endianPos)
{
    std::array<uint8_t, kFmcdSize> record = GetFmcdData();
    const uint32_t count = std::min(Le32(record.data(), 0), fmcd::kMaxEntries);
    const bool dualBankMcu = GetFwCtrlData()[fw::kDualBank] != 0;
    bool changed = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t position = Le32(record.data(), fmcd::kValues + 4 * i);
        uint32_t word = Le32(record.data(), fmcd::kFlags + 4 * i);
        if (position == endianPos) {
            word = (word & ~uint32_t(kEndianBits)) | EndianBits(order);
            if (dualBankMcu) {
                const bool linear = GetRmodeDataORV() < kFirstDualResetMode;
                word = (word & ~uint32_t(kBankModeBits)) | (linear ? kLinearBits : 0);
            }
            SetLe32(record.data(), fmcd::kFlags + 4 * i, word);
        }
        changed = CheckExtraCacheData(order, position, word) == 1 || changed;
    }
    SetFmcdData(record);
    return changed;
}

}  // namespace

uint32_t KilnfWarning(const KilnfFindings& f)
{
    const bool s = f.withBankCheck && f.bankSel;
    uint32_t w = 0;
    if (f.endian && f.bankMode) {
        w = s ? 0x01020022 : osm::kWarnEndianBankMode;
    } else if (f.endian) {
        w = s ? 0x0102001F : osm::kWarnEndian;
    } else if (f.bankMode) {
        w = s ? 0x01020020 : osm::kWarnBankMode;
    } else if (s) {
        w = 0x0102001D;
    }
    if (f.ubCode) {
        w = w == osm::kWarnEndian ? osm::kWarnEndianUbCode : osm::kWarnUbCode;
    }
    if (f.control) {
        if (f.hotPlug) {
            w = osm::kWarnControlHotPlug;
        } else if (w == 0) {
            w = osm::kWarnControl;
        }
    }
    if (f.lvd) {
        w = w == osm::kWarnEndian           ? osm::kWarnEndianLvd
            : w == osm::kWarnBankMode       ? 0x01020021
            : w == osm::kWarnEndianBankMode ? 0x01020023
                                            : osm::kWarnLvd;
    }
    return w;
}

uint32_t CheckOsm_KilnF(uint32_t processorMode, QMXENM_ENDIAN order, const std::array<uint8_t, 16>& ubCode,
                        const std::array<uint8_t, 12>& changeRecord, bool withBankCheck, OsmChanges* out)
{
    *out = OsmChanges{};
    if (uint32_t r = SetExtraCache(order)) {
        return r;
    }
    if (uint32_t r = CheckTrustedMemoryOnce()) {
        return r;
    }
    const bool hotPlug = getHotPlugState() == 1;
    // Outside hot plug the cache takes the requested bits at once, so that
    // the next flash write programs them.
    const bool apply = !hotPlug;
    const uint32_t endianPos = GetExtraLayout().endianPos;
    if (CheckExtraCacheWordBits(order, endianPos, kEndianBits, EndianBits(order), apply) == 1) {
        if (hotPlug) {
            return osm::kErrHotPlugEndian;
        }
        out->endian = true;
    }
    if (GetFwCtrlData()[fw::kDualBank] != 0) {
        const uint8_t bits = GetBankModeDataORV() == pmode::kDual ? 0 : kLinearBits;
        if (CheckExtraCacheWordBits(order, endianPos, kBankModeBits, bits, apply) == 1) {
            if (hotPlug) {
                return osm::kErrHotPlugBankMode;
            }
            out->bankMode = true;
        }
    }
    const uint32_t resetMode = GetRmodeDataORV();
    if (withBankCheck && pmode::IsDualBankMode(resetMode)) {
        // No record places a bank-select word in this family's extra area,
        // so there is no cached start-up bank to compare: a mode that names
        // its bank stores it, one that leaves it to the option memory keeps
        // the stored bank.
        const uint32_t named = StartupBankOf(resetMode, 0);
        if (named == StartupBankOf(resetMode, kLittleBits)) {
            SetBankSelDataORV(named);
        }
    }
    if (withBankCheck) {
        out->control = ApplyControlRecord(order, endianPos);
    }
    const uint8_t debugContinue = GetMcuInfoDataORV()[info::kDebugContinue];
    if (processorMode == pmode::kUserBoot && withBankCheck) {
        uint32_t differs = 0;
        if (uint32_t r = CheckMemUbcode(ubCode, &differs, changeRecord)) {
            return r;
        }
        if (differs == 1) {
            if (hotPlug) {
                return osm::kErrHotPlugUbCode;
            }
            if (uint32_t r = SetFlashCacheUbcode(order, ubCode)) {
                return r;
            }
            out->ubCode = true;
        }
    } else if (processorMode != pmode::kUserBoot && debugContinue == 1 && !hotPlug) {
        out->debug = CheckExtraCacheOfsDbg(order) == 1;
    }
    if (!withBankCheck && GetFwCtrlData()[fw::kLvdRule] != 0) {
        uint32_t differs = 0;
        if (uint32_t r = CheckOfs1LvdDis(&differs, GetExtraCacheOfs1Low(order))) {
            return r;
        }
        if (differs == 1) {
            if (uint32_t r = SetExtraCacheOfsLvd(order)) {
                return r;
            }
            out->lvd = true;
        }
    }
    out->warning = KilnfWarning({out->endian, out->bankMode, out->bankSel, withBankCheck, out->ubCode, out->control,
                                 hotPlug, out->lvd});
    return qmx::kOk;
}
