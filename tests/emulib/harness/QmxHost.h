#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <stdexcept>
#include <string>
#include <vector>

#include "base/QMXVeskaORV2.h"
#include "base/Variant.h"
#include "link/QMXDownloadCmd.h"
#include "link/QMXEmuCmd.h"
#include "memory/QMXExtFlashCmd.h"
#include "memory/QMXMemoryCmd.h"
#include "link/QMXCoverageCmd.h"
#include "mcu/QMXDebugPortCmd.h"
#include "sim/emu/EmuSim.h"

// Whether the library under test is the first version: the first-version
// tests know it from their layers, the DLL suites from the DLL they load.
#ifdef QMX_FIRST_VERSION_DLL
inline constexpr bool kFirstVersionLibrary = QMX_FIRST_VERSION_DLL;
#else
inline constexpr bool kFirstVersionLibrary = qmx::kFirstVersion;
#endif

// A debugger host: loads the built emulator library by file name, binds its
// exports by name and hands it the simulator's transport callbacks. The
// Windows libraries export functions only: their data objects stay unbound.
// The first version has no debug authentication and no second register set:
// those exports stay unbound there.
class QmxHost {
public:
    explicit QmxHost(const std::string& path) : handle_(Open(path))
    {
        if (handle_ == nullptr) {
            throw std::runtime_error("cannot load " + path);
        }
        Bind(INIT, "QMXDurraCmd_INIT");
        Bind(GetEINF, "QMXDurraCmd_GetEINF");
        Bind(SetUSBTS, "QMXCmd_SetUSBTS");
        Bind(GetUSBTS, "QMXCmd_GetUSBTS");
        Bind(SetTMOUT, "QMXCmd_SetTMOUT");
        Bind(GetTMOUT, "QMXCmd_GetTMOUT");
        Bind(TRANS_YWJ, "QMXDurraCmd_TRANS_YWJ");
        Bind(TRANS_EML, "QMXDurraCmd_TRANS_EML");
        Bind(TRANS_LV0, "QMXDurraCmd_TRANS_LV0");
        Bind(SUMCHECK, "QMXDurraCmd_SUMCHECK");
        Bind(EXTPWR, "QMXDurraCmd_EXTPWR");
        Bind(SetCPUD, "QMXCmd_SetCPUD");
        Bind(GetErrorDetail, "QMXCmd_GetErrorDetail");
        Bind(SetMCU, "QMXORVCmd_SetMCU");
        Bind(GetMCU, "QMXORVCmd_GetMCU");
        Bind(SetDBG, "QMXORVCmd_SetDBG");
        Bind(GetDBG, "QMXORVCmd_GetDBG");
        Bind(DUMP, "QMXMCUCmd_DUMP");
        Bind(WRITE, "QMXMCUCmd_WRITE");
        Bind(FILL, "QMXMCUCmd_FILL");
        Bind(GO, "QMXMCUCmd_GO");
        Bind(GB, "QMXMCUCmd_GB");
        Bind(RSTG, "QMXMCUCmd_RSTG");
        Bind(GPB, "QMXMCUCmd_GPB");
        Bind(GPBA, "QMXMCUCmd_GPBA");
        Bind(STEP, "QMXMCUCmd_STEP");
        Bind(STEPOVER, "QMXMCUCmd_STEPOVER");
        Bind(STOP, "QMXMCUCmd_STOP");
        Bind(GetPROG, "QMXORVCmd_GetPROG");
        Bind(GetBRKF, "QMXORVCmd_GetBRKF");
        Bind(SetPB, "QMXMCUCmd_SetPB");
        Bind(GetPB, "QMXMCUCmd_GetPB");
        Bind(ClrPB, "QMXMCUCmd_ClrPB");
        Bind(SetBM, "QMXMCUCmd_SetBM");
        Bind(GetBM, "QMXMCUCmd_GetBM");
        Bind(SetREGBANK, "QMXORVCmd_SetREGBANK");
        Bind(GetAREG, "QMXORVCmd_GetAREG");
        Bind(GetSTAT, "QMXORVCmd_GetSTAT");
        Bind(HPON, "QMXORVCmd_HPON");
        Bind(SetPMOD, "QMXORVCmd_SetPMOD");
        Bind(GetPMOD, "QMXORVCmd_GetPMOD");
        Bind(REST, "QMXMCUCmd_REST");
        Bind(SREST, "QMXMCUCmd_SREST");
        Bind(CLR, "QMXMCUCmd_CLR");
        if constexpr (!kFirstVersionLibrary) {
            Bind(AuthKey, "QMXORVCmd_AuthKey");
            Bind(SetXREG2, "QMXORVCmd_SetXREG2");
            Bind(GetXREG2, "QMXORVCmd_GetXREG2");
        }
        Bind(DWNP_OPEN, "QMXMCUCmd_DWNP_OPEN");
        Bind(DWNP_CLOSE, "QMXDurraCmd_DWNP_CLOSE");
        Bind(SetEXTF, "QMXCmd_SetEXTF");
        BindData(extfInfo, "e_ExtfInfo");
        BindData(scriptArgc, "Argc");
        BindData(scriptArgv, "Argv");
        Bind(MONP_OPEN, "QMXDurraCmd_MONP_OPEN");
        Bind(MONP_SEND, "QMXDurraCmd_MONP_SEND");
        Bind(MONP_CLOSE, "QMXDurraCmd_MONP_CLOSE");
        Bind(MONPYWJ_OPEN, "QMXDurraCmd_MONPYWJ_OPEN");
        Bind(MONPYWJ_SEND, "QMXDurraCmd_MONPYWJ_SEND");
        Bind(MONPYWJ_CLOSE, "QMXDurraCmd_MONPYWJ_CLOSE");
        Bind(DCNF_OPEN, "QMXDurraCmd_DCNF_OPEN");
        Bind(DCNF_SEND, "QMXDurraCmd_DCNF_SEND");
        Bind(DCNF_CLOSE, "QMXDurraCmd_DCNF_CLOSE");
        Bind(BfwEmlUpdate, "QMXVeskaCmd_BfwEmlUpdate");
        BindData(notifyCallback, "CallbackFromQmx2Target");
        BindData(errorDetail, "s_ErrorDetailInfo");
        Bind(SetXREG, "QMXORVCmd_SetXREG");
        Bind(GetXREG, "QMXORVCmd_GetXREG");
        Bind(SetAREG, "QMXORVCmd_SetAREG");
        Bind(GetREGBANK, "QMXORVCmd_GetREGBANK");
        Bind(INSTCODE, "QMXORVCmd_INSTCODE");
        Bind(CDUMP, "QMXMCUCmd_CDUMP");
        Bind(CWRITE, "QMXMCUCmd_CWRITE");
        Bind(SetHotPlug, "QMXDurraCmd_SetHotPlug");
        Bind(GetFMCD, "QMXORVCmd_GetFMCD");
        Bind(SetFMCD, "QMXORVCmd_SetFMCD");
        Bind(SetMSTSM, "QMXORVCmd_SetMSTSM");
        Bind(GetMSTSM, "QMXORVCmd_GetMSTSM");
        Bind(SetMCUD, "QMXMCUCmd_SetMCUD");
        Bind(GetMCUD, "QMXMCUCmd_GetMCUD");
        Bind(SetSSST, "QMXMCUCmd_SetSSST");
        Bind(SetSSEN, "QMXMCUCmd_SetSSEN");
        Bind(IDCODE, "QMXORVCmd_IDCODE");
        Bind(MOVE, "QMXMCUCmd_MOVE");
        Bind(MCMP, "QMXMCUCmd_MCMP");
        Bind(MSER, "QMXMCUCmd_MSER");
        Bind(WTRLOAD, "QMXORVCmd_WTRLOAD");
        Bind(SetFOVR, "QMXORVCmd_SetFOVR");
        Bind(SetFCLR, "QMXCmd_SetFCLR");
        Bind(GetFCLR, "QMXCmd_GetFCLR");
        Bind(DurraBfwEmlUpdate, "QMXDurraCmd_BfwEmlUpdate");
        BindData(userRomCache, "g_UserRomCacheTop");
        BindData(dataRomCache, "g_DataRomCacheTop");
        BindData(userBootRomCache, "g_UserBootRomCacheTop");
        BindData(extRamDownloads, "ExtramDwnpTop");
        BindData(mramDownloads, "MramDwnpTop");
        BindData(instTable, "tblORV_INST_CMD");
        // Emulator memory, measurement, select ID, combined download, Veska power and facilities, serial port.
        Bind(CPUR, "QMXDurraCmd_CPUR");
        Bind(CPUW, "QMXDurraCmd_CPUW");
        Bind(CPUF, "QMXDurraCmd_CPUF");
        Bind(CPURF, "QMXDurraCmd_CPURF");
        Bind(SetEMLMECLK, "QMXDurraCmd_SetEMLMECLK");
        Bind(GetEMLMECLK, "QMXDurraCmd_GetEMLMECLK");
        Bind(GetEMLMED, "QMXDurraCmd_GetEMLMED");
        Bind(ClrEMLMED, "QMXDurraCmd_ClrEMLMED");
        Bind(GetD0FIFO, "QMXDurraCmd_GetD0FIFO");
        Bind(SetSELID, "QMXDurraCmd_SetSELID");
        Bind(GetSELID, "QMXDurraCmd_GetSELID");
        Bind(MONPALL_OPEN, "QMXDurraCmd_MONPALL_OPEN");
        Bind(MONPALL_SEND, "QMXDurraCmd_MONPALL_SEND");
        Bind(MONPALL_CLOSE, "QMXDurraCmd_MONPALL_CLOSE");
        Bind(EXTPWR2, "QMXVeskaCmd_EXTPWR2");
        Bind(SetQynConf, "QMXVeskaCmd_SetQynConf");
        Bind(SetMonitorPointAddr, "QMXVeskaCmd_SetMonitorPointAddr");
        Bind(MONPCOM_OPEN, "QMXVeskaCmd_MONPCOM_OPEN");
        Bind(MONPCOM_SEND, "QMXVeskaCmd_MONPCOM_SEND");
        Bind(MONPCOM_CLOSE, "QMXVeskaCmd_MONPCOM_CLOSE");
        Bind(SetACTLED, "QMXVeskaCmd_SetACTLED");
        Bind(SetSCIBR, "QMXDurraCmd_SetSCIBR");
        Bind(GetSCIBR, "QMXDurraCmd_GetSCIBR");
        Bind(SetSCICTRL, "QMXDurraCmd_SetSCICTRL");
        Bind(GetSCICTRL, "QMXDurraCmd_GetSCICTRL");
        for (const char* name : kExternalPortExports) {
            externalPort.push_back(nullptr);
            Bind(externalPort.back(), name);
        }
        // JTAG, scans, debug data channel, work programs, coverage.
        Bind(SetJTAGCLK, "QMXDurraCmd_SetJTAGCLK");
        Bind(GetJTAGCLK, "QMXDurraCmd_GetJTAGCLK");
        Bind(IR, "QMXORVCmd_IR");
        Bind(DR, "QMXORVCmd_DR");
        Bind(GetDR, "QMXORVCmd_GetDR");
        Bind(SEMC, "QMXORVCmd_SEMC");
        Bind(MAST, "QMXORVCmd_MAST");
        Bind(GEMD, "QMXORVCmd_GEMD");
        Bind(SEMP, "QMXORVCmd_SEMP");
        Bind(SetSAR, "QMXORVCmd_SetSAR");
        Bind(GetSAR, "QMXORVCmd_GetSAR");
        Bind(FBER, "QMXORVCmd_FBER");
        Bind(FCCLR, "QMXORVCmd_FCCLR");
        Bind(GetC2E, "QMXORVCmd_GetC2E");
        Bind(SetE2C, "QMXORVCmd_SetE2C");
        Bind(ClrC2EE2C, "QMXORVCmd_ClrC2EE2C");
        Bind(SetSRM, "QMXMCUCmd_SetSRM");
        Bind(GetSRM, "QMXMCUCmd_GetSRM");
        Bind(SetCVM, "QMXORVCmd_SetCVM");
        Bind(GetCVM, "QMXORVCmd_GetCVM");
        Bind(SetCVB, "QMXORVCmd_SetCVB");
        Bind(GetCVB, "QMXORVCmd_GetCVB");
        Bind(GetCVD0, "QMXORVCmd_GetCVD0");
        Bind(ClrCVD, "QMXORVCmd_ClrCVD");
        Bind(SetRRMB, "QMXDurraCmd_SetRRMB");
        Bind(GetRRMB, "QMXDurraCmd_GetRRMB");
        Bind(SetRRMI, "QMXDurraCmd_SetRRMI");
        Bind(GetRRMD, "QMXDurraCmd_GetRRMD");
        Bind(ClrRRML, "QMXDurraCmd_ClrRRML");
    }
    ~QmxHost() { Close(handle_); }
    QmxHost(const QmxHost&) = delete;
    QmxHost& operator=(const QmxHost&) = delete;

