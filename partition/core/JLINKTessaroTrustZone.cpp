/*
 * Talks to a device's boot firmware through a J-Link probe, over a serial line or over SWD.
 * getDllProcAddresses fills the api_ table, and the JLINKARM_ wrappers call through it without a
 * null test, so the connect and disconnect paths check the entries they need with bound() first.
 * startConnectionSetup selects and opens the probe, then prepares the serial or the SWD route.
 * After that, basicSendReceive and readAvailable choose the transport by boot mode and
 * uartThroughTable_. Over SWD, packets travel as 32-bit words through mailbox registers.
 */
#include "core/JLINKTessaroTrustZone.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "core/CoreConstants.h"
#include "core/IPal.h"
#include "core/JLinkConstants.h"
#include "core/Utility.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

using Code = HALOAPI_ERROR_CODE;
using namespace JLink;

namespace {

// Second argument of the CORESIGHT register calls: it decides whether an index means an
// access-port or a debug-port register.
constexpr std::uint8_t ACCESS_PORT = 1;
constexpr std::uint8_t DEBUG_PORT = 0;
constexpr unsigned int SCI_RESET_SETTLE_MS = 10;
constexpr unsigned int SWD_RESET_HOLD_MS = 50;
// Waited after TMS and again after TCK, so a release of reset in SWD mode takes at least 10 ms.
constexpr unsigned int SWD_PIN_STEP_MS = 5;
constexpr unsigned int SWD_BOOT_SETTLE_MS = 200;
constexpr unsigned int DISCONNECT_RESET_MS = 100;
constexpr unsigned int LEAVE_BOOT_RESET_MS = 10;

// The library's log output carries nothing the back end needs.
void JLinkARMDLL_cbLogOut(const char*) {}
// Error output is dropped too; a failed open is still noticed, because OpenEx returns its text.
void JLinkARMDLL_cbErrorOut(const char*) {}

}  // namespace

// The library's functions, as the back end binds them.
struct JLINKTessaroTrustZone::Api {
    using LogCallback = void(const char*);
    // Every entry starts as null, so an unbound one can be told from a usable one. The signatures
    // must match the library's own, because addresses are cast to them without a check.
    const char* (*Open)() = nullptr;
    const char* (*OpenEx)(LogCallback*, LogCallback*) = nullptr;
    void (*ClrRESET)() = nullptr;
    void* (*GetpFunc)(int) = nullptr;
    int (*EMU_HasCapEx)(int) = nullptr;
    void (*TIF_GetAvailable)(std::uint32_t*) = nullptr;
    int (*TIF_Select)(int) = nullptr;
    void (*ClrTCK)() = nullptr;
    int (*CDC_SetBaudrate)(int) = nullptr;
    void (*SetRESET)() = nullptr;
    int (*CDC_Read)(std::uint8_t*, std::uint32_t) = nullptr;
    int (*CDC_Write)(const std::uint8_t*, std::uint32_t) = nullptr;
    void (*SetTCK)() = nullptr;
    void (*Close)() = nullptr;
    int (*EMU_SelectByUSBSN)(std::uint32_t) = nullptr;
    int (*EMU_SelectIPBySN)(std::uint32_t) = nullptr;
    int (*EMU_SelectByUSBNickname)(const char*) = nullptr;
    // Explicitly signed, since plain char is unsigned on some platforms and the >= 0 test in
    // specifyEmulator would then accept every result.
    signed char (*SelectIP)(const char*, int) = nullptr;
    int (*CORESIGHT_Configure)(const char*) = nullptr;
    int (*CORESIGHT_ReadAPDPReg)(std::uint8_t, std::uint8_t, std::uint32_t*) = nullptr;
    int (*CORESIGHT_WriteAPDPReg)(std::uint8_t, std::uint8_t, std::uint32_t) = nullptr;
    void (*SetSpeed)(std::uint32_t) = nullptr;
    void (*SetTMS)() = nullptr;
    void (*ClrTMS)() = nullptr;
    // From the function table.
    int (*UART_Init)(std::uint32_t, std::uint32_t) = nullptr;
    int (*UART_Write)(const std::uint8_t*, std::uint32_t) = nullptr;
    int (*UART_Read)(std::uint8_t*, std::uint32_t, std::uint32_t) = nullptr;
    void (*UART_DeInit)() = nullptr;
};

JLINKTessaroTrustZone::JLINKTessaroTrustZone() : api_(std::make_unique<Api>())
{
    setDefaultDllFilePath();
}

JLINKTessaroTrustZone::JLINKTessaroTrustZone(const std::string& dllPath, HALO_LANGUAGE language,
                                             const std::string& baseDirectory)
    : PartnerTessaroTrustZone(dllPath, language, baseDirectory), api_(std::make_unique<Api>())
{
    // A path given by the caller is kept; only an empty one starts the search for the default
    // library.
    if (dllPath.empty()) setDefaultDllFilePath();
}

// Defined here because Api is complete only in this file, and the unique_ptr needs the complete
// type to delete it.
JLINKTessaroTrustZone::~JLINKTessaroTrustZone() = default;

