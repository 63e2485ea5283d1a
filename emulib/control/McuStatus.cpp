/*
 * Reads the target's status, switches its power and applies a processor-mode setting. GetStatData
 * is the one status read; it also keeps the ROM-state flags that the power-off path consults. A
 * mode setting is stored at once but reaches the target only when the ID code result state is 1,
 * which DO_ORVHPON sets for kMarkConnected and clears on power off. From there the order is option
 * check, reset, register refresh, reset vector, status read and trusted memory, each step stopping
 * the rest on an error.
 */
#include "control/McuStatus.h"

#include <cstring>

#include "base/Variant.h"
#include "link/EmuInfo.h"
#include "link/ProtCommon.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "mcu/McuResult.h"
#include "mcu/RunState.h"
#include "control/McuReset.h"
#include "control/OsmCheck.h"
#include "control/RunCtl.h"
#include "memory/Download.h"
#include "memory/EndianState.h"
#include "memory/FlashCache.h"
#include "memory/FlashEnv.h"
#include "memory/SfrReg.h"
#include "debug/TrcSet.h"
#include "debug/TrcRead.h"

using namespace mcu;

namespace {

bool HasProgramFlash() { return Le32(GetMcuAreaDataORV().data(), area::kPfCount) != 0; }
uint8_t DebugContinue() { return GetMcuInfoDataORV()[info::kDebugContinue]; }

// The endian fills the first four bytes of the register part as one word; memcpy moves it without
// asking for alignment of the byte array.
void SetSfrEndian(StatusParts* parts, uint32_t endian) { std::memcpy(parts->sfr, &endian, 4); }
uint32_t SfrEndian(const StatusParts& parts)
{
    uint32_t v;
    std::memcpy(&v, parts.sfr, 4);
    return v;
}

}  // namespace

uint32_t GetStatData(uint32_t mask, StatusParts* parts)
{
    if (uint32_t r = PROT_MCU_GetORVSTAT(mask, parts)) {
        return r;
    }
    SetFSBLStat(parts->bootStatus);
    if ((mask & statpart::kSfr) != 0) {
        // Bit 0 set also turns bit 1 on, so 1 is reported as 3, while 2 passes unchanged and still
        // means bit 0 clear. Both 0 and 2 set the ROM-disabled flag.
        uint8_t& rom = parts->sfr[statpart::kSfrRom];
        if ((rom & 1) != 0) {
            rom |= 2;
        }
        SetPmodeInRomDisFlg((rom & 1) == 0 ? 1 : 0);
        if (GetMcuRunState() == 0) {
            SetReadPmodeInRomDisRegFlg(0);
        }
    }
    return qmx::kOk;
}

uint32_t ReadStatMcuState(uint32_t* state)
{
    // With mask 0 the register bookkeeping is skipped, but the boot status is still recorded.
    StatusParts parts;
    if (uint32_t r = GetStatData(0, &parts)) {
        return r;
    }
    *state = parts.mcuState;
    return qmx::kOk;
}

uint32_t DO_GetORVSTAT(uint32_t mask, StatusParts* parts)
{
    return RunOperation([&]() -> uint32_t {
        if (uint32_t r = GetStatData(mask, parts)) {
            return r;
        }
        const uint32_t kind = GetFwCtrlData()[0];
        if ((mask & statpart::kSfr) != 0 && kind >= 1 && kind <= 3) {
            McuModeSettings mode = GetMcuModeSettings();
            // Without program flash, after a confirmed hot plug, or at an access level other than
            // 2, the stored setting replaces the endian read. A ROM byte of exactly 2 yields the
            // endianReg kept earlier. In the remaining case the value read stands and is kept as
            // endianReg for that purpose.
            if (!HasProgramFlash() || IsConfirmedHotPlug()) {
                SetSfrEndian(parts, mode.endian);
            } else if (parts->sfr[statpart::kSfrRom] == 2) {
                SetSfrEndian(parts, mode.endianReg);
            } else if (GetALORV() != 2) {
                SetSfrEndian(parts, mode.endian);
            } else {
                mode.endianReg = SfrEndian(*parts);
                SetMcuModeSettings(mode);
            }
            if (kind == 1 && !HasProgramFlash()) {
                parts->sfr[4] = GetPmodeDataORV() == pmode::kSingleChip ? 1 : 0;
            }
        }
        // The stop check needs both parts, since it changes the emulator part of an answer that
        // also carries the registers.
        if ((mask & statpart::kEml) != 0 && (mask & statpart::kSfr) != 0) {
            int32_t stopped = 0;
            if (uint32_t r = StopDurraTrc(parts->eml, &stopped)) {
                return r;
            }
            if (stopped == 1) {
                parts->eml[4] = 0;
            }
        }
        // Cleared whatever the mask was, so callers get 0 here after every successful read.
        parts->eml[5] = 0;
        return qmx::kOk;
    });
}

