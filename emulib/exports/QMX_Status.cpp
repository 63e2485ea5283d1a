/*
 * Serves the host's calls for target status, hot plug and processor mode. Status is gathered into
 * a local StatusParts and copied out part by part, each copy bounded by the size the host states.
 * The hot-plug calls share a state and a start flag: switching the mode clears both, and later
 * successes set them again. A mode change is checked against the run state and hot plug before it
 * is sent, while the mode getter answers from the stored settings. Several further entry points
 * just report success.
 */
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#include "base/QMXVeskaORV2.h"
#include "base/Variant.h"
#include "base/WarningLatch.h"
#include "link/EmuInfo.h"
#include "link/ExportSkeleton.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "mcu/McuResult.h"
#include "mcu/RunState.h"
#include "control/McuReset.h"
#include "control/McuStatus.h"
#include "control/RunCtl.h"

namespace {

// The first version's hosts pass the state pointer and the four parts up to
// the emulator part only: no single-wire debug part, wait state or boot status.
constexpr uint32_t kStatSize = qmx::kFirstVersion ? offsetof(QMXORV_STAT_DATA, swdSize) : sizeof(QMXORV_STAT_DATA);
// Highest mask accepted: four part bits in the first version, five otherwise, so 0x20 and above
// are refused.
constexpr uint32_t kLastPartMask = qmx::kFirstVersion ? 0x0F : 0x1F;

// Every sub-record size must be at least its minimum, also that of a part
// the host passes no buffer for; a null pointer only skips the copy. The
// first version's record has no single-wire debug part.
uint32_t PartSizes(const QMXORV_STAT_DATA& record, bool& larger)
{
    // Only a size of exactly 20 gets the lower minimum, and only off the Veska kinds. A size of 22
    // is measured against 24 and refused, and 20 does not count as larger.
    const bool shortEml = record.emlSize == 20 && !emu::IsVeskaKind(CachedEmulatorType());
    const std::pair<uint32_t, uint32_t> parts[] = {{record.sfrSize, 15},
                                                   {record.jtagSize, 24},
                                                   {record.wispSize, 32},
                                                   {record.emlSize, shortEml ? 20u : 24u},
                                                   {qmx::kFirstVersion ? 24 : record.swdSize, 24}};
    for (const auto& [given, minimum] : parts) {
        if (given < minimum) {
            return qmx::kErrArgument;
        }
        // Or-ed in, so that a larger outer record, noted by the caller beforehand, is not
        // forgotten.
        larger = larger || given > minimum;
    }
    return qmx::kOk;
}

// Copies the smaller of the two sizes. A host that gives 20 bytes for a 24-byte part gets the
// first 20, and one that gives 40 keeps its last 16 bytes unchanged.
void CopyPart(void* to, uint32_t given, const void* from, uint32_t size)
{
    if (to != nullptr) {
        std::memcpy(to, from, std::min(given, size));
    }
}

}  // namespace

extern "C" uint32_t QMXORVCmd_GetSTAT(uint32_t mask, uint32_t size, QMXORV_STAT_DATA* record)
{
    bool larger = false;
    return QmxExportSized(larger, [&]() -> uint32_t {
        // The outer size is checked before PartSizes reads any size field out of the record.
        if (record == nullptr || size < kStatSize) {
            return qmx::kErrArgument;
        }
        larger = size > kStatSize;
        if (uint32_t r = PartSizes(*record, larger)) {
            return r;
        }
        // At most one of the three debug parts may be asked for at once: kJtag together with kWisp
        // gives a popcount of 2 and is refused.
        if (mask > kLastPartMask || std::popcount(mask & (statpart::kJtag | statpart::kWisp | statpart::kSwd)) > 1) {
            return qmx::kErrArgument;
        }
        // Read into a local first, so a failed read leaves the host's buffers untouched. The
        // copies below go by the host's pointers and not by the mask.
        StatusParts parts;
        if (uint32_t r = DO_GetORVSTAT(mask, &parts)) {
            return r;
        }
        if (record->mcuState != nullptr) {
            *record->mcuState = parts.mcuState;
        }
        CopyPart(record->sfr, record->sfrSize, parts.sfr, sizeof(parts.sfr));
        CopyPart(record->jtag, record->jtagSize, parts.jtag, sizeof(parts.jtag));
        CopyPart(record->wisp, record->wispSize, parts.wisp, sizeof(parts.wisp));
        CopyPart(record->eml, record->emlSize, parts.eml, sizeof(parts.eml));
        if constexpr (!qmx::kFirstVersion) {
            CopyPart(record->swd, record->swdSize, parts.swd, sizeof(parts.swd));
            record->waitState = parts.waitState;
            record->bootStatus = parts.bootStatus;
        }
        return qmx::kOk;
    });
}