    // Session start with the simulator behind all eight callbacks.
    uint32_t Init(emusim::EmuSim& sim, QMX_NotifyCallback notify = nullptr)
    {
        sim.Attach();
        using S = emusim::EmuSim;
        return INIT(S::SendBlock, S::ReceiveBlock, S::ReceiveBlockH, S::ReceivePolling, S::SetTimeOut, S::Lock,
                    S::UnLock, S::SetTransferSize, &progressCount, &osVersion, notify, progressMessage);
    }

    // Completes the connection the way a debugger does after powering the
    // target on: an authentication at the level that needs no challenge,
    // which grants the access level the on-chip-debug registers are mapped by;
    // in the first version the ID code.
    uint32_t Connect()
    {
        const uint8_t key[16] = {};
        if constexpr (kFirstVersionLibrary) {
            return IDCODE(key);
        }
        uint8_t granted = 0;
        return AuthKey(0, key, &granted);
    }

    decltype(&QMXDurraCmd_INIT) INIT{};
    decltype(&QMXDurraCmd_GetEINF) GetEINF{};
    decltype(&QMXCmd_SetUSBTS) SetUSBTS{};
    decltype(&QMXCmd_GetUSBTS) GetUSBTS{};
    decltype(&QMXCmd_SetTMOUT) SetTMOUT{};
    decltype(&QMXCmd_GetTMOUT) GetTMOUT{};
    decltype(&QMXDurraCmd_TRANS_YWJ) TRANS_YWJ{};
    decltype(&QMXDurraCmd_TRANS_EML) TRANS_EML{};
    decltype(&QMXDurraCmd_TRANS_LV0) TRANS_LV0{};
    decltype(&QMXDurraCmd_SUMCHECK) SUMCHECK{};
    decltype(&QMXDurraCmd_EXTPWR) EXTPWR{};
    decltype(&QMXCmd_SetCPUD) SetCPUD{};
    decltype(&QMXCmd_GetErrorDetail) GetErrorDetail{};
    decltype(&QMXORVCmd_SetMCU) SetMCU{};
    decltype(&QMXORVCmd_GetMCU) GetMCU{};
    decltype(&QMXORVCmd_SetDBG) SetDBG{};
    decltype(&QMXORVCmd_GetDBG) GetDBG{};
    decltype(&QMXMCUCmd_DUMP) DUMP{};
    decltype(&QMXMCUCmd_WRITE) WRITE{};
    decltype(&QMXMCUCmd_FILL) FILL{};
    decltype(&QMXMCUCmd_GO) GO{};
    decltype(&QMXMCUCmd_GB) GB{};
    decltype(&QMXMCUCmd_RSTG) RSTG{};
    decltype(&QMXMCUCmd_GPB) GPB{};
    decltype(&QMXMCUCmd_GPBA) GPBA{};
    decltype(&QMXMCUCmd_STEP) STEP{};
    decltype(&QMXMCUCmd_STEPOVER) STEPOVER{};
    decltype(&QMXMCUCmd_STOP) STOP{};
    decltype(&QMXORVCmd_GetPROG) GetPROG{};
    decltype(&QMXORVCmd_GetBRKF) GetBRKF{};
    decltype(&QMXMCUCmd_SetPB) SetPB{};
    decltype(&QMXMCUCmd_GetPB) GetPB{};
    decltype(&QMXMCUCmd_ClrPB) ClrPB{};
    decltype(&QMXMCUCmd_SetBM) SetBM{};
    decltype(&QMXMCUCmd_GetBM) GetBM{};
    decltype(&QMXORVCmd_SetXREG2) SetXREG2{};
    decltype(&QMXORVCmd_GetXREG2) GetXREG2{};
    decltype(&QMXORVCmd_SetREGBANK) SetREGBANK{};
    decltype(&QMXORVCmd_GetAREG) GetAREG{};
    decltype(&QMXORVCmd_GetSTAT) GetSTAT{};
    decltype(&QMXORVCmd_HPON) HPON{};
    decltype(&QMXORVCmd_SetPMOD) SetPMOD{};
    decltype(&QMXORVCmd_GetPMOD) GetPMOD{};
    decltype(&QMXMCUCmd_REST) REST{};
    decltype(&QMXMCUCmd_SREST) SREST{};
    decltype(&QMXMCUCmd_CLR) CLR{};
    decltype(&QMXORVCmd_AuthKey) AuthKey{};
    decltype(&QMXMCUCmd_DWNP_OPEN) DWNP_OPEN{};
    decltype(&QMXDurraCmd_DWNP_CLOSE) DWNP_CLOSE{};
    decltype(&QMXCmd_SetEXTF) SetEXTF{};
    st_extf_info* extfInfo{};
    int32_t* scriptArgc{};
    char (*scriptArgv)[QMX_SCRIPT_WORD]{};
    decltype(&QMXDurraCmd_MONP_OPEN) MONP_OPEN{};
    decltype(&QMXDurraCmd_MONP_SEND) MONP_SEND{};
    decltype(&QMXDurraCmd_MONP_CLOSE) MONP_CLOSE{};
    decltype(&QMXDurraCmd_MONPYWJ_OPEN) MONPYWJ_OPEN{};
    decltype(&QMXDurraCmd_MONPYWJ_SEND) MONPYWJ_SEND{};
    decltype(&QMXDurraCmd_MONPYWJ_CLOSE) MONPYWJ_CLOSE{};
    decltype(&QMXDurraCmd_DCNF_OPEN) DCNF_OPEN{};
    decltype(&QMXDurraCmd_DCNF_SEND) DCNF_SEND{};
    decltype(&QMXDurraCmd_DCNF_CLOSE) DCNF_CLOSE{};
    decltype(&QMXVeskaCmd_BfwEmlUpdate) BfwEmlUpdate{};
    QMX_NotifyCallback* notifyCallback{};
    QMX_ERROR_DETAIL* errorDetail{};
    decltype(&QMXORVCmd_SetXREG) SetXREG{};
    decltype(&QMXORVCmd_GetXREG) GetXREG{};
    decltype(&QMXORVCmd_SetAREG) SetAREG{};
    decltype(&QMXORVCmd_GetREGBANK) GetREGBANK{};
    decltype(&QMXORVCmd_INSTCODE) INSTCODE{};
    decltype(&QMXMCUCmd_CDUMP) CDUMP{};
    decltype(&QMXMCUCmd_CWRITE) CWRITE{};
    decltype(&QMXDurraCmd_SetHotPlug) SetHotPlug{};
    decltype(&QMXORVCmd_GetFMCD) GetFMCD{};
    uint32_t (*SetFMCD)(){};
    decltype(&QMXORVCmd_SetMSTSM) SetMSTSM{};
    decltype(&QMXORVCmd_GetMSTSM) GetMSTSM{};
    decltype(&QMXMCUCmd_SetMCUD) SetMCUD{};
    decltype(&QMXMCUCmd_GetMCUD) GetMCUD{};
    decltype(&QMXMCUCmd_SetSSST) SetSSST{};
    decltype(&QMXMCUCmd_SetSSEN) SetSSEN{};
    decltype(&QMXORVCmd_IDCODE) IDCODE{};
    decltype(&QMXMCUCmd_MOVE) MOVE{};
    decltype(&QMXMCUCmd_MCMP) MCMP{};
    decltype(&QMXMCUCmd_MSER) MSER{};
    decltype(&QMXORVCmd_WTRLOAD) WTRLOAD{};
    decltype(&QMXORVCmd_SetFOVR) SetFOVR{};
    decltype(&QMXCmd_SetFCLR) SetFCLR{};
    decltype(&QMXCmd_GetFCLR) GetFCLR{};
    decltype(&QMXDurraCmd_BfwEmlUpdate) DurraBfwEmlUpdate{};
    void** userRomCache{};
    void** dataRomCache{};
    void** userBootRomCache{};
    void* extRamDownloads{};
    void* mramDownloads{};
    void* instTable{};
    // JTAG, scans, debug data channel, work programs, coverage.
    decltype(&QMXDurraCmd_SetJTAGCLK) SetJTAGCLK{};
    decltype(&QMXDurraCmd_GetJTAGCLK) GetJTAGCLK{};
    decltype(&QMXORVCmd_IR) IR{};
    decltype(&QMXORVCmd_DR) DR{};
    decltype(&QMXORVCmd_GetDR) GetDR{};
    decltype(&QMXORVCmd_SEMC) SEMC{};
    decltype(&QMXORVCmd_MAST) MAST{};
    decltype(&QMXORVCmd_GEMD) GEMD{};
    decltype(&QMXORVCmd_SEMP) SEMP{};
    decltype(&QMXORVCmd_SetSAR) SetSAR{};
    decltype(&QMXORVCmd_GetSAR) GetSAR{};
    decltype(&QMXORVCmd_FBER) FBER{};
    decltype(&QMXORVCmd_FCCLR) FCCLR{};
    decltype(&QMXORVCmd_GetC2E) GetC2E{};
    decltype(&QMXORVCmd_SetE2C) SetE2C{};
    decltype(&QMXORVCmd_ClrC2EE2C) ClrC2EE2C{};
    decltype(&QMXMCUCmd_SetSRM) SetSRM{};
    decltype(&QMXMCUCmd_GetSRM) GetSRM{};
    decltype(&QMXORVCmd_SetCVM) SetCVM{};
    decltype(&QMXORVCmd_GetCVM) GetCVM{};
    decltype(&QMXORVCmd_SetCVB) SetCVB{};
    decltype(&QMXORVCmd_GetCVB) GetCVB{};
    decltype(&QMXORVCmd_GetCVD0) GetCVD0{};
    decltype(&QMXORVCmd_ClrCVD) ClrCVD{};
    decltype(&QMXDurraCmd_SetRRMB) SetRRMB{};
    decltype(&QMXDurraCmd_GetRRMB) GetRRMB{};
    decltype(&QMXDurraCmd_SetRRMI) SetRRMI{};
    decltype(&QMXDurraCmd_GetRRMD) GetRRMD{};
    decltype(&QMXDurraCmd_ClrRRML) ClrRRML{};

