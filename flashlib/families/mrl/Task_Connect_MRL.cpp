/*
 * Connects to a radio SoC and fills in the session state that the later tasks rely on. The
 * interface and selector pick one of five routes: the SWD routes identify the chip by its ID,
 * while the serial and bridge routes take a fixed family. One chain follows: store the family,
 * load the configurations file (not for a bridge) and the boot loader, set the loader up, query
 * the external flash or download the bridge firmware, then build the area list. Later steps use
 * what earlier ones stored, so the order matters, and the first failure ends the chain.
 */
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/Utility.h"
#include "families/mrl/MRLAreas.h"
#include "families/mrl/Tasks_MRL.h"
#include "families/mrl/UtilityMRL.h"
#include "link/AbstractDriver.h"

namespace {

constexpr u32 SELECTOR_0 = 0x30;
constexpr u32 SELECTOR_1 = 0x31;
constexpr s32 ANSWER_SIZE = 512;
constexpr u32 IDENTIFY_WAIT_MS = 10;

// A J-Link command; a non-empty answer is the error text.
u32 Command(AbstractDriver& link, const char* command)
{
    // Zeroed first, so an answer the link leaves untouched reads as no error. The call's own
    // return value is not used; the text alone decides.
    char answer[ANSWER_SIZE] = {};
    link.JLink_ExecuteCommand(command, answer, ANSWER_SIZE);
    answer[ANSWER_SIZE - 1] = '\0';
    if (answer[0] != '\0') return SetResult(qvlerr::TOOL_CONNECT, answer);
    return SetResult(0);
}

void Inform(const MRLSession& s, const std::string& text)
{
    s.core.events->Message(EVENT_MESSAGE_INFORMATION, text);
}

}  // namespace

u32 Task_Connect_MRL::_DebuggerConnect(u32* chipId, MRLDeviceFamily* family)
{
    AbstractDriver& link = *s_.core.driver;
    // The family is not known yet, so the chip ID is read under the Cortex-M33 setting. A
    // Cortex-M0+ part is given its own setting and connected a second time below.
    if (Command(link, "Device = Cortex-M33") != 0) return GetResult();
    if (selector_ == SELECTOR_0 && Command(link, "CORESIGHT_SetIndexAHBAPToUse = 2") != 0) return GetResult();
    link.SetBaudrate(swdSpeed_);
    link.Debugger_ConnectDevice();
    link.Debugger_Reset(0);
    // Gives the chip time to come out of reset before its ID is read.
    Wait_ms(IDENTIFY_WAIT_MS);
    if (!UtilityMRL::FindSupportedDevice(s_, chipId, family)) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    if (UtilityMRL::IsCortexM0PlusDevice(*family)) {
        if (Command(link, "Device = Cortex-M0+") != 0) return GetResult();
        link.Debugger_ConnectDevice();
    }
    return SetResult(0);
}

u32 Task_Connect_MRL::_SetDeviceInfo(u32 chipId, MRLDeviceFamily family, bool bridge)
{
    DeviceInfo& device = *s_.core.device;
    // Low byte first: chip ID 0x12345678 becomes 78 56 34 12. Serial and bridge connections pass
    // 0, which gives four zero bytes.
    const std::vector<u8> code = {static_cast<u8>(chipId), static_cast<u8>(chipId >> 8), static_cast<u8>(chipId >> 16),
                                  static_cast<u8>(chipId >> 24)};
    // A record that is already loaded is compared with the connected device and left as it is;
    // otherwise it is filled in further down.
    const bool complete = device.IsLoadCompleted();
    if (complete && device.deviceCode != code) return SetResult(qvlerr::DEVICE_MISMATCH);

    MRLAreaInput in;
    in.family = family;
    in.bridgeMode = bridge;
    in.externalPresent = device.externalMemory;
    in.externalSize = UtilityMRL::GetExternalFlashSize(s_);
    in.otpSupport = s_.mrl.otpSupport;
    in.configVersion = s_.mrl.boot.flashConfiguration.GetVersion();
    in.configFound = s_.mrl.boot.flashConfiguration.FindParameter(device.jedecId, in.config);
    std::vector<tag_QVL_MemoryAreaInfo> areas;
    if (CreateMRLMemoryAreas(in, areas) != 0) return GetResult();

    if (complete) {
        // The counts must match as well, because the loop looks up the new areas and would miss an
        // extra one in the record.
        bool same = areas.size() == device.memory.GetAreas().size();
        for (const tag_QVL_MemoryAreaInfo& a : areas) same = same && device.memory.CompareArea(a);
        return SetResult(same ? 0 : qvlerr::DEVICE_MISMATCH);
    }
    device.protocolCode = DEVICE_PROTOCOL_MRL;
    device.deviceCode = code;
    device.memory.Clear();
    for (const tag_QVL_MemoryAreaInfo& a : areas) device.memory.AddArea(a);
    return SetResult(0);
}

