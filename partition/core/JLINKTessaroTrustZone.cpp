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

constexpr std::uint8_t ACCESS_PORT = 1;
constexpr std::uint8_t DEBUG_PORT = 0;
constexpr unsigned int SCI_RESET_SETTLE_MS = 10;
constexpr unsigned int SWD_RESET_HOLD_MS = 50;
constexpr unsigned int SWD_PIN_STEP_MS = 5;
constexpr unsigned int SWD_BOOT_SETTLE_MS = 200;
constexpr unsigned int DISCONNECT_RESET_MS = 100;
constexpr unsigned int LEAVE_BOOT_RESET_MS = 10;

// The library's log output carries nothing the back end needs.
void JLinkARMDLL_cbLogOut(const char*) {}
void JLinkARMDLL_cbErrorOut(const char*) {}

}  // namespace

// The library's functions, as the back end binds them.
struct JLINKTessaroTrustZone::Api {
    using LogCallback = void(const char*);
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

    // Everything the connection uses; the bare Open is bound but never called.
    bool complete() const
    {
        return OpenEx && ClrRESET && GetpFunc && EMU_HasCapEx && TIF_GetAvailable && TIF_Select && ClrTCK &&
               CDC_SetBaudrate && SetRESET && CDC_Read && CDC_Write && SetTCK && Close && EMU_SelectByUSBSN &&
               EMU_SelectIPBySN && EMU_SelectByUSBNickname && SelectIP && CORESIGHT_Configure &&
               CORESIGHT_ReadAPDPReg && CORESIGHT_WriteAPDPReg && SetSpeed && SetTMS && ClrTMS;
    }
};

JLINKTessaroTrustZone::JLINKTessaroTrustZone() : api_(std::make_unique<Api>())
{
    setDefaultDllFilePath();
}

JLINKTessaroTrustZone::JLINKTessaroTrustZone(const std::string& dllPath, HALO_LANGUAGE language,
                                             const std::string& baseDirectory)
    : PartnerTessaroTrustZone(dllPath, language, baseDirectory), api_(std::make_unique<Api>())
{
    if (dllPath.empty()) setDefaultDllFilePath();
}

JLINKTessaroTrustZone::~JLINKTessaroTrustZone() = default;

void JLINKTessaroTrustZone::setDefaultDllFilePath()
{
    std::string directory;
    std::string file;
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
    if (method_ == HALO_SPECIFIED_CONNECTION::IP_ADDRESS) {
        ipAddress_ = address;
        ipPort_ = port;
        ipPreset_ = true;
    }
    return ipPreset_;
}

void JLINKTessaroTrustZone::setJLinkBootFwBehaviour(std::unique_ptr<IJLinkBootFwBehaviour> behaviour)
{
    pinBehaviour_ = std::move(behaviour);
}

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
    auto bind = [library](auto& entry, const char* name) {
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(Utility::getDllFuncAddress(library, name));
    };
    bind(a.Open, "JLINKARM_Open");
    bind(a.OpenEx, "JLINKARM_OpenEx");
    bind(a.ClrRESET, "JLINKARM_ClrRESET");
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

bool JLINKTessaroTrustZone::debugError(HALOAPI_ERROR_CODE code, std::uint32_t debugId, std::string& err)
{
    reportError(code, err);
    err += getErrorHandler().additionalMessage(debugId);
    return false;
}

bool JLINKTessaroTrustZone::specifyEmulator(const std::string& name, std::string& err)
{
    if (method_ != HALO_SPECIFIED_CONNECTION::IP_ADDRESS && name.empty()) return true;
    switch (method_) {
    case HALO_SPECIFIED_CONNECTION::SERIAL_NUMBER:
    case HALO_SPECIFIED_CONNECTION::SERIAL_NUMBER_IP: {
        unsigned long number = 0;
        try {
            number = std::stoul(name, nullptr, 10);
            if (number > 0xFFFFFFFFul) throw std::out_of_range("stoul");
        } catch (const std::exception& e) {
            reportError(Code::EMULATOR_NOT_SUPPORTED, err);
            err += std::string(" (") + e.what() + ")";
            return false;
        }
        const auto serial = static_cast<std::uint32_t>(number);
        if (method_ == HALO_SPECIFIED_CONNECTION::SERIAL_NUMBER_IP) {
            api_->EMU_SelectIPBySN(serial);
            return true;
        }
        return api_->EMU_SelectByUSBSN(serial) >= 0 || reportError(Code::EMULATOR_NOT_SUPPORTED, err);
    }
    case HALO_SPECIFIED_CONNECTION::IP_ADDRESS: {
        std::string host = ipAddress_;
        int port = ipPort_;
        if (!ipPreset_) {
            const std::size_t colon = name.find(':');
            host = name.substr(0, colon);
            port = colon == std::string::npos ? 0 : std::atoi(name.c_str() + colon + 1);
        }
        if (host.empty()) return reportError(Code::EMULATOR_NOT_SUPPORTED, err);
        return api_->SelectIP(host.c_str(), port) >= 0 || reportError(Code::EMULATOR_NOT_SUPPORTED, err);
    }
    case HALO_SPECIFIED_CONNECTION::NICKNAME:
        return api_->EMU_SelectByUSBNickname(name.c_str()) >= 0 || reportError(Code::EMULATOR_NOT_SUPPORTED, err);
    }
    return true;
}

