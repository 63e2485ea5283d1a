#include "control/McuReset.h"

#include <cstring>

#include "base/Variant.h"
#include "base/FirstGenRunServices.h"
#include "link/EmuInfo.h"
#include "link/ProtCommon.h"
#include "mcu/BreakTable.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "mcu/McuResult.h"
#include "mcu/RegCache.h"
#include "mcu/RunState.h"
#include "mcu/WorkProgram.h"
#include "control/BreakOps.h"
#include "control/DebugPort.h"
#include "control/McuProt.h"
#include "control/McuSfr.h"
#include "control/OsmCheck.h"
#include "control/RunCtl.h"
#include "memory/WorkProgramWrite.h"
#include "memory/CodeAccess.h"
#include "memory/ExtFlash.h"
#include "memory/FlashCache.h"
#include "memory/MemArea.h"
#include "memory/OptionWords.h"
#include "memory/MemProt.h"
#include "memory/MemWrite.h"
#include "memory/OptionMask.h"
#include "memory/SfrReg.h"
#include "debug/EvReg.h"
#include "debug/EvState.h"
#include "debug/PerfCnt.h"
#include "debug/TrcFpgaReg.h"
#include "debug/TrcRead.h"
#include "debug/TrcSet.h"

using namespace mcu;

namespace {

uint32_t s_ferrOsmFwriteWarning = 0;

constexpr uint32_t kBootLoaderVector = 0x86D8007C;
constexpr uint32_t kResetVector = 0xFFFFFFFC;
constexpr uint32_t kCoverageStopWaitMs = 100;

uint32_t Dbg(uint32_t offset) { return Le32(GetDbgDataORV().data(), offset); }

uint32_t ResetVectorAddress()
{
    if (GetPmodeDataORV() == pmode::kUserBoot) {
        return Le32(GetMcuAreaDataORV().data(), area::kUbEnd) - 3;
    }
    // The first version's MCUs have no boot loader.
    return !qmx::kFirstVersion && (GetFSBLStat() & 3) == 2 ? kBootLoaderVector : kResetVector;
}

[[maybe_unused]] uint32_t ReprogramAfterReset()
{
    if (uint32_t r = SetTrace(1)) {
        return r;
    }
    if (uint32_t r = SetPpcRegData()) {
        return r;
    }
    return SetEvRegDataAll();
}

bool CoverageSelected() { return Dbg(dbg::kExtTrace) == 1; }
bool TraceInRam() { return GetTrcInramMode() != 0; }

// Runs step with the flag that lets the trace set-up rewrite every Durra
// trace register set, and clears the flag again.
template <class Step>
uint32_t RewritingAll(Step&& step)
{
    SetTrcDurraFpgaAllRegFlg(1);
    const uint32_t r = step();
    SetTrcDurraFpgaAllRegFlg(0);
    return r;
}

// Before an MCU reset of the first-generation emulators: the trace circuit
// stops and the coverage circuit's reports are kept for the next read.
[[maybe_unused]] uint32_t BeforeResetFirstVersion()
{
    if (!TraceInRam()) {
        if (uint32_t r = SetTrcFpgaEnable(0)) {
            return r;
        }
    }
    if (CoverageSelected()) {
        COM_WaitMs(kCoverageStopWaitMs);
        return firstgen::CollectCoverageFlags();
    }
    return qmx::kOk;
}

// After an MCU reset of the first-generation emulators: the trace circuit
// restarts and trace, RAM monitor, counters, events and coverage are set up
// again as the reset left them to be.
[[maybe_unused]] uint32_t AfterResetFirstVersion(bool rewriteAll, bool rebuild)
{
    if (!TraceInRam()) {
        if (uint32_t r = SetTrcFpgaEnable(1)) {
            return r;
        }
        if (GetMcuRunState() == 0 && !CoverageSelected()) {
            const auto trace = [] { return SetTrace(1); };
            if (uint32_t r = rewriteAll ? RewritingAll(trace) : trace()) {
                return r;
            }
        }
    }
    if (!rebuild) {
        return qmx::kOk;
    }
    if (uint32_t r = RewritingAll([]() -> uint32_t {
            if (TraceInRam() && !CoverageSelected()) {
                if (uint32_t r = SetTrace(1)) {
                    return r;
                }
            }
            return firstgen::SetRamMonitorAgain();
        })) {
        return r;
    }
    if (uint32_t r = SetPpcRegData()) {
        return r;
    }
    if (uint32_t r = SetEvRegDataAll()) {
        return r;
    }
    if (!CoverageSelected()) {
        return qmx::kOk;
    }
    if (uint32_t r = RewritingAll(firstgen::SetCoverageModeAgain)) {
        return r;
    }
    return firstgen::SetCoverageBlocksAgain();
}

// The option-setting step of a reset, when the debug settings ask for it,
// and the start-up bank toggle that a bank change calls for.
uint32_t OptionSettingStep(bool* bootSwap, BeforeResetResult* osm)
{
    if (Dbg(dbg::kFlashWrite1) == 1) {
        if (uint32_t r = beforeResetOsm(bootSwap, osm)) {
            return r;
        }
    }
    if (GetBankSelChangeFlg() == 1 || osm->bankSelChange) {
        InitCacheDataSetFlg(fmat::kUser);
        const uint32_t bank = GetBankSelDataORV();
        SetBankSelDataORV(bank == 0 ? 1 : bank == 1 ? 0 : bank);
    }
    return qmx::kOk;
}

// After the system reset of the first-generation emulators: the
// option-setting step, an MCU reset where the MCU or that step needs one,
// the debug set-up built again and the work program written again.
[[maybe_unused]] uint32_t AfterSystemResetFirstVersion()
{
    // The reset's own boot swap is already in the flash cache.
    bool bootSwap = false;
    BeforeResetResult osm;
    if (uint32_t r = OptionSettingStep(&bootSwap, &osm)) {
        return r;
    }
    if (firstgen::McuResetAfterSystemReset(GetMcuInfoDataORV()[info::kDebugContinue], GetPmodeDataORV(),
                                           GetFwCtrlData()[fw::kMcuClass], osm.flashWritten)) {
        if (uint32_t r = McuRest()) {
            return r;
        }
        if (uint32_t r = ClrFwRegData(2)) {
            return r;
        }
    }
    if (uint32_t r = SysReSet()) {
        return r;
    }
    if (uint32_t r = WriteSrmWorkProgram()) {
        return r;
    }
    if (osm.warning != 0) {
        s_ferrOsmFwriteWarning = osm.warning;
    }
    return qmx::kOk;
}

}  // namespace

