#include "base/QMXVeskaORV2.h"
#include "base/Variant.h"
#include "link/ComCtrl.h"
#include "link/EmuDef.h"
#include "link/EmuInfo.h"
#include "link/ErrorDetail.h"
#include "link/ExportSkeleton.h"
#include "link/ProtCommon.h"
#include "link/Session.h"
#include "link/SysSettings.h"
#include "debug/TrcFpgaReg.h"
#include "mcu/DebugAuth.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "control/FacilityHooks.h"
#include "control/McuReset.h"
#include "control/McuStatus.h"
#include "control/RunCtl.h"
#include "memory/DataFlashRead.h"
#include "memory/Download.h"
#include "memory/ExtFlash.h"
#include "memory/FlashWrite.h"
#include "memory/McuStateSource.h"
#include "memory/MemWait.h"
#include "memory/MemWrite.h"
#include "memory/MramClock.h"
#include "memory/MramWrite.h"
#include "memory/RamDwnp.h"
#include "memory/SfrReg.h"
#include "base/RecorderServices.h"

namespace {

constexpr uint32_t kProgressDone = 1000;

// The start's exchanges: transfer size, firmware level, information.
uint32_t StartExchanges(bool afterBrokenExchange)
{
    if (uint32_t r = DO_INIT(afterBrokenExchange)) {
        return r;
    }
    // The host relies on the information read alone deciding the start:
    // a refused switch to the boot level is not reported, and the
    // emulation-level flag stays cleared whatever the switch answered.
    static_cast<void>(DurraTransLV0());
    const uint32_t info = DO_GetDurraEINF(nullptr);
    if constexpr (qmx::kWithRecorder) {
        if (CachedEmulatorType() == emu::kVeska) {
            recorder::KtwQyn_InitFacilityState();
            recorder::KtwQyn_InitPowerCalib();
        }
        SetRunStateHold(&facility::HeldRunning);
    }
    return info;
}

}  // namespace

extern "C" uint32_t QMXDurraCmd_INIT(QMX_COM_SendBlock sendBlock, QMX_COM_ReceiveBlock receiveBlock,
                                     QMX_COM_ReceiveBlockH receiveBlockH, QMX_COM_ReceivePolling receivePolling,
                                     QMX_COM_SetTimeOut setTimeOut, QMX_COM_Lock lock, QMX_COM_UnLock unlock,
                                     QMX_COM_SetTransferSize setTransferSize, uint32_t* progressCount,
                                     const QMX_OS_VERSION* osVersion, QMX_NotifyCallback notify,
                                     char* progressMessage)
{
    return QmxExport([&]() -> uint32_t {
        SetWinVersion(osVersion != nullptr ? *osVersion : QMX_OS_VERSION{});
        // The Windows build found its folder when it was loaded.
        if constexpr (!qmx::kWindowsBuild) {
            InitCurrentPath();
        }
        SetLevelEML(0);
        SetCOMFuncAddr(sendBlock, receiveBlock, receiveBlockH, receivePolling, setTimeOut, lock, unlock,
                       setTransferSize);
        if constexpr (!qmx::kFirstVersion) {
            if (progressCount != nullptr) {
                *progressCount = kProgressDone;
            }
        }
        SetProgressHooks(progressCount, progressMessage);
        const bool afterBrokenExchange = ComErrorLatched();
        InitComctrlData();
        InitErrorData();
        InitQmxIfData();
        InitQmxIfMcuData_Mcu();
        InitQmxIfMcuData_Mem();
        InitQmxIfData_McuClr();
        if constexpr (!qmx::kFirstVersion) {
            ClrReAuthInfo();
        }
        InitQmxIfMcuData_Dwn();
        InitQmxCmdMcuData_Dwn();
        InitMcuData_Extflash();
        InitMcuData_Flash();
        InitMcuData_MramClock();
        InitMcuData_MemWait();
        DeleteInMramCacheMem();
        DeleteExtramCacheMem();
        InitMcuData_Inram();
        InitMcuData_Extram();
        InitDataFlashReadEnable();
        InitMcuData_Sfr();
        InitQmxCmdData();
        InitQmxCmdMcuData_Mcu();
        InitQmxCmdData_McuClr();
        InitHwOrvFpgaData_Tra();
        SetMcuStateReader(&ReadStatMcuState);
        InitErrorDetailInfo();
        if (uint32_t r = SetCOMTimeOut(GetQmxTimeOut())) {
            return r;
        }
        CallbackFromQmx2Target = notify;
        // A start that fails in communication may leave bytes in the pipe,
        // stale ones it scanned through or its own reply's rest: it stays
        // latched, so that the next start drains the pipe first. Any other
        // start read its replies in step.
        const uint32_t r = StartExchanges(afterBrokenExchange);
        if (CheckComError(r) != 0) {
            LatchComError();
        } else {
            ComInStep();
        }
        return r;
    });
}