void JLINKTessaroTrustZone::setDefaultDllFilePath()
{
    std::string directory;
    std::string file;
    // A dependency file that names the library for this platform wins. Otherwise the fixed library
    // name under the base directory is used. Directory and file are joined without adding a
    // separator.
    if (getDependencyFilePathForThisPlatform(JsonSupportType::DependencyName::JLINK, getBaseDirectory(), directory,
                                             file)) {
        setDllPath(directory + file);
        setIsJsonSupportFileSelected(true);
    } else {
        setDllPath(getBaseDirectory() + JLINK_ARM_DLL);
    }
}

bool JLINKTessaroTrustZone::setIpAddressAndPortForIpConnection(const std::string& address, int port)
{
    // With another method nothing is stored, and the return value then tells whether an earlier
    // call stored an address. A stored address takes precedence over the port text in
    // specifyEmulator.
    if (method_ == HALO_SPECIFIED_CONNECTION::IP_ADDRESS) {
        ipAddress_ = address;
        ipPort_ = port;
        ipPreset_ = true;
    }
    return ipPreset_;
}

void JLINKTessaroTrustZone::setJLinkBootFwBehaviour(std::unique_ptr<IJLinkBootFwBehaviour> behaviour)
{
    // Takes ownership and destroys the previous behaviour object.
    pinBehaviour_ = std::move(behaviour);
}

// Runs at each connection setup. The behaviour receives the library handle, so the library has to
// be loaded before this call. LYX and LYXW share the LYX pin handling.
void JLINKTessaroTrustZone::instantiateAndSetJLinkBootFwBehaviourPointer(HALO_DEVICE_FAMILY family)
{
    if (family == HALO_DEVICE_FAMILY::ORV) {
        setJLinkBootFwBehaviour(std::make_unique<ORVJLinkBootFwBehaviour>(getDllHandle()));
    } else {
        setJLinkBootFwBehaviour(std::make_unique<LYXJLinkBootFwBehaviour>(getDllHandle()));
    }
}

void JLINKTessaroTrustZone::getDllProcAddresses()
{
    void* library = getDllHandle();
    Api& a = *api_;
    // The cast type is taken from the entry itself, so the field's declaration in Api is the one
    // place where a signature is written. The UART entries are not bound here;
    // takeUartFromFunctionTable fetches them from the probe library's table.
    auto bind = [library](auto& entry, const char* name) {
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(Utility::getDllFuncAddress(library, name));
    };
    bind(a.Open, "JLINKARM_Open");
    bind(a.OpenEx, "JLINKARM_OpenEx");
    bind(a.ClrRESET, "JLINKARM_ClrRESET");
    // This name and EMU_SelectByUSBNickname begin with JLINK_, not JLINKARM_. The compiler cannot
    // notice a misspelt name, as it is only looked up at run time.
    bind(a.GetpFunc, "JLINK_GetpFunc");
    bind(a.EMU_HasCapEx, "JLINKARM_EMU_HasCapEx");
    bind(a.TIF_GetAvailable, "JLINKARM_TIF_GetAvailable");
    bind(a.TIF_Select, "JLINKARM_TIF_Select");
    bind(a.ClrTCK, "JLINKARM_ClrTCK");
    bind(a.CDC_SetBaudrate, "JLINKARM_CDC_SetBaudrate");
    bind(a.SetRESET, "JLINKARM_SetRESET");
    bind(a.CDC_Read, "JLINKARM_CDC_Read");
    bind(a.CDC_Write, "JLINKARM_CDC_Write");
    bind(a.SetTCK, "JLINKARM_SetTCK");
    bind(a.Close, "JLINKARM_Close");
    bind(a.EMU_SelectByUSBSN, "JLINKARM_EMU_SelectByUSBSN");
    bind(a.EMU_SelectIPBySN, "JLINKARM_EMU_SelectIPBySN");
    bind(a.EMU_SelectByUSBNickname, "JLINK_EMU_SelectByUSBNickname");
    bind(a.SelectIP, "JLINKARM_SelectIP");
    bind(a.CORESIGHT_Configure, "JLINKARM_CORESIGHT_Configure");
    bind(a.CORESIGHT_ReadAPDPReg, "JLINKARM_CORESIGHT_ReadAPDPReg");
    bind(a.CORESIGHT_WriteAPDPReg, "JLINKARM_CORESIGHT_WriteAPDPReg");
    bind(a.SetSpeed, "JLINKARM_SetSpeed");
    bind(a.SetTMS, "JLINKARM_SetTMS");
    bind(a.ClrTMS, "JLINKARM_ClrTMS");
}


// These wrappers add no null test, and calling through a null entry is undefined behaviour. Check
// the entry with bound() before a new use.
const char* JLINKTessaroTrustZone::JLINKARM_Open() { return api_->Open(); }
void JLINKTessaroTrustZone::JLINKARM_ClrRESET() { api_->ClrRESET(); }
int JLINKTessaroTrustZone::JLINKARM_TIF_Select(int interface) { return api_->TIF_Select(interface); }
void JLINKTessaroTrustZone::JLINKARM_ClrTCK() { api_->ClrTCK(); }
void JLINKTessaroTrustZone::JLINKARM_SetRESET() { api_->SetRESET(); }
void JLINKTessaroTrustZone::JLINKARM_SetTCK() { api_->SetTCK(); }
void JLINKTessaroTrustZone::JLINKARM_SetTMS() { api_->SetTMS(); }
void JLINKTessaroTrustZone::JLINKARM_ClrTMS() { api_->ClrTMS(); }
void JLINKTessaroTrustZone::JLINKARM_Close() { api_->Close(); }