uint32_t GetMcuRestAddr(uint8_t kind, uint32_t* address)
{
    // The first version always reads the vector from memory.
    if constexpr (!qmx::kFirstVersion) {
        if (GetALORV() != 2) {
            QMXORV_REG2_DATA record{};
            if (uint32_t r = ReadXReg2(&record)) {
                return r;
            }
            *address = record.reg[reg::kPc2].value;
            return qmx::kOk;
        }
    }
    const uint32_t at = ResetVectorAddress();
    uint8_t b[4] = {};
    if (kind == 0) {
        uint32_t units = 1;
        QMXENM_MACCESS_SIZE size = 2;
        // Read in the target's order, the unit comes as the target holds it
        // and a big-endian one is swapped into host order; the first version
        // reads in byte order 0, which brings it in host order already.
        const uint8_t order = !qmx::kFirstVersion && GetEndianState() == 1 ? 1 : 0;
        if (uint32_t r = PROT_MCU_DUMP(1, &at, 1, &size, 1, &units, b, order)) {
            return r;
        }
        if (order == 1) {
            ReplaceEndian(b, size, 4);
        }
    } else if (uint32_t r = DO_CDUMP(at, at + 3, b)) {
        return r;
    }
    // Host order, least significant byte first; the code read gives it as its
    // instruction order in either byte order.
    *address = Le32(b, 0);
    return qmx::kOk;
}

uint32_t ClrFwRegData(uint8_t mode)
{
    const uint8_t kind = mode == 1 ? 1 : 0;
    // Without an access level (first version) every such clear starts afresh.
    if ((mode == 0 || mode == 2) && (qmx::kFirstVersion || GetALORV() == 2)) {
        GetRegData_ORV() = QMXORV_REG_DATA{};
        GetARegData_ORV() = QMXORV_AREG_DATA{};
        if constexpr (!qmx::kFirstVersion) {
            GetReg2Data_ORV() = QMXORV_REG2_DATA{};
        }
    }
    InitQmxRegData();
    uint32_t pc = 0;
    if (uint32_t r = GetMcuRestAddr(kind, &pc)) {
        return r;
    }
    RunPcData() = pc;
    return WriteRunRegisters();
}

