/*
 * Identifies the device, maps its memory, settles the byte order and then reads boundaries and
 * authentication level. The byte order comes from the caller's connect flags and is stored in the
 * device description before it is sent. Each step returns a u32 code, and a nonzero one ends the
 * setup at once.
 */
#include "families/trustzone/Task_Connect_ORVPZ.h"

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/Result.h"
#include "families/trustzone/BootORVPZ.h"
#include "families/trustzone/UtilityORVPZ.h"
#include "link/AbstractDriver.h"

u32 Task_Connect_ORVPZ::RunSetup(const FlashSession& session)
{
    DeviceInfo& device = *session.device;
    AbstractDriver* link = session.driver;
    SetResult(0);
    device.ClearConnectionState();
    TzSignature signature;
    u32 result = TzConnect::ReadSignature(TZ_ORVPZ, session, signature);
    if (result != 0) return result;
    // No device code and an unknown device code both end up as 0 and share one error.
    const u32 code = device.deviceCode.empty() ? 0 : TzConnect::ProtocolCodeORVPZ(device.deviceCode[0]);
    if (code == 0) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    device.protocolCode = code;
    device.trustZone.hmacAuthentication = false;
    TzConnect::WriteIdentity(session, signature, true);
    link->SetMode(0, 1);

    if (!TzConnect::NoAreaQuery(session)) {
        std::vector<TzAreaInfo> areas;
        if ((result = TzConnect::ReadAreas(TZ_ORVPZ, session, signature.areaCount, areas)) != 0) return result;
        if ((result = _SetAreaInfoToDeviceInfo(session, areas)) != 0) return result;
    }

    // There is no default byte order: with neither flag set the connect stops here, after the
    // memory map is already applied.
    if ((connectFlags_ & (CONNECT_FLAG_LITTLE_ENDIAN | CONNECT_FLAG_BIG_ENDIAN)) == 0) {
        return SetResult(qvlerr::ENDIAN_REQUIRED);
    }
    // Little endian is tested first, so it wins if both flags are set.
    device.trustZone.byteOrder =
        (connectFlags_ & CONNECT_FLAG_LITTLE_ENDIAN) != 0 ? BootORVPZ::ENDIAN_LITTLE : BootORVPZ::ENDIAN_BIG;
    // The device learns the byte order before the boundary and level exchanges start.
    if ((result = BootORVPZ::NoticeEndian(link, device.trustZone.byteOrder)) != 0) return result;

    if ((result = UtilityORVPZ::UpdateBoundaryInfo(session)) != 0) return result;
    return TzConnect::ReadAndRaiseLevel(session, TZ_ORVPZ, raise_, &UtilityORVPZ::TransitAuthenticationLevel);
}

u32 Task_Connect_ORVPZ::_SetAreaInfoToDeviceInfo(const FlashSession& session, const std::vector<TzAreaInfo>& areas)
{
    DeviceInfo& device = *session.device;
    // Filled aside, so a bad area leaves the device's current map as it was.
    MemoryInfo fresh;
    for (const TzAreaInfo& info : areas) {
        const u32 type = TzConnect::AreaTypeORVPZ(info.kind);
        if (type == 0) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
        tag_QVL_MemoryAreaInfo area;
        const u32 result = TzConnect::MakeArea(info, type, device.protocolCode, area);
        if (result != 0) return result;
        fresh.AddArea(area);
    }
    return TzConnect::ApplyAreas(session, fresh);
}