int JLINKTessaroTrustZone::JLINKARM_EMU_SelectByUSBSN(std::uint32_t serialNumber)
{
    return api_->EMU_SelectByUSBSN(serialNumber);
}

int JLINKTessaroTrustZone::JLINK_EMU_SelectByUSBNickname(const char* nickname)
{
    return api_->EMU_SelectByUSBNickname(nickname);
}

int JLINKTessaroTrustZone::JLINKARM_CORESIGHT_Configure(const char* configuration)
{
    return api_->CORESIGHT_Configure(configuration);
}

int JLINKTessaroTrustZone::JLINKARM_CORESIGHT_ReadAPDPReg(std::uint8_t index, std::uint8_t accessPort,
                                                          std::uint32_t* value)
{
    return api_->CORESIGHT_ReadAPDPReg(index, accessPort, value);
}

int JLINKTessaroTrustZone::JLINKARM_CORESIGHT_WriteAPDPReg(std::uint8_t index, std::uint8_t accessPort,
                                                           std::uint32_t value)
{
    return api_->CORESIGHT_WriteAPDPReg(index, accessPort, value);
}

void JLINKTessaroTrustZone::JLINKARM_SetSpeed(std::uint32_t kHz) { api_->SetSpeed(kHz); }

// Null means that the probe was opened; otherwise the result is the failure text that
// startConnectionSetup hands to its caller.
const char* JLINKTessaroTrustZone::JLINKARM_OpenEx()
{
    return api_->OpenEx(&JLinkARMDLL_cbLogOut, &JLinkARMDLL_cbErrorOut);
}

void JLINKTessaroTrustZone::JLINKARM_TIF_GetAvailable(std::uint32_t* mask) { api_->TIF_GetAvailable(mask); }
void* JLINKTessaroTrustZone::JLINK_GetpFunc(int index) { return api_->GetpFunc(index); }
int JLINKTessaroTrustZone::JLINKARM_EMU_HasCapEx(int capability) { return api_->EMU_HasCapEx(capability); }
int JLINKTessaroTrustZone::JLINKARM_CDC_SetBaudrate(int baud) { return api_->CDC_SetBaudrate(baud); }

int JLINKTessaroTrustZone::JLINKARM_CDC_Read(std::uint8_t* buffer, std::uint32_t length)
{
    return api_->CDC_Read(buffer, length);
}

int JLINKTessaroTrustZone::JLINKARM_CDC_Write(const std::uint8_t* buffer, std::uint32_t length)
{
    return api_->CDC_Write(buffer, length);
}

int JLINKTessaroTrustZone::JLINKARM_EMU_SelectIPBySN(std::uint32_t serialNumber)
{
    return api_->EMU_SelectIPBySN(serialNumber);
}

signed char JLINKTessaroTrustZone::JLINKARM_SelectIP(const char* host, int port)
{
    return api_->SelectIP(host, port);
}

int JLINKTessaroTrustZone::JLINKARM_UART_Init(std::uint32_t baud, std::uint32_t unused)
{
    return api_->UART_Init(baud, unused);
}

int JLINKTessaroTrustZone::JLINKARM_UART_Write(const std::uint8_t* data, std::uint32_t length)
{
    return api_->UART_Write(data, length);
}

int JLINKTessaroTrustZone::JLINKARM_UART_Read(std::uint8_t* buffer, std::uint32_t length, std::uint32_t timeoutMs)
{
    return api_->UART_Read(buffer, length, timeoutMs);
}

void JLINKTessaroTrustZone::JLINKARM_UART_DeInit() { api_->UART_DeInit(); }

// Covers the pins and registers that the SWD path keeps using. ClrTCK and SetTMS are left out
// because setResetLevel only drives TMS low and TCK high.
bool JLINKTessaroTrustZone::swdFunctionsBound(std::string& err)
{
    const Api& a = *api_;
    return bound(err, a.ClrRESET, a.SetRESET, a.ClrTMS, a.SetTCK, a.CORESIGHT_ReadAPDPReg, a.CORESIGHT_WriteAPDPReg);
}

// The return value is always false, so callers can write "return debugError(...)". The ID
// separates steps that share a code: in writeMemoryJtag, AP_WRITE_FAILED with ID 3 is the address
// write and with ID 4 the data write.
bool JLINKTessaroTrustZone::debugError(HALOAPI_ERROR_CODE code, std::uint32_t debugId, std::string& err)
{
    reportError(code, err);
    err += getErrorHandler().additionalMessage(debugId);
    return false;
}