namespace {

// An older debug-continue MCU that starts from the external bus needs a
// second reset to leave its boot state; a Durra's trace circuit reports
// every reset in a flag that is cleared at once.
[[maybe_unused]] uint32_t AfterResetCommandFirstVersion()
{
    const uint32_t mode = GetRmodeDataORV();
    const bool busStart = mode == 2 || (mode >= 9 && mode <= 11) || GetPmodeInRomDisFlg() == 1;
    if (GetMcuInfoDataORV()[info::kDebugContinue] == 1 && GetPmodeDataORV() != pmode::kUserBoot && busStart) {
        if (uint32_t r = PROT_MCU_REST()) {
            return r;
        }
    }
    return CachedEmulatorType() == emu::kDurra ? ClrFpgaTrctl0_Rstf() : qmx::kOk;
}

}  // namespace

uint32_t McuRest()
{
    if (GetPmodeDataORV() == pmode::kUserBoot && GetFwCtrlData()[15] == 1) {
        if (uint32_t r = PROT_ORVHPON(0, uint8_t(GetPmodeDataORV()), uint8_t(GetRmodeDataORV()))) {
            return r;
        }
        uint8_t result = 0;
        if (uint32_t r = PROT_ORVIDCODE(GetIdCode().data(), &result)) {
            return r;
        }
    } else if (uint32_t r = PROT_MCU_REST()) {
        return r;
    }
    if constexpr (qmx::kFirstVersion) {
        if (uint32_t r = AfterResetCommandFirstVersion()) {
            return r;
        }
    }
    SetReadPmodeInRomDisRegFlg(1);
    return SetPmodeInRomReg2Flg();
}

uint32_t OcdDbgModuleReset() { return PROT_MCU_DBGREST(); }

uint32_t DO_REST()
{
    return RunOperation([]() -> uint32_t {
        const bool reprogram = GetPmodeDataORV() == pmode::kUserBoot && GetFwCtrlData()[16] == 1;
        if constexpr (qmx::kFirstVersion) {
            if (uint32_t r = BeforeResetFirstVersion()) {
                return r;
            }
        }
        bool swap = false;
        if (McuClassWithBootSwap()) {
            uint32_t active = 0;
            if (uint32_t r = ChkBootSwap(&active)) {
                return r;
            }
            swap = active == 1;
        }
        if constexpr (qmx::kFirstVersion) {
            if (uint32_t r = firstgen::EndSingleStepsBeforeRun()) {
                return r;
            }
        }
        BeforeResetResult osm;
        if (uint32_t r = OptionSettingStep(&swap, &osm)) {
            return r;
        }
        if (uint32_t r = McuRest()) {
            return r;
        }
        if (swap) {
            SwapFlashRomCacheData(GetBootSwapSize());
        }
        if (uint32_t r = ClrFwRegData(1)) {
            return r;
        }
        if (uint32_t r = SetEndianState()) {
            return r;
        }
        if constexpr (qmx::kFirstVersion) {
            if (uint32_t r = AfterResetFirstVersion(reprogram, reprogram || osm.systemReset)) {
                return r;
            }
        } else if (reprogram || osm.systemReset) {
            if (uint32_t r = ReprogramAfterReset()) {
                return r;
            }
        }
        if (osm.warning != 0) {
            s_ferrOsmFwriteWarning = osm.warning;
        }
        return qmx::kOk;
    });
}

uint32_t SysReSet()
{
    if (Dbg(dbg::kExtTrace) != 1) {
        if (uint32_t r = SetTrace(1)) {
            return r;
        }
        SetTrcDurraFpgaAllRegFlg(0);
        if (uint32_t r = ClrTrcMemData()) {
            return r;
        }
    }
    if constexpr (qmx::kFirstVersion) {
        if (firstgen::DurraWithRamMonitor()) {
            if (uint32_t r = SetPmodeInRomReg2Flg()) {
                return r;
            }
            if (uint32_t r = firstgen::SetRamMonitorAgain()) {
                return r;
            }
        }
    }
    if (uint32_t r = SetPpcRegData()) {
        return r;
    }
    if (uint32_t r = SetEvRegDataAll()) {
        return r;
    }
    if constexpr (qmx::kFirstVersion) {
        if (CoverageSelected()) {
            for (uint32_t (*step)() : {firstgen::SetCoverageModeAgain, firstgen::SetCoverageBlocksAgain,
                                       firstgen::DO_ClrORVCVD}) {
                if (uint32_t r = step()) {
                    return r;
                }
            }
        }
    }
    return DO_ClrC2EE2C(0);
}