extern "C" uint32_t QMXORVCmd_HPON(uint32_t mode)
{
    return QmxExport([&]() -> uint32_t {
        // Both flags drop before the mode is even checked, so a refused or failed call leaves hot
        // plug off.
        setHotPlugState(0);
        setHotPlgStartFlg(0);
        if (mode > hpon::kOffLast && mode != hpon::kMarkConnected) {
            SetPmodInfo(0);
            return qmx::kErrArgument;
        }
        // On failure the result of DurraTransLV0 is dropped, and the host sees the error that
        // started the cleanup.
        if (uint32_t r = DO_ORVHPON(mode)) {
            DurraTransLV0();
            SetPmodInfo(0);
            return r;
        }
        if (mode == hpon::kHotPlug) {
            setHotPlugState(1);
        }
        // For the off modes the return to level 0 is part of the job, so its result is the call's
        // result.
        if (mode >= hpon::kOffFirst && mode <= hpon::kOffLast) {
            const uint32_t boot = DurraTransLV0();
            SetPmodInfo(0);
            return boot;
        }
        return qmx::kOk;
    });
}

extern "C" uint32_t QMXDurraCmd_SetHotPlug()
{
    return QmxExport([]() -> uint32_t {
        if (uint32_t r = DO_DurraSetHotPlug()) {
            return r;
        }
        // Raised only after the emulator accepted the command; the next QMXORVCmd_HPON call lowers
        // it again.
        setHotPlgStartFlg(1);
        return qmx::kOk;
    });
}

// The first version stores and sends the ID code, and takes the flash
// memory control record from the host.
#ifndef QMX_FIRST_VERSION
extern "C" uint32_t QMXORVCmd_IDCODE(const uint8_t*)
{
    // The code passed in is not read; the call clears the warning and succeeds.
    ClrBFWWarning();
    return qmx::kOk;
}
#endif

extern "C" uint32_t QMXORVCmd_SetPMOD(uint32_t processorMode, uint32_t resetMode, uint32_t endian,
                                      const uint8_t* ubCode, const uint8_t* ubAreaChange)
{
    return QmxExport([&]() -> uint32_t {
        // A running target blocks the change unless it was joined by a confirmed hot plug.
        if (GetMcuRunState() == 1 && !IsConfirmedHotPlug()) {
            return qmx::kErrRunning;
        }
        if ((processorMode != pmode::kSingleChip && processorMode != pmode::kUserBoot) ||
            resetMode > pmode::kMaxResetMode || endian > 1) {
            return qmx::kErrArgument;
        }
        // An error here ends the call before any mode is sent.
        if (getIdCodeResultState() == 1) {
            if (uint32_t r = SetPmodeInRomReg2Flg()) {
                return r;
            }
        }
        const uint32_t r = DO_SetORVPMOD(processorMode, resetMode, endian, ubCode, ubAreaChange);
        // For kinds 1 and 2 the endian state is set whatever DO_SetORVPMOD returned. An error from
        // that step is reported in place of r; otherwise r stands.
        const uint32_t kind = GetFwCtrlData()[0];
        if (kind == 1 || kind == 2) {
            if (uint32_t e = SetEndianState()) {
                return e;
            }
        }
        return r;
    });
}

// Each pointer is optional, and a null one just skips its value. No lengths are passed, so the two
// byte buffers must hold the full stored arrays.
extern "C" uint32_t QMXORVCmd_GetPMOD(uint32_t* processorMode, uint32_t* resetMode, uint32_t* endian,
                                      uint8_t* ubCode, uint8_t* ubAreaChange)
{
    const McuModeSettings& mode = GetMcuModeSettings();
    if (processorMode != nullptr) {
        *processorMode = mode.processorMode;
    }
    if (resetMode != nullptr) {
        *resetMode = mode.resetMode;
    }
    if (endian != nullptr) {
        *endian = mode.endian;
    }
    if (ubCode != nullptr) {
        std::memcpy(ubCode, mode.ubCode.data(), mode.ubCode.size());
    }
    if (ubAreaChange != nullptr) {
        std::memcpy(ubAreaChange, mode.ubAreaChange.data(), mode.ubAreaChange.size());
    }
    return qmx::kOk;
}

// These calls take no arguments, change nothing and report success.
extern "C" uint32_t QMXORVCmd_SetMSTSM() { return qmx::kOk; }
extern "C" uint32_t QMXORVCmd_GetMSTSM() { return qmx::kOk; }
extern "C" uint32_t QMXMCUCmd_SetMCUD() { return qmx::kOk; }
extern "C" uint32_t QMXMCUCmd_GetMCUD() { return qmx::kOk; }
#ifndef QMX_FIRST_VERSION
extern "C" QMX_EXPORT uint32_t QMXORVCmd_SetFMCD() { return qmx::kOk; }
#endif

extern "C" uint32_t QMXORVCmd_GetFMCD(uint8_t* record)
{
    if (record == nullptr) {
        return qmx::kErrArgument;
    }
    // No size is passed, so the host's buffer must hold kFmcdSize bytes.
    std::memcpy(record, GetFmcdData().data(), kFmcdSize);
    return qmx::kOk;
}