bool JLINKTessaroTrustZone::specifyEmulator(const std::string& name, std::string& err)
{
    // An empty name selects nothing and leaves the choice of probe to the library. IP_ADDRESS is
    // exempt because its address may have been stored beforehand.
    if (method_ != HALO_SPECIFIED_CONNECTION::IP_ADDRESS && name.empty()) return true;
    const Api& a = *api_;
    switch (method_) {
    case HALO_SPECIFIED_CONNECTION::SERIAL_NUMBER:
    case HALO_SPECIFIED_CONNECTION::SERIAL_NUMBER_IP: {
        unsigned long number = 0;
        try {
            number = std::stoul(name, nullptr, 10);
            // unsigned long has 64 bits on Linux, so stoul accepts numbers that do not fit a
            // serial number. 4294967295 passes; 4294967296 is thrown into the handler below, where
            // the cast would otherwise have turned it into 0.
            if (number > 0xFFFFFFFFul) throw std::out_of_range("stoul");
        } catch (const std::exception& e) {
            reportError(Code::EMULATOR_NOT_SUPPORTED, err);
            err += std::string(" (") + e.what() + ")";
            return false;
        }
        const auto serial = static_cast<std::uint32_t>(number);
        if (method_ == HALO_SPECIFIED_CONNECTION::SERIAL_NUMBER_IP) {
            if (!bound(err, a.EMU_SelectIPBySN)) return false;
            JLINKARM_EMU_SelectIPBySN(serial);
            return true;
        }
        if (!bound(err, a.EMU_SelectByUSBSN)) return false;
        // reportError gives false, so the expression is true on success and otherwise false with
        // err filled in.
        return JLINKARM_EMU_SelectByUSBSN(serial) >= 0 || reportError(Code::EMULATOR_NOT_SUPPORTED, err);
    }
    case HALO_SPECIFIED_CONNECTION::IP_ADDRESS: {
        std::string host = ipAddress_;
        int port = ipPort_;
        // Without a stored address the text is split at its first colon: "lab:5000" gives host
        // "lab" and port 5000, while "lab" alone gives port 0. A text such as ":5000" leaves the
        // host empty and is refused below.
        if (!ipPreset_) {
            const std::size_t colon = name.find(':');
            host = name.substr(0, colon);
            port = colon == std::string::npos ? 0 : std::atoi(name.c_str() + colon + 1);
        }
        if (host.empty()) return reportError(Code::EMULATOR_NOT_SUPPORTED, err);
        if (!bound(err, a.SelectIP)) return false;
        return JLINKARM_SelectIP(host.c_str(), port) >= 0 || reportError(Code::EMULATOR_NOT_SUPPORTED, err);
    }
    case HALO_SPECIFIED_CONNECTION::NICKNAME:
        if (!bound(err, a.EMU_SelectByUSBNickname)) return false;
        return JLINK_EMU_SelectByUSBNickname(name.c_str()) >= 0 || reportError(Code::EMULATOR_NOT_SUPPORTED, err);
    }
    return true;
}

bool JLINKTessaroTrustZone::startConnectionSetup(HALO_EMULATOR emulator, const std::string& port, int,
                                                 int speed, std::string& err)
{
    instantiateAndSetJLinkBootFwBehaviourPointer(getDeviceFamily());
    if (emulator != HALO_EMULATOR::JLINK) return reportError(Code::EMULATOR_NOT_SUPPORTED, err);
    // The new name is tried before the old connection is dropped, so a name that is refused leaves
    // that connection open. After the disconnect the selection is made once more for the coming
    // open.
    if (isConnected()) {
        if (!specifyEmulator(port, err)) return false;
        std::string ignored;
        disconnectBootMode(ignored);
    }
    if (!specifyEmulator(port, err) || !bound(err, api_->OpenEx)) return false;
    if (const char* failure = JLINKARM_OpenEx()) {
        err = failure;
        return false;
    }
    // Has to come before the boot setup, because setResetLevel does nothing while the flag is
    // false. If the setup then fails, this method leaves the flag set, and another attempt starts
    // by disconnecting.
    setConnected(true);
    if (getSelectedBootMode() == HALO_BOOT_MODE::SWD) {
        if (!bound(err, api_->TIF_Select)) return false;
        JLINKARM_TIF_Select(TIF_SWD);
        return jtagBootInitialization(speed, err);
    }
    return sciBootInitialization(speed, err);
}

// Tries to take the UART functions from the library's function table and returns false when the
// probe or the table offers none. The caller must have checked GetpFunc and EMU_HasCapEx.
bool JLINKTessaroTrustZone::takeUartFromFunctionTable()
{
    if (JLINK_GetpFunc(FUNC_INDEX_UART_INIT) == nullptr || JLINKARM_EMU_HasCapEx(CAPABILITY_UART) == 0) return false;
    void* init = JLINK_GetpFunc(FUNC_INDEX_UART_INIT);
    void* write = JLINK_GetpFunc(FUNC_INDEX_UART_WRITE);
    void* read = JLINK_GetpFunc(FUNC_INDEX_UART_READ);
    void* deinit = JLINK_GetpFunc(FUNC_INDEX_UART_DEINIT);
    // A table without all four carries no UART, as one without the first.
    if (init == nullptr || write == nullptr || read == nullptr || deinit == nullptr) return false;
    // Stored only after all four were found, so api_ cannot end up with part of a UART from one
    // call.
    api_->UART_Init = reinterpret_cast<decltype(api_->UART_Init)>(init);
    api_->UART_Write = reinterpret_cast<decltype(api_->UART_Write)>(write);
    api_->UART_Read = reinterpret_cast<decltype(api_->UART_Read)>(read);
    api_->UART_DeInit = reinterpret_cast<decltype(api_->UART_DeInit)>(deinit);
    return true;
}