u32 Task_Connect_MRL::_Connect()
{
    // Clears the result of earlier work, since the failure paths here return the recorded code
    // through GetResult().
    SetResult(0);
    AbstractDriver& link = *s_.core.driver;
    MRLDeviceState& mrl = s_.mrl;
    const u32 interfaceType = link.GetInterfaceType();
    u32 chipId = 0;
    MRLDeviceFamily family = MRL_FAMILY_NONE;
    // What each route allows: SWD takes header support from the family, and serial with selector
    // 0x30 has it fixed to true. Chip erase goes with selector 0x31 on SWD and serial. The bridge
    // has neither.
    bool header = false, chipErase = false, bridge = false, uart = false;
    if (interfaceType == INTERFACE_SWD && (selector_ == SELECTOR_0 || selector_ == SELECTOR_1)) {
        if (_DebuggerConnect(&chipId, &family) != 0) return GetResult();
        header = UtilityMRL::IsSupportHeader(family);
        chipErase = selector_ == SELECTOR_1;
    } else if (interfaceType == INTERFACE_SERIAL && (selector_ == SELECTOR_0 || selector_ == SELECTOR_1)) {
        link.EnableCommPort(true);
        family = selector_ == SELECTOR_0 ? MRL_FAMILY_MRLWX : MRL_FAMILY_LYX3Q7;
        header = selector_ == SELECTOR_0;
        chipErase = selector_ == SELECTOR_1;
        uart = true;
    } else if (interfaceType == INTERFACE_SERIAL_BRIDGE && selector_ == SELECTOR_1) {
        link.EnableCommPort(true);
        family = MRL_FAMILY_LYX3Q7;
        bridge = true;
        uart = true;
    } else {
        return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    }
    // Stored before the helpers below receive the session. A failure further on returns with these
    // values still set.
    mrl.family = family;
    mrl.boot.uartConnection = uart;
    mrl.chipId = chipId;
    mrl.bridgeMode = bridge;
    mrl.headerSupport = header;
    mrl.chipEraseSupport = chipErase;
    s_.core.device->supportHeader = header;

    const std::string& folder = s_.core.settings->executableDirectory;
    if (!bridge) {
        const std::string path = UtilityMRL::GetFlashConfigurationsFilePath(family);
        Inform(s_, string_Format("Loading flash configurations file... (%s)", path.c_str()));
        if (mrl.boot.flashConfiguration.LoadFile(folder + path) != 0) return GetResult();
        Inform(s_, "Completed.");
    }

    const std::string name = UtilityMRL::GetDeviceName(s_, family, chipId, bridge);
    const std::string loader = UtilityMRL::GetSDKBootloaderFilePath(family, chipId, name);
    Inform(s_, string_Format("Loading bootloader binary... (%s)", loader.c_str()));
    // An empty loader path is passed on empty. Joined with the folder it would become the folder's
    // own path and no longer show that there is no file.
    if (UtilityMRL::GetSDKBootloaderBinary(loader.empty() ? loader : folder + loader, mrl.boot.bootloaderImage,
                                           &mrl.boot.imageCrc) != 0) {
        return GetResult();
    }
    Inform(s_, "Completed. " + ConvertSizeString(static_cast<u32>(mrl.boot.bootloaderImage.size())));

    mrl.deviceName = name;
    s_.core.device->productName = name;
    mrl.boot.bootloaderPath = loader;
    mrl.otpSupport = UtilityMRL::IsSupportedOTP(family, name, interfaceType);
    // Serial and bridge connections read no chip ID, so the text is left alone there. On SWD it
    // has eight digits: 0x1A2B gives 00001A2B.
    if (chipId != 0) s_.core.device->bootCodeText = string_Format("%08X", chipId);

    if (UtilityMRL::SetupBootloader(s_) != 0) return GetResult();

    if (bridge) {
        std::string version;
        if (UtilityMRL::BridgeDownloadFirmware(s_, &version) != 0) return GetResult();
        Inform(s_, string_Format("Bridge completed. (%s)", version.c_str()));
    } else {
        Inform(s_, "Read xSPI flash device informations...");
        if (UtilityMRL::SetExternalFlashInfo(s_) != 0) return GetResult();
        Inform(s_, "Completed.");
    }
    // Comes last because the area list depends on the configurations, the OTP support and the
    // external flash size gathered above.
    return _SetDeviceInfo(chipId, family, bridge);
}

u32 Task_Connect_MRL::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_SETUP, 0, false);
    const u32 result = _Connect();
    session.events->End(result);
    return result;
}