uint32_t DO_ORVHPON(uint32_t mode)
{
    // Marks the connection in the host's state alone; no command goes to the target.
    if (mode == hpon::kMarkConnected) {
        setFirstConnectInfo(1);
        setIdCodeResultState(1);
        return qmx::kOk;
    }
    return RunOperation([&]() -> uint32_t {
        const bool powerOff = mode >= hpon::kOffFirst && mode <= hpon::kOffLast;
        uint32_t undo = qmx::kOk;
        // Debug continue is undone while the target still has power and the caches still exist. A
        // failure is held in undo so that the clean-up and the power command below still run.
        if (powerOff && DebugContinue() == 1) {
            undo = SetPmodeInRomReg2Flg();
            if (undo == 0 && GetPmodeInRomDisFlg() == 1) {
                undo = McuRest();
            }
            if (undo == 0) {
                SetHponOffInfo(1);
                undo = LeaveDebugContinue();
                SetHponOffInfo(0);
            }
        }
        // Cached memory belongs to the session that ends here, so it is dropped before the power
        // command, even if that command then fails.
        if (powerOff) {
            setFirstConnectInfo(0);
            setIdCodeResultState(0);
            DeleteFlashRomCacheMem();
            DeleteWtrLoadMem(0);
            DeleteEscWorkRamCacheMem();
            DeleteTrcDataInram();
            SetMcuRunState(0);
        }
        const uint8_t processorMode = GetFwCtrlData()[1] == 1 ? 0 : uint8_t(GetPmodeDataORV());
        if (uint32_t r = PROT_ORVHPON(uint8_t(mode), processorMode, uint8_t(GetRmodeDataORV()))) {
            return r;
        }
        // An error of the power command wins; otherwise the caller learns here that leaving debug
        // continue failed.
        return undo;
    });
}

uint32_t DO_DurraSetHotPlug()
{
    return RunOperation([] { return PROT_DurraSetHotPlug(); });
}

uint32_t DO_SetORVPMOD(uint32_t processorMode, uint32_t resetMode, uint32_t endian, const uint8_t* ubCode,
                       const uint8_t* ubAreaChange)
{
    return RunOperation([&]() -> uint32_t {
        // Trusted memory state is zeroed first, so an early return below leaves zeros and not the
        // values of the previous mode.
        SetTMState(0, 0, 0, 0);
        McuModeSettings mode = GetMcuModeSettings();
        mode.processorMode = processorMode;
        mode.resetMode = resetMode;
        mode.endian = endian;
        // A null pointer keeps the code already stored; the same holds for the area change record.
        if (ubCode != nullptr) {
            std::memcpy(mode.ubCode.data(), ubCode, mode.ubCode.size());
        }
        if (ubAreaChange != nullptr) {
            std::memcpy(mode.ubAreaChange.data(), ubAreaChange, mode.ubAreaChange.size());
        }
        mode.bankMode = pmode::IsDualBankMode(resetMode) ? pmode::kDual : pmode::kLinear;
        SetMcuModeSettings(mode);
        if (getIdCodeResultState() != 1) {
            // Applied when the connection is made.
            SetPmodInfo(1);
            return qmx::kOk;
        }
        // The register endian follows the setting only once connected; before that the stored
        // value stays as it was.
        mode.endianReg = endian;
        SetMcuModeSettings(mode);
        uint32_t warning = 0;
        if (HasProgramFlash() && GetFwCtrlData()[3] == 1) {
            if (resetMode == 2 && getHotPlugState() == 1 && DebugContinue() == 0) {
                return qmx::kOk;
            }
            // The option check comes before the reset because it may write option settings. Its
            // warning is not an error: the remaining steps run and it becomes the return value at
            // the end.
            if (uint32_t r = CheckOsmForPmod(&warning)) {
                return r;
            }
            // A hot-plugged target is not reset, so its running program is left alone and only the
            // reset vector is refreshed.
            if (getHotPlugState() != 1) {
                if (uint32_t r = McuRest()) {
                    return r;
                }
                if (uint32_t r = ClrFwRegData(3)) {
                    return r;
                }
                // User boot is confirmed from the target after the reset: a bit of 0 ends in
                // kErrUserBootMode. Under debug continue that test is replaced by the protect
                // setting.
                if (processorMode == pmode::kUserBoot && DebugContinue() == 0) {
                    uint32_t bit = 0;
                    if (uint32_t r = GetMcuUsrBootMode(&bit)) {
                        return r;
                    }
                    if (bit == 0) {
                        return qmx::kErrUserBootMode;
                    }
                } else if (processorMode == pmode::kUserBoot && DebugContinue() == 1) {
                    if (uint32_t r = SetMcuPrcrProtect(0)) {
                        return r;
                    }
                }
            }
            if (uint32_t r = RefreshResetVector()) {
                return r;
            }
        }
        StatusParts parts;
        if (uint32_t r = GetStatData(statpart::kSfr, &parts)) {
            return r;
        }
        // The MCU classes with a boot swap learn the size of its regions,
        // which every reader of the swapped option words takes off.
        if (McuClassWithBootSwap()) {
            if (uint32_t r = ChkBootSwapSizeInfo()) {
                return r;
            }
        }
        uint32_t enabled = 0, info = 0;
        if (uint32_t r = ReadTrustedMemory(&enabled, &info)) {
            return r;
        }
        SetTMState(enabled, 0, info, 1);
        return warning;
    });
}