// Prepares the serial route: it picks the UART from the function table if there is one and the CDC
// functions otherwise, and starts the device with its mode pins already set.
bool JLINKTessaroTrustZone::sciBootInitialization(int baud, std::string& err)
{
    if (baud == 0) baud = DEFAULT_BAUD;
    const Api& a = *api_;
    if (!bound(err, a.TIF_GetAvailable, a.GetpFunc, a.EMU_HasCapEx, a.ClrRESET, a.SetRESET)) return false;
    // Starts at 0 so that no interface counts as available if the library leaves the value alone.
    std::uint32_t available = 0;
    JLINKARM_TIF_GetAvailable(&available);
    if ((available & TIF_SWD_MASK) != 0) {
        if (!bound(err, a.TIF_Select)) return false;
        JLINKARM_TIF_Select(TIF_SWD);
    }
    if (takeUartFromFunctionTable()) uartThroughTable_ = true;
    // Reset is held low while the pins and the serial speed are set, and released only at the end.
    // Released earlier, the device would start before the pins have their levels.
    JLINKARM_ClrRESET();
    pinBehaviour_->sciConnectPinSettings();
    pinBehaviour_->setMDLow(true);
    if (uartThroughTable_) {
        JLINKARM_UART_Init(static_cast<std::uint32_t>(baud), 0);
    } else if (!bound(err, a.CDC_SetBaudrate, a.CDC_Read, a.CDC_Write)) {
        // Refused here rather than byte by byte, where the serial setting
        // would hide why its exchanges fail.
        return false;
    } else if (JLINKARM_CDC_SetBaudrate(baud) < 0) {
        return reportError(Code::UART_NOT_SUPPORTED, err);
    }
    JLINKARM_SetRESET();
    sleepInMs(SCI_RESET_SETTLE_MS);
    return true;
}

bool JLINKTessaroTrustZone::jtagBootInitialization(int speed, std::string& err)
{
    if (speed == 0) speed = DEFAULT_SWD_KHZ;
    if (!swdFunctionsBound(err) || !bound(err, api_->SetSpeed, api_->CORESIGHT_Configure)) return false;
    // The second phase runs only if the first one failed, and repeats the whole sequence from
    // reset low. An SWD entry therefore gets two attempts.
    return jtagResetPhase(speed, err) || jtagResetPhase(speed, err);
}

// One attempt to enter boot mode over SWD. The request is written while reset is held low, reset
// is released, and the register is read again after the device had time to start.
bool JLINKTessaroTrustZone::jtagResetPhase(int speed, std::string& err)
{
    setResetLevel(RESET_LOW);
    sleepInMs(SWD_RESET_HOLD_MS);
    JLINKARM_SetSpeed(static_cast<std::uint32_t>(speed));
    if (JLINKARM_CORESIGHT_Configure(CORESIGHT_CONFIGURATION) < 0) {
        return reportError(Code::CORESIGHT_CONFIGURATION, err);
    }
    if (!enableDap(err)) return false;
    // Must follow enableDap, which writes 0 to DP_SELECT. The memory accesses below go through the
    // access port chosen here.
    writeDpRegister(DP_SELECT, SELECT_AP1);
    std::uint32_t mode = 0;
    // The read must succeed, but its value is not compared; the read after the release of reset
    // decides.
    if (!writeMemoryJtag(AP_OCDREG_JBMDR, JBMDR_REQUEST, err) || !readMemoryJtag(AP_OCDREG_JBMDR, mode, err)) {
        return false;
    }
    setResetLevel(RESET_RELEASE_SWD);
    sleepInMs(SWD_BOOT_SETTLE_MS);
    if (!readMemoryJtag(AP_OCDREG_JBMDR, mode, err)) return false;
    // The request has to be gone by now: 0 means success, and any other value is reported as a
    // failed boot entry.
    return mode == 0 || reportError(Code::SWD_BOOT_ENTRY_FAILED, err);
}

bool JLINKTessaroTrustZone::setResetLevel(unsigned char level)
{
    if (!isConnected()) return false;
    // Any level other than RESET_LOW counts as a release. In SWD mode TMS is then driven low and
    // TCK high first, so that both levels are in place when the reset line rises.
    if (getSelectedBootMode() == HALO_BOOT_MODE::SWD && level != RESET_LOW) {
        setTmsLow(true);
        sleepInMs(SWD_PIN_STEP_MS);
        setTckLow(false);
        sleepInMs(SWD_PIN_STEP_MS);
    }
    setResetLow(level == RESET_LOW);
    return true;
}

// In the library's naming Clr drives a line low and Set drives it high. The two helpers below
// follow the same mapping.
void JLINKTessaroTrustZone::setResetLow(bool low)
{
    low ? JLINKARM_ClrRESET() : JLINKARM_SetRESET();
}

void JLINKTessaroTrustZone::setTckLow(bool low)
{
    low ? JLINKARM_ClrTCK() : JLINKARM_SetTCK();
}