bool JLINKTessaroTrustZone::startConnectionSetup(HALO_EMULATOR emulator, const std::string& port, int,
                                                 int speed, std::string& err)
{
    if (!api_->complete()) return reportError(Code::DLL_LOAD_FAILED, err);
    instantiateAndSetJLinkBootFwBehaviourPointer(getDeviceFamily());
    if (emulator != HALO_EMULATOR::JLINK) return reportError(Code::EMULATOR_NOT_SUPPORTED, err);
    if (isConnected()) {
        if (!specifyEmulator(port, err)) return false;
        std::string ignored;
        disconnectBootMode(ignored);
    }
    if (!specifyEmulator(port, err)) return false;
    if (const char* failure = api_->OpenEx(&JLinkARMDLL_cbLogOut, &JLinkARMDLL_cbErrorOut)) {
        err = failure;
        return false;
    }
    setConnected(true);
    if (getSelectedBootMode() == HALO_BOOT_MODE::SWD) {
        api_->TIF_Select(TIF_SWD);
        return jtagBootInitialization(speed, err);
    }
    return sciBootInitialization(speed, err);
}

bool JLINKTessaroTrustZone::sciBootInitialization(int baud, std::string& err)
{
    if (baud == 0) baud = DEFAULT_BAUD;
    std::uint32_t available = 0;
    api_->TIF_GetAvailable(&available);
    if ((available & TIF_SWD_MASK) != 0) api_->TIF_Select(TIF_SWD);
    if (api_->GetpFunc(FUNC_INDEX_UART_INIT) != nullptr && api_->EMU_HasCapEx(CAPABILITY_UART) != 0) {
        uartThroughTable_ = true;
        api_->UART_Init = reinterpret_cast<decltype(api_->UART_Init)>(api_->GetpFunc(FUNC_INDEX_UART_INIT));
        api_->UART_Write = reinterpret_cast<decltype(api_->UART_Write)>(api_->GetpFunc(FUNC_INDEX_UART_WRITE));
        api_->UART_Read = reinterpret_cast<decltype(api_->UART_Read)>(api_->GetpFunc(FUNC_INDEX_UART_READ));
        api_->UART_DeInit = reinterpret_cast<decltype(api_->UART_DeInit)>(api_->GetpFunc(FUNC_INDEX_UART_DEINIT));
    }
    api_->ClrRESET();
    pinBehaviour_->sciConnectPinSettings();
    pinBehaviour_->setMDLow(true);
    if (uartThroughTable_) {
        api_->UART_Init(static_cast<std::uint32_t>(baud), 0);
    } else if (api_->CDC_SetBaudrate(baud) < 0) {
        return reportError(Code::UART_NOT_SUPPORTED, err);
    }
    api_->SetRESET();
    sleepInMs(SCI_RESET_SETTLE_MS);
    return true;
}

bool JLINKTessaroTrustZone::jtagBootInitialization(int speed, std::string& err)
{
    if (speed == 0) speed = DEFAULT_SWD_KHZ;
    return jtagResetPhase(speed, err) || jtagResetPhase(speed, err);
}

bool JLINKTessaroTrustZone::jtagResetPhase(int speed, std::string& err)
{
    setResetLevel(RESET_LOW);
    sleepInMs(SWD_RESET_HOLD_MS);
    api_->SetSpeed(static_cast<std::uint32_t>(speed));
    if (api_->CORESIGHT_Configure(CORESIGHT_CONFIGURATION) < 0) {
        return reportError(Code::CORESIGHT_CONFIGURATION, err);
    }
    if (!enableDap(err)) return false;
    writeDpRegister(DP_SELECT, SELECT_AP1);
    std::uint32_t mode = 0;
    if (!writeMemoryJtag(AP_OCDREG_JBMDR, JBMDR_REQUEST, err) || !readMemoryJtag(AP_OCDREG_JBMDR, mode, err)) {
        return false;
    }
    setResetLevel(RESET_RELEASE_SWD);
    sleepInMs(SWD_BOOT_SETTLE_MS);
    if (!readMemoryJtag(AP_OCDREG_JBMDR, mode, err)) return false;
    return mode == 0 || reportError(Code::SWD_BOOT_ENTRY_FAILED, err);
}