    // Emulator memory, measurement, select ID, combined download, Veska power and facilities, serial port.
    decltype(&QMXDurraCmd_CPUR) CPUR{};
    decltype(&QMXDurraCmd_CPUW) CPUW{};
    decltype(&QMXDurraCmd_CPUF) CPUF{};
    decltype(&QMXDurraCmd_CPURF) CPURF{};
    decltype(&QMXDurraCmd_SetEMLMECLK) SetEMLMECLK{};
    decltype(&QMXDurraCmd_GetEMLMECLK) GetEMLMECLK{};
    decltype(&QMXDurraCmd_GetEMLMED) GetEMLMED{};
    decltype(&QMXDurraCmd_ClrEMLMED) ClrEMLMED{};
    decltype(&QMXDurraCmd_GetD0FIFO) GetD0FIFO{};
    decltype(&QMXDurraCmd_SetSELID) SetSELID{};
    decltype(&QMXDurraCmd_GetSELID) GetSELID{};
    decltype(&QMXDurraCmd_MONPALL_OPEN) MONPALL_OPEN{};
    decltype(&QMXDurraCmd_MONPALL_SEND) MONPALL_SEND{};
    decltype(&QMXDurraCmd_MONPALL_CLOSE) MONPALL_CLOSE{};
    decltype(&QMXVeskaCmd_EXTPWR2) EXTPWR2{};
    decltype(&QMXVeskaCmd_SetQynConf) SetQynConf{};
    decltype(&QMXVeskaCmd_SetMonitorPointAddr) SetMonitorPointAddr{};
    decltype(&QMXVeskaCmd_MONPCOM_OPEN) MONPCOM_OPEN{};
    decltype(&QMXVeskaCmd_MONPCOM_SEND) MONPCOM_SEND{};
    decltype(&QMXVeskaCmd_MONPCOM_CLOSE) MONPCOM_CLOSE{};
    decltype(&QMXVeskaCmd_SetACTLED) SetACTLED{};
    decltype(&QMXDurraCmd_SetSCIBR) SetSCIBR{};
    decltype(&QMXDurraCmd_GetSCIBR) GetSCIBR{};
    decltype(&QMXDurraCmd_SetSCICTRL) SetSCICTRL{};
    decltype(&QMXDurraCmd_GetSCICTRL) GetSCICTRL{};
    // The external-port family, which reads no arguments.
    static constexpr const char* kExternalPortExports[] = {
        "QMXDurraCmd_SetEXPORTDIR",   "QMXDurraCmd_GetEXPORTDIR",  "QMXDurraCmd_SetEXPORTLVL",
        "QMXDurraCmd_GetEXPORTLVL",   "QMXDurraCmd_SetEXPORTPUP",  "QMXDurraCmd_GetEXPORTPUP",
        "QMXDurraCmd_TGTMCUINF",      "QMXDurraCmd_TGTMCUON",      "QMXDurraCmd_SetEXDATAOUT",
        "QMXDurraCmd_GetEXDATAIN",    "QMXDurraCmd_EXDATAOUTIN",   "QMXDurraCmd_SetFRMINTERVAL",
        "QMXDurraCmd_SetPKTINTERVAL", "QMXDurraCmd_SetEXCONFIG"};
    std::vector<uint32_t (*)()> externalPort;

    uint32_t progressCount = 0;
    QMX_OS_VERSION osVersion{10, 0, 19045, 2, {}};
    char progressMessage[256] = {};

private:
#ifdef _WIN32
    static void* Open(const std::string& path) { return reinterpret_cast<void*>(LoadLibraryA(path.c_str())); }
    static void* Find(void* handle, const char* name)
    {
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
    }
    static void Close(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
    static void* Open(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
    static void* Find(void* handle, const char* name) { return dlsym(handle, name); }
    static void Close(void* handle) { dlclose(handle); }
#endif

    template <class T>
    void BindData(T& target, const char* name)
    {
#ifdef _WIN32
        (void)target;
        (void)name;
#else
        Bind(target, name);
#endif
    }

    template <class T>
    void Bind(T& target, const char* name)
    {
        void* symbol = Find(handle_, name);
        if (symbol == nullptr) {
            throw std::runtime_error(std::string("missing export ") + name);
        }
        target = reinterpret_cast<T>(symbol);
    }

    void* handle_;
};