void JLINKTessaroTrustZone::setTmsLow(bool low)
{
    low ? JLINKARM_ClrTMS() : JLINKARM_SetTMS();
}

// The library counts registers, not bytes, so the byte address is divided by four: address 12
// becomes index 3. The other three register helpers do the same.
bool JLINKTessaroTrustZone::readDpRegister(std::int8_t address, std::uint32_t& value)
{
    return JLINKARM_CORESIGHT_ReadAPDPReg(static_cast<std::uint8_t>(address / 4), DEBUG_PORT, &value) >= 0;
}

bool JLINKTessaroTrustZone::writeDpRegister(std::int8_t address, std::uint32_t value)
{
    return JLINKARM_CORESIGHT_WriteAPDPReg(static_cast<std::uint8_t>(address / 4), DEBUG_PORT, value) >= 0;
}

bool JLINKTessaroTrustZone::readApRegister(std::int8_t address, std::uint32_t& value)
{
    return JLINKARM_CORESIGHT_ReadAPDPReg(static_cast<std::uint8_t>(address / 4), ACCESS_PORT, &value) >= 0;
}

bool JLINKTessaroTrustZone::writeApRegister(std::int8_t address, std::uint32_t value)
{
    return JLINKARM_CORESIGHT_WriteAPDPReg(static_cast<std::uint8_t>(address / 4), ACCESS_PORT, value) >= 0;
}

// Writes the access settings and then the target address; the next access to AP_DRW acts on that
// address. The caller passes its own IDs, so a failure shows whether a write, a read or a wait was
// being prepared.
bool JLINKTessaroTrustZone::selectMemoryWord(std::uint32_t address, std::uint32_t cswId, std::uint32_t tarId,
                                             std::string& err)
{
    if (!writeApRegister(AP_CSW, CSW_VALUE)) return debugError(Code::DBG_SW_ENABLE_FAILED, cswId, err);
    if (!writeApRegister(AP_TAR, address)) return debugError(Code::AP_WRITE_FAILED, tarId, err);
    return true;
}

bool JLINKTessaroTrustZone::writeMemoryJtag(std::uint32_t address, std::uint32_t value, std::string& err)
{
    if (!selectMemoryWord(address, 2, 3, err)) return false;
    return writeApRegister(AP_DRW, value) || debugError(Code::AP_WRITE_FAILED, 4, err);
}

bool JLINKTessaroTrustZone::readMemoryJtag(std::uint32_t address, std::uint32_t& value, std::string& err)
{
    if (!selectMemoryWord(address, 5, 6, err)) return false;
    return readApRegister(AP_DRW, value) || debugError(Code::AP_READ_FAILED, 7, err);
}

bool JLINKTessaroTrustZone::waitForMemoryJtag(std::uint32_t address, std::uint32_t mask, std::uint32_t expected,
                                              int timeoutMs, std::string& err)
{
    // The address is set once and AP_DRW is then read repeatedly, which requires that CSW_VALUE
    // does not make the address advance after a read.
    if (!selectMemoryWord(address, 8, 9, err)) return false;
    IPal* pal = IPal::get();
    const std::uint64_t started = pal->GetUptimeMs();
    for (;;) {
        std::uint32_t value = 0;
        if (!readApRegister(AP_DRW, value)) return debugError(Code::AP_READ_FAILED, 10, err);
        // The clock is tested before the value, so a match first seen after the deadline counts as
        // a timeout. The comparison is strict: with 100, a poll at exactly 100 ms may still
        // succeed. timeoutMs must not be negative, since the cast would turn it into an almost
        // endless wait.
        if (pal->GetUptimeMs() - started > static_cast<std::uint64_t>(timeoutMs)) {
            return debugError(Code::RECEIVE_TIMEOUT, 11, err);
        }
        if ((value & mask) == expected) return true;
    }
}

// Clears the port's error flags, then reads the ID register to see that the port answers. The ID
// itself is not compared.
bool JLINKTessaroTrustZone::clearAbortDap(std::string& err)
{
    std::uint32_t id = 0;
    if (!writeDpRegister(DP_ABORT, ABORT_CLEAR_ALL)) return debugError(Code::DP_WRITE_FAILED, 23, err);
    return readDpRegister(DP_DPIDR, id) || debugError(Code::DP_READ_FAILED, 24, err);
}

bool JLINKTessaroTrustZone::pollCtrlStat(std::uint32_t expected, std::uint32_t readId, std::uint32_t timeoutId,
                                         std::string& err)
{
    IPal* pal = IPal::get();
    const std::uint64_t started = pal->GetUptimeMs();
    for (;;) {
        std::uint32_t status = 0;
        if (!readDpRegister(DP_CTRL_STAT, status)) return debugError(Code::DP_READ_FAILED, readId, err);
        // Both acknowledge bits are compared together: enableDap passes POWER_UP_ACK to wait until
        // they are set, disableDap passes 0 to wait until they are cleared. The value is tested
        // before the clock, so a late match still succeeds here.
        if ((status & POWER_UP_ACK) == expected) return true;
        if (pal->GetUptimeMs() - started > static_cast<std::uint64_t>(POWER_TIMEOUT_MS)) {
            return debugError(Code::RECEIVE_TIMEOUT, timeoutId, err);
        }
    }
}

