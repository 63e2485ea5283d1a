/*
 * Builds the device description in stages, each relying on the one before: the signature gives the
 * protocol code, the code decides how area records are decoded, and the finished memory map
 * precedes the boundary queries. Results are plain u32 codes with 0 for success, and the first
 * failure ends the setup. The protocol code also picks the last stage: boundaries alone,
 * boundaries plus authentication level, or an inquiry that can lead to the ID-code exchange.
 */
#include "families/trustzone/Task_Connect_LYXTZ.h"

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/Result.h"
#include "families/trustzone/BootLYXTZ.h"
#include "families/trustzone/TzDevice.h"
#include "families/trustzone/UtilityLYX.h"
#include "link/AbstractDriver.h"

u32 Task_Connect_LYXTZ::RunSetup(const FlashSession& session)
{
    DeviceInfo& device = *session.device;
    AbstractDriver* link = session.driver;
    SetResult(0);
    device.ClearConnectionState();
    TzSignature signature;
    u32 result = TzConnect::ReadSignature(TZ_LYXTZ, session, signature);
    if (result != 0) return result;

    bool hmac = false;
    // An empty device code list gives 0, the same value the lookup gives for an unknown device, so
    // both leave through one error.
    const u32 code = device.deviceCode.empty() ? 0 : TzConnect::ProtocolCodeLYXTZ(device.deviceCode[0], &hmac);
    if (code == 0) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    device.protocolCode = code;
    device.trustZone.hmacAuthentication = hmac;
    TzConnect::WriteIdentity(session, signature, true);
    device.trustZone.maxRateAtMost115200 = signature.maxBaudrate <= TZ_SLOW_RATE_LIMIT;
    // A maximum equal to the limit still counts as slow and leaves the link mode alone.
    if (signature.maxBaudrate > TZ_SLOW_RATE_LIMIT) link->SetMode(0, 1);

    if (!TzConnect::NoAreaQuery(session)) {
        std::vector<TzAreaInfo> areas;
        if ((result = TzConnect::ReadAreas(TZ_LYXTZ, session, signature.areaCount, areas)) != 0) return result;
        if ((result = _SetAreaInfoToDeviceInfo(session, areas)) != 0) return result;
    }

    switch (code) {
    case TZ_CODE_40:
    case TZ_CODE_45: return UtilityLYX::UpdateBoundaryInfo(session);
    case TZ_CODE_42:
    case TZ_CODE_44:
        if ((result = UtilityLYX::UpdateBoundaryInfo(session)) != 0) return result;
        return TzConnect::ReadAndRaiseLevel(session, TZ_LYXTZ, raise_, &UtilityLYX::TransitAuthenticationLevel);
    default: break;
    }
    // Codes 43 and 46: a protected device waits for its ID code.
    result = BootLYXTZ::Inquiry(link);
    // Zero leaves here too: a device that answers the inquiry normally needs no ID code.
    if (result != qvlerr::DEVICE_PROTECTION) return result;
    return UnlockWithIdCode(session);
}

u32 Task_Connect_LYXTZ::UnlockWithIdCode(const FlashSession& session)
{
    DeviceInfo& device = *session.device;
    std::vector<u8>& known = *device.GetConnectData(DeviceInfo::CONNECT_KIND_ID_CODE);
    std::vector<u8> id(BootLYXTZ::ID_CODE_SIZE, 0xFF);
    // A remembered code is tried without asking, but only if its length fits; otherwise the user
    // is asked.
    if (known.size() == BootLYXTZ::ID_CODE_SIZE) {
        id = known;
    } else if (session.events->QueryID(DeviceInfo::CONNECT_KIND_ID_CODE, BootLYXTZ::ID_CODE_SIZE, id.data()) != 0) {
        return SetResult(qvlerr::CANCELED);
    }
    const u32 result = BootLYXTZ::CheckIDAuth(session.driver, id.data());
    if (result == 0) {
        // `known` refers to the device's own connect data, so this stores the code for the next
        // connect. A rejected code is not stored.
        known = id;
        return 0;
    }
    if (result == qvlerr::DEVICE_AUTHENTICATION) session.events->Warning(EVENT_WARNING_ID_REJECTED);
    return result;
}

u32 Task_Connect_LYXTZ::_SetAreaInfoToDeviceInfo(const FlashSession& session, const std::vector<TzAreaInfo>& areas)
{
    DeviceInfo& device = *session.device;
    const bool loaded = device.IsLoadCompleted();
    // The map is collected aside, so an unknown kind or a failing conversion returns before the
    // device's memory map is replaced.
    MemoryInfo fresh;
    std::vector<tag_QVL_MemoryAreaInfo> external;
    // A later connect describes the device anew.
    device.trustZone.sipFlash = false;
    if (!loaded) device.externalMemory = false;
    for (const TzAreaInfo& info : areas) {
        const u32 type = TzConnect::AreaTypeLYXTZ(info.kind, device.protocolCode);
        if (type == 0) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
        // With a completed load, the external areas already held by the device win over the ones
        // it reports.
        if (type == AREA_EXTERNAL_FLASH && loaded) continue;
        tag_QVL_MemoryAreaInfo area;
        const u32 result = TzConnect::MakeArea(info, type, device.protocolCode, area);
        if (result != 0) return result;
        if (type == AREA_EXTERNAL_FLASH) {
            external.push_back(area);
            continue;
        }
        if (MemoryInfo::IsSipFlash(type)) device.trustZone.sipFlash = true;
        fresh.AddArea(area);
    }
    u32 result = TzConnect::ApplyAreas(session, fresh);
    if (result != 0) return result;
    if (!loaded) device.externalMemoryAreas = external;
    if (device.externalMemoryAreas.empty() && !device.externalLoaderSetting) return 0;
    if (device.externalLoaderSetting) return SetResult(qvlerr::FATAL);
    // The memory of an external-loader configuration replaces what a parameter file listed.
    if (loaded) device.memory.RemoveArea(AREA_EXTERNAL_FLASH);
    // Without a loaded external loader there is nothing to build, which counts as success.
    result = device.externalLoader.IsLoaded() ? device.CreateExternalMemoryInfo() : 0;
    device.externalMemory = true;
    return result;
}