uint32_t DO_SREST()
{
    return RunOperation([]() -> uint32_t {
        uint32_t swapped = 0;
        if constexpr (qmx::kFirstVersion) {
            if (McuClassWithBootSwap()) {
                if (uint32_t r = ChkBootSwap(&swapped)) {
                    return r;
                }
            }
            if (uint32_t r = firstgen::EndSingleStepsBeforeRun()) {
                return r;
            }
        }
        uint8_t status = 0;
        if (uint32_t r = PROT_MCU_SREST(&status)) {
            return r;
        }
        if (swapped == 1) {
            SwapFlashRomCacheData(GetBootSwapSize());
        }
        if (status == 2) {
            return qmx::kErrResetRefused;
        }
        if (status != 1) {
            return qmx::kErrResetFailed;
        }
        if (uint32_t r = SetEndianState()) {
            return r;
        }
        SetReadPmodeInRomDisRegFlg(1);
        if (uint32_t r = SetPmodeInRomReg2Flg()) {
            return r;
        }
        SetMcuRunState(0);
        if (uint32_t r = ClrFwRegData(2)) {
            return r;
        }
        if constexpr (qmx::kFirstVersion) {
            return AfterSystemResetFirstVersion();
        }
        if (uint32_t r = SysReSet()) {
            return r;
        }
        // The reset wiped target RAM, and with it the work program.
        return WriteSrmWorkProgram();
    });
}

void InitQmxIfData_McuClr()
{
    InitQmxIfMcuData_Brk();
    InitQmxIfMcuData_Prog();
    InitQmxIfMcuData_Reg();
    InitQmxIfMcuData_Srm();
    InitQmxIfMcuData_Mem();
    InitQmxIfOrvData_Ev();
    if constexpr (qmx::kFirstVersion) {
        firstgen::InitQmxIfOrvData_Rrm();
        firstgen::InitQmxIfMcuData_Cv();
    }
    InitQmxIfOrvData_Tra();
    InitQmxIfOrvData_Trd();
    InitQmxIfOrvData_Tim();
}

void InitQmxCmdData_McuClr()
{
    InitMcuData_Brk();
    InitQmxCmdMcuData_Prog();
    InitQmxCmdMcuData_Rst();
    InitMcuOrvData_Ev();
    InitQmxCmdOrvData_Tra();
    InitQmxCmdOrvData_Trd();
    InitQmxCmdOrvData_Tim();
    InitQmxCmdMcuData_Runset();
}

uint32_t DO_CLR()
{
    return RunOperation([]() -> uint32_t {
        const bool confirmedHotPlug = IsConfirmedHotPlug();
        if (getHotPlugState() != 1 && GetFwCtrlData()[17] == 1) {
            if (uint32_t r = OcdDbgModuleReset()) {
                return r;
            }
        }
        for (uint32_t (*step)() : {+[] { return ClrEvReg(); }, +[] { return DO_ClrPBAll(); },
                                   +[] { return ClrBrkReg(); }, +[] { return ClrPerfReg(); },
                                   +[] { return ClrSRM(); }, +[] { return DO_ClrC2EE2C(0); }}) {
            if (uint32_t r = step()) {
                return r;
            }
        }
        if constexpr (qmx::kFirstVersion) {
            if (firstgen::DurraWithRamMonitor()) {
                if (uint32_t r = firstgen::ClrRramReg()) {
                    return r;
                }
            }
        }
        if (Dbg(dbg::kExtTrace) != 1) {
            if (uint32_t r = ClrTrcReg()) {
                return r;
            }
        } else if constexpr (qmx::kFirstVersion) {
            if (uint32_t r = firstgen::ClrCvReg()) {
                return r;
            }
        }
        const uint32_t running = GetMcuRunState();
        InitQmxIfData_McuClr();
        InitQmxCmdData_McuClr();
        if (confirmedHotPlug) {
            SetMcuRunState(running);
            if (uint32_t r = SetEndianState()) {
                return r;
            }
            // The registers of a running target cannot be read.
            if (running == 1) {
                GetRegData_ORV() = QMXORV_REG_DATA{};
                if constexpr (!qmx::kFirstVersion) {
                    GetReg2Data_ORV() = QMXORV_REG2_DATA{};
                }
            }
            return qmx::kOk;
        }
        if (uint32_t r = SetPmodeInRomReg2Flg()) {
            return r;
        }
        if (uint32_t r = ClrFwRegData(0)) {
            return r;
        }
        return qmx::kOk;
    });
}

void ClrOsmFwriteWarningFlg() { s_ferrOsmFwriteWarning = 0; }
uint32_t GetOsmFwriteWarningFlg() { return s_ferrOsmFwriteWarning; }
uint32_t WarningChk_OsmFwrite() { return s_ferrOsmFwriteWarning; }

void InitQmxCmdMcuData_Rst()
{
    InitEndianState();
    s_ferrOsmFwriteWarning = 0;
    SetSkipMdeMskResetOsmFwrite(0);
}