bool JLINKTessaroTrustZone::enableDap(std::string& err)
{
    std::uint32_t id = 0;
    if (!readDpRegister(DP_DPIDR, id)) return debugError(Code::DP_READ_FAILED, 12, err);
    if (!clearAbortDap(err)) return false;
    // CTRL_STAT is a banked register, so bank 0 has to be selected before the power-up request is
    // written.
    if (!writeDpRegister(DP_SELECT, 0)) return debugError(Code::DP_WRITE_FAILED, 13, err);
    if (!writeDpRegister(DP_CTRL_STAT, POWER_UP_REQUEST)) return debugError(Code::DP_WRITE_FAILED, 14, err);
    // Waits for the acknowledgement before going on, then clears error flags that may have been
    // raised during power-up.
    if (!pollCtrlStat(POWER_UP_ACK, 15, 16, err) || !clearAbortDap(err)) return false;
    if (!writeDpRegister(DP_CTRL_STAT, POWER_UP_DEBUG_RESET)) return debugError(Code::DP_WRITE_FAILED, 17, err);
    if (!writeDpRegister(DP_CTRL_STAT, POWER_UP_ALL_LANES)) return debugError(Code::DP_WRITE_FAILED, 18, err);
    return true;
}

bool JLINKTessaroTrustZone::disableDap(std::string& err)
{
    std::uint32_t status = 0;
    if (!readDpRegister(DP_CTRL_STAT, status)) return debugError(Code::DP_READ_FAILED, 19, err);
    // Only the power-up request bits are removed; the other bits are written back as read. The
    // port counts as off once both acknowledgements have gone.
    if (!writeDpRegister(DP_CTRL_STAT, status & ~POWER_UP_REQUEST)) return debugError(Code::DP_WRITE_FAILED, 20, err);
    return pollCtrlStat(0, 21, 22, err);
}

// The register names take the firmware's view: what is sent goes into its receive register.
// Waiting until that register is no longer full keeps a word the firmware has not read from being
// overwritten.
bool JLINKTessaroTrustZone::sendToBootFirmJtag(std::uint32_t word, std::string& err)
{
    return waitForMemoryJtag(AP_OCDREG_JBSTR, JBSTR_RECEIVE_FULL, 0, MAILBOX_SEND_TIMEOUT_MS, err) &&
           writeMemoryJtag(AP_OCDREG_JBRDR, word, err);
}

bool JLINKTessaroTrustZone::receiveFromBootFirmJtag(std::uint32_t& word, int timeoutMs, std::string& err)
{
    // Waits until the transmit register is no longer empty, so that the word read next is one the
    // firmware has placed there.
    return waitForMemoryJtag(AP_OCDREG_JBSTR, JBSTR_TRANSMIT_EMPTY, 0, timeoutMs, err) &&
           readMemoryJtag(AP_OCDREG_JBTDR, word, err);
}

bool JLINKTessaroTrustZone::basicSendReceiveJtagBoot(const std::uint8_t* send, int sendLength, std::uint8_t* receive,
                                                     int receiveLength, int timeoutMs, std::string& err)
{
    if (send != nullptr && sendLength > 0) {
        // Six bytes make two words: the first carries bytes 0 to 3, the second bytes 4 and 5
        // followed by two zeros.
        for (int at = 0; at < sendLength; at += 4) {
            // The last word is padded with zeros, never with bytes past the packet.
            std::uint8_t bytes[4] = {};
            std::memcpy(bytes, send + at, static_cast<std::size_t>(std::min(4, sendLength - at)));
            if (!sendToBootFirmJtag(Utility::byteToDwordJtag(bytes), err)) return false;
        }
    }
    for (int at = 0; at < receiveLength; at += 4) {
        std::uint32_t word = 0;
        // The timeout applies to each word, not to the whole answer: 12 bytes with 1000 ms can
        // take about three seconds.
        if (!receiveFromBootFirmJtag(word, timeoutMs, err)) return false;
        Utility::dwordToByteJtag(word, receive + at);
    }
    return true;
}

bool JLINKTessaroTrustZone::basicSendReceive(const std::uint8_t* send, int sendLength, std::uint8_t* receive,
                                             int receiveLength, int timeoutMs, std::string& err)
{
    if (getSelectedBootMode() == HALO_BOOT_MODE::SWD) {
        return basicSendReceiveJtagBoot(send, sendLength, receive, receiveLength, timeoutMs, err);
    }
    // Without a UART from the function table, the base class performs the exchange.
    if (!uartThroughTable_) return PartnerTessaroTrustZone::basicSendReceive(send, sendLength, receive, receiveLength,
                                                                             timeoutMs, err);
    // A null or empty packet skips the write, which makes the call a pure receive.
    if (send != nullptr && sendLength > 0 &&
        JLINKARM_UART_Write(send, static_cast<std::uint32_t>(sendLength)) != sendLength) {
        return reportError(Code::UART_WRITE_COUNT, err);
    }
    const int got = JLINKARM_UART_Read(receive, static_cast<std::uint32_t>(receiveLength),
                                       static_cast<std::uint32_t>(timeoutMs));
    // A short answer is a failure as well: 5 bytes where 6 were asked for give UART_READ_COUNT.
    return got == receiveLength || reportError(Code::UART_READ_COUNT, err);
}