bool JLINKTessaroTrustZone::setResetLevel(unsigned char level)
{
    if (!isConnected()) return false;
    if (getSelectedBootMode() == HALO_BOOT_MODE::SWD && level != RESET_LOW) {
        setTmsLow(true);
        sleepInMs(SWD_PIN_STEP_MS);
        setTckLow(false);
        sleepInMs(SWD_PIN_STEP_MS);
    }
    setResetLow(level == RESET_LOW);
    return true;
}

void JLINKTessaroTrustZone::setResetLow(bool low)
{
    low ? api_->ClrRESET() : api_->SetRESET();
}

void JLINKTessaroTrustZone::setTckLow(bool low)
{
    low ? api_->ClrTCK() : api_->SetTCK();
}

void JLINKTessaroTrustZone::setTmsLow(bool low)
{
    low ? api_->ClrTMS() : api_->SetTMS();
}

bool JLINKTessaroTrustZone::readDpRegister(std::int8_t address, std::uint32_t& value)
{
    return api_->CORESIGHT_ReadAPDPReg(static_cast<std::uint8_t>(address / 4), DEBUG_PORT, &value) >= 0;
}

bool JLINKTessaroTrustZone::writeDpRegister(std::int8_t address, std::uint32_t value)
{
    return api_->CORESIGHT_WriteAPDPReg(static_cast<std::uint8_t>(address / 4), DEBUG_PORT, value) >= 0;
}

bool JLINKTessaroTrustZone::readApRegister(std::int8_t address, std::uint32_t& value)
{
    return api_->CORESIGHT_ReadAPDPReg(static_cast<std::uint8_t>(address / 4), ACCESS_PORT, &value) >= 0;
}

bool JLINKTessaroTrustZone::writeApRegister(std::int8_t address, std::uint32_t value)
{
    return api_->CORESIGHT_WriteAPDPReg(static_cast<std::uint8_t>(address / 4), ACCESS_PORT, value) >= 0;
}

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
    if (!selectMemoryWord(address, 8, 9, err)) return false;
    IPal* pal = IPal::get();
    const std::uint64_t started = pal->GetUptimeMs();
    for (;;) {
        std::uint32_t value = 0;
        if (!readApRegister(AP_DRW, value)) return debugError(Code::AP_READ_FAILED, 10, err);
        if (pal->GetUptimeMs() - started > static_cast<std::uint64_t>(timeoutMs)) {
            return debugError(Code::RECEIVE_TIMEOUT, 11, err);
        }
        if ((value & mask) == expected) return true;
    }
}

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
    if (!writeDpRegister(DP_SELECT, 0)) return debugError(Code::DP_WRITE_FAILED, 13, err);
    if (!writeDpRegister(DP_CTRL_STAT, POWER_UP_REQUEST)) return debugError(Code::DP_WRITE_FAILED, 14, err);
    if (!pollCtrlStat(POWER_UP_ACK, 15, 16, err) || !clearAbortDap(err)) return false;
    if (!writeDpRegister(DP_CTRL_STAT, POWER_UP_DEBUG_RESET)) return debugError(Code::DP_WRITE_FAILED, 17, err);
    if (!writeDpRegister(DP_CTRL_STAT, POWER_UP_ALL_LANES)) return debugError(Code::DP_WRITE_FAILED, 18, err);
    return true;
}

bool JLINKTessaroTrustZone::disableDap(std::string& err)
{
    std::uint32_t status = 0;
    if (!readDpRegister(DP_CTRL_STAT, status)) return debugError(Code::DP_READ_FAILED, 19, err);
    if (!writeDpRegister(DP_CTRL_STAT, status & ~POWER_UP_REQUEST)) return debugError(Code::DP_WRITE_FAILED, 20, err);
    return pollCtrlStat(0, 21, 22, err);
}

