/*
 * Gives a test program one object through which it calls the emulator library as a debugger would.
 * The library is opened by path, its exports are looked up by name, and each address is stored in
 * a typed pointer member that callers invoke like a method. Init must come before Connect: it
 * hands over the transport callbacks, and Connect then completes the connection. Pointers start
 * out null, and where an export can be absent that null is how callers tell, as Connect does with
 * AuthKey. The bound pointers hold only while the host exists, because its destructor closes the
 * library.
 */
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
#include "link/QMXDownloadCmd.h"
#include "link/QMXEmuCmd.h"
#include "memory/QMXExtFlashCmd.h"
#include "memory/QMXMemoryCmd.h"
#include "link/QMXCoverageCmd.h"
#include "mcu/QMXDebugPortCmd.h"
#include "sim/emu/EmuSim.h"

// A debugger host: loads the built emulator library by file name, binds its
// exports by name and hands it the simulator's transport callbacks. The
// Windows libraries export functions only: their data objects stay unbound.
// The first version has no debug authentication and no second register set:
// those exports stay unbound there.
class QmxHost {
public:
    explicit QmxHost(const std::string& path);
    // Both platforms count the opens of a library, so two hosts on the same path share one loaded
    // copy and its global state. It is unloaded only when the last of them closes it.
    ~QmxHost() { Close(handle_); }
    // A copy would close the same handle a second time. Deleting the copy operations also
    // suppresses the implicit moves, so the members whose addresses Init hands out stay where they
    // are.
    QmxHost(const QmxHost&) = delete;
    QmxHost& operator=(const QmxHost&) = delete;

    // Session start with the simulator behind all eight callbacks.
    uint32_t Init(emusim::EmuSim& sim, QMX_NotifyCallback notify = nullptr)
    {
        // The callbacks are static members and carry no pointer to a simulator, so this one is
        // attached before INIT receives them.
        sim.Attach();
        using S = emusim::EmuSim;
        // The library gets the addresses of progressCount, osVersion and progressMessage, not
        // copies, so the host has to outlive the session.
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
        // A null pointer here stands for an export the library lacks, so the choice follows the
        // loaded library and needs no version argument.
        if (AuthKey == nullptr) {
            return IDCODE(key);
        }
        // The level written here is dropped; the caller sees only the return code. A test that
        // needs the level calls AuthKey itself.
        uint8_t granted = 0;
        return AuthKey(0, key, &granted);
    }

    // decltype takes each signature from the library's header without evaluating the name, so the
    // program needs no link-time reference to the function. If a declaration changes, calls
    // through the member are checked against the new one when compiled. The empty braces make the
    // pointer null until it is bound.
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
    // This is the address of an object inside the library, not a function. Reads and writes
    // through it act on the library's own state, and it has to be checked for null where data is
    // not bound.
    st_extf_info* extfInfo{};
    int32_t* scriptArgc{};
    // A pointer to rows of QMX_SCRIPT_WORD characters, so scriptArgv[n] steps over whole words.
    // Declared as char**, it would take the text itself for pointers.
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
    // Points to the library's variable that holds the callback, so it takes one dereference to get
    // the function and another to call it.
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
    // The type is written out instead of taken from a declaration, so the compiler cannot check it
    // against a header.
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
    // With void**, the exported object is itself a pointer, and one dereference gives what it
    // currently refers to. The plain void* members below give only the address of an object whose
    // type is left open here.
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
    // One signature fits all of them, so a vector can hold them and a test can loop over it
    // without a member for each.
    std::vector<uint32_t (*)()> externalPort;

    // Binds an export of a layer the host has no member for (the trace
    // commands, whose records the debug layer declares).
    template <class T>
    void BindExport(T& target, const char* name)
    {
        // Goes through Bind, so a missing export throws here too. The caller supplies the pointer
        // type, and nothing checks it against the real function.
        Bind(target, name);
    }

    // Init passes this and the next two members by address, so a test can look at them on the host
    // after a call.
    uint32_t progressCount = 0;
    QMX_OS_VERSION osVersion{10, 0, 19045, 2, {}};
    char progressMessage[256] = {};

private:
#ifdef _WIN32
    // Gives null on failure, as dlopen does in the other branch.
    static void* Open(const std::string& path) { return reinterpret_cast<void*>(LoadLibraryA(path.c_str())); }
    static void* Find(void* handle, const char* name)
    {
        // The cast to void* gives both platforms the same Find, so Bind and BindIfPresent need no
        // platform branches.
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
    }
    static void Close(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
    // RTLD_NOW resolves the library's undefined functions at load, so an unresolved one fails the
    // open and not some later call. RTLD_LOCAL keeps its symbols out of the global scope, so
    // libraries exporting the same names can be loaded side by side.
    static void* Open(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
    static void* Find(void* handle, const char* name) { return dlsym(handle, name); }
    static void Close(void* handle) { dlclose(handle); }
#endif

    // On Windows the target keeps its null initial value and no error is raised, so code using a
    // data member there must test it first. The void casts only silence unused-parameter warnings.
    template <class T>
    void BindData(T& target, const char* name)
    {
#ifdef _WIN32
        (void)target;
        (void)name;
#else
        // Elsewhere a missing data object is as fatal as a missing function.
        Bind(target, name);
#endif
    }

    // T has to be a pointer type, since the address found is cast to it unchanged.
    template <class T>
    void Bind(T& target, const char* name)
    {
        void* symbol = Find(handle_, name);
        if (symbol == nullptr) {
            // Naming the export shows at once which one is missing, where a null pointer would
            // only crash at its first call.
            throw std::runtime_error(std::string("missing export ") + name);
        }
        // The cast trusts the declared type; a signature that differs from the library's shows up
        // only when the function is called.
        target = reinterpret_cast<T>(symbol);
    }

    // An export only one version has; the export-list tests say which.
    template <class T>
    void BindIfPresent(T& target, const char* name)
    {
        // A failed lookup stores null and does not throw, so callers have to test the member
        // before they call it.
        target = reinterpret_cast<T>(Find(handle_, name));
    }

    // Owned by this object and closed once, in the destructor. Each lookup goes through it, so it
    // must be set before anything is bound.
    void* handle_;
};