// Takes what has already arrived without waiting for more. It returns the number of bytes, or -1
// when a register access over SWD fails.
int JLINKTessaroTrustZone::readAvailable(std::uint8_t* buffer, unsigned int length, std::string& err)
{
    if (getSelectedBootMode() == HALO_BOOT_MODE::SWD) {
        unsigned int taken = 0;
        // SWD delivers whole words only, so a length of 10 yields at most 8 bytes and a length
        // below 4 yields none.
        for (; taken + 4 <= length; taken += 4) {
            std::uint32_t status = 0;
            if (!readMemoryJtag(AP_OCDREG_JBSTR, status, err)) return -1;
            // The status is checked before each word, and an empty transmit register ends the loop
            // with the bytes taken so far.
            if ((status & JBSTR_TRANSMIT_EMPTY) != 0) break;
            std::uint32_t word = 0;
            if (!readMemoryJtag(AP_OCDREG_JBTDR, word, err)) return -1;
            Utility::dwordToByteJtag(word, buffer + taken);
        }
        return static_cast<int>(taken);
    }
    if (uartThroughTable_) return JLINKARM_UART_Read(buffer, length, 0);
    return readData(buffer, length, err);
}

// A failed CDC transfer names the serial failure, as the UART path does, so
// that no text of an earlier step stands for it.
int JLINKTessaroTrustZone::readData(std::uint8_t* buffer, unsigned int length, std::string& err)
{
    if (!bound(err, api_->CDC_Read)) return -1;
    // A count below length is returned as it is, without an error text; callers have to compare it
    // themselves. writeData behaves the same way.
    const int n = JLINKARM_CDC_Read(buffer, length);
    if (n < 0) reportError(Code::UART_READ_COUNT, err);
    return n;
}

int JLINKTessaroTrustZone::writeData(const std::uint8_t* buffer, unsigned int length, std::string& err)
{
    if (!bound(err, api_->CDC_Write)) return -1;
    const int n = JLINKARM_CDC_Write(buffer, length);
    if (n < 0) reportError(Code::UART_WRITE_COUNT, err);
    return n;
}

bool JLINKTessaroTrustZone::disconnectDevice(std::string& err)
{
    const HALO_BOOT_MODE mode = getSelectedBootMode();
    // The needed entries are checked before a pin is touched, so a refused call leaves the device
    // and the probe as they were.
    if (!bound(err, api_->ClrRESET, api_->Close) || (mode == HALO_BOOT_MODE::SCI && !bound(err, api_->TIF_Select)) ||
        (mode == HALO_BOOT_MODE::SWD && !swdFunctionsBound(err))) {
        return false;
    }
    if (mode == HALO_BOOT_MODE::SCI) {
        if (uartThroughTable_) JLINKARM_UART_DeInit();
        // Null until startConnectionSetup has created a behaviour for the device family.
        if (pinBehaviour_) pinBehaviour_->sciDisconnectPinSettings();
        JLINKARM_TIF_Select(TIF_SWD);
    } else if (mode == HALO_BOOT_MODE::SWD) {
        std::string ignored;
        // A failure here is ignored, because the reset and the close below have to happen even if
        // the device no longer answers.
        disableDap(ignored);
    }
    JLINKARM_ClrRESET();
    sleepInMs(DISCONNECT_RESET_MS);
    JLINKARM_Close();
    return true;
}

bool JLINKTessaroTrustZone::disconnectJtagBootFirmwareComms(std::string& err)
{
    ITzTypeBehavior* behaviour = getTzType();
    // getTzType may give null, so that test must stand before the call to supportProtLevel.
    if (getSelectedBootMode() != HALO_BOOT_MODE::SWD || behaviour == nullptr || !behaviour->supportProtLevel()) {
        return reportError(Code::ACTION_UNSUPPORTED, err);
    }
    if (!swdFunctionsBound(err)) return false;
    setResetLevel(RESET_LOW);
    sleepInMs(LEAVE_BOOT_RESET_MS);
    // Withdraws the boot request that jtagResetPhase wrote, while reset is still low, so that the
    // device does not find it when it starts again.
    if (!writeMemoryJtag(AP_OCDREG_JBMDR, 0, err)) return false;
    std::uint32_t csw = 0;
    if (!readApRegister(AP_CSW, csw)) return debugError(Code::AP_READ_FAILED, 0, err);
    if (!writeApRegister(AP_CSW, ~csw & CSW_VALUE)) return debugError(Code::DBG_SW_ENABLE_FAILED, 1, err);
    setResetLevel(RESET_RELEASE_SWD);
    // The probe has not been closed at this point; that is left to disconnectDevice.
    return reportSuccess(err);
}

// The caller owns the returned object. With either constructor an empty path leads to the default
// library.
ITessaroTrustZone* createJLinkTrustZoneObject(std::string dllPath, HALO_LANGUAGE language,
                                              const std::string& baseDirectory)
{
    if (dllPath.empty() && language == HALO_LANGUAGE::ENGLISH && baseDirectory.empty()) {
        return new JLINKTessaroTrustZone();
    }
    return new JLINKTessaroTrustZone(dllPath, language, baseDirectory);
}

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