bool JLINKTessaroTrustZone::sendToBootFirmJtag(std::uint32_t word, std::string& err)
{
    return waitForMemoryJtag(AP_OCDREG_JBSTR, JBSTR_RECEIVE_FULL, 0, MAILBOX_SEND_TIMEOUT_MS, err) &&
           writeMemoryJtag(AP_OCDREG_JBRDR, word, err);
}

bool JLINKTessaroTrustZone::receiveFromBootFirmJtag(std::uint32_t& word, int timeoutMs, std::string& err)
{
    return waitForMemoryJtag(AP_OCDREG_JBSTR, JBSTR_TRANSMIT_EMPTY, 0, timeoutMs, err) &&
           readMemoryJtag(AP_OCDREG_JBTDR, word, err);
}

bool JLINKTessaroTrustZone::basicSendReceiveJtagBoot(const std::uint8_t* send, int sendLength, std::uint8_t* receive,
                                                     int receiveLength, int timeoutMs, std::string& err)
{
    if (send != nullptr && sendLength > 0) {
        for (int at = 0; at < sendLength; at += 4) {
            // The last word is padded with zeros, never with bytes past the packet.
            std::uint8_t bytes[4] = {};
            std::memcpy(bytes, send + at, static_cast<std::size_t>(std::min(4, sendLength - at)));
            if (!sendToBootFirmJtag(Utility::byteToDwordJtag(bytes), err)) return false;
        }
    }
    for (int at = 0; at < receiveLength; at += 4) {
        std::uint32_t word = 0;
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
    if (!uartThroughTable_) return PartnerTessaroTrustZone::basicSendReceive(send, sendLength, receive, receiveLength,
                                                                             timeoutMs, err);
    if (send != nullptr && sendLength > 0 &&
        api_->UART_Write(send, static_cast<std::uint32_t>(sendLength)) != sendLength) {
        return reportError(Code::UART_WRITE_COUNT, err);
    }
    const int got = api_->UART_Read(receive, static_cast<std::uint32_t>(receiveLength),
                                    static_cast<std::uint32_t>(timeoutMs));
    return got == receiveLength || reportError(Code::UART_READ_COUNT, err);
}

int JLINKTessaroTrustZone::readData(std::uint8_t* buffer, unsigned int length, std::string&)
{
    return api_->CDC_Read(buffer, length);
}

int JLINKTessaroTrustZone::writeData(const std::uint8_t* buffer, unsigned int length, std::string&)
{
    return api_->CDC_Write(buffer, length);
}

bool JLINKTessaroTrustZone::disconnectDevice(std::string& err)
{
    if (!api_->complete()) return reportError(Code::DLL_LOAD_FAILED, err);
    if (getSelectedBootMode() == HALO_BOOT_MODE::SCI) {
        if (uartThroughTable_) api_->UART_DeInit();
        if (pinBehaviour_) pinBehaviour_->sciDisconnectPinSettings();
        api_->TIF_Select(TIF_SWD);
    } else if (getSelectedBootMode() == HALO_BOOT_MODE::SWD) {
        std::string ignored;
        disableDap(ignored);
    }
    api_->ClrRESET();
    sleepInMs(DISCONNECT_RESET_MS);
    api_->Close();
    return true;
}

bool JLINKTessaroTrustZone::disconnectJtagBootFirmwareComms(std::string& err)
{
    ITzTypeBehavior* behaviour = getTzType();
    if (getSelectedBootMode() != HALO_BOOT_MODE::SWD || behaviour == nullptr || !behaviour->supportProtLevel()) {
        return reportError(Code::ACTION_UNSUPPORTED, err);
    }
    setResetLevel(RESET_LOW);
    sleepInMs(LEAVE_BOOT_RESET_MS);
    if (!writeMemoryJtag(AP_OCDREG_JBMDR, 0, err)) return false;
    std::uint32_t csw = 0;
    if (!readApRegister(AP_CSW, csw)) return debugError(Code::AP_READ_FAILED, 0, err);
    if (!writeApRegister(AP_CSW, ~csw & CSW_VALUE)) return debugError(Code::DBG_SW_ENABLE_FAILED, 1, err);
    setResetLevel(RESET_RELEASE_SWD);
    return reportSuccess(err);
}

ITessaroTrustZone* createJLinkTrustZoneObject(std::string dllPath, HALO_LANGUAGE language,
                                              const std::string& baseDirectory)
{
    if (dllPath.empty() && language == HALO_LANGUAGE::ENGLISH && baseDirectory.empty()) {
        return new JLINKTessaroTrustZone();
    }
    return new JLINKTessaroTrustZone(dllPath, language, baseDirectory);
}

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
