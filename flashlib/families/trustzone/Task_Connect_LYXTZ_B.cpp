/*
 * Opens the link, makes sure the provisioning software runs, then reads signature, areas,
 * boundaries and level in that order. Inside RunInternal a failing step throws through
 * CheckResult, so no step needs its own return; Run turns the exception back into a result code
 * and reports it with the closing event.
 */
#include "families/trustzone/Task_Connect_LYXTZ_B.h"

#include <vector>

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/Result.h"
#include "families/trustzone/BootLYXTZ_B.h"
#include "families/trustzone/TzDevice.h"
#include "families/trustzone/UtilityLYX_B.h"
#include "link/AbstractDriver.h"

u32 Task_Connect_LYXTZ_B::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_SETUP, 0, false);
    u32 result = 0;
    try {
        result = RunInternal(session);
    } catch (const qvl_exception& e) {
        result = e.code;
    }
    session.events->End(result);
    return result;
}

u32 Task_Connect_LYXTZ_B::RunInternal(const FlashSession& session)
{
    DeviceInfo& device = *session.device;
    AbstractDriver* link = session.driver;
    device.ClearConnectionState();
    {
        // The outcome of enabling the port is neither checked nor recorded; checking starts with
        // the rate change below.
        ResultRecordingOff quiet;
        link->EnableCommPort(true);
    }
    CheckResult(link->SetBaudrate(baudrate_));
    if (UtilityLYX_B::IsNotProvisioningSWDownloaded(session)) {
        CheckResult(link->SetBaudrate(DOWNLOAD_RATE));
        CheckResult(UtilityLYX_B::SetupProvisioningSW(session));
        // The software is downloaded at 115200, and the link drops to 9600 before the setting
        // phase begins.
        CheckResult(link->SetBaudrate(SETTLING_RATE));
        CheckResult(BootLYXTZ_B::CommunicateSettingPhase(link));
    }
    TzSignature signature;
    CheckResult(BootLYXTZ_B::GetSignature(link, &signature));
    CheckResult(TzConnect::CheckAreaCount(signature));

    // Set before the areas are read, because MakeArea needs the protocol code.
    device.protocolCode = TZ_CODE_LYXTZ_B;
    device.trustZone.hmacAuthentication = false;
    TzConnect::WriteIdentity(session, signature, false);
    device.trustZone.maxRateAtMost115200 = false;

    if (!TzConnect::NoAreaQuery(session)) {
        std::vector<TzAreaInfo> areas;
        CheckResult(TzConnect::ReadAreas(TZ_LYXTZ_B, session, signature.areaCount, areas));
        MemoryInfo fresh;
        for (const TzAreaInfo& info : areas) {
            const u32 type = TzConnect::AreaTypeLYXTZ_B(info.kind);
            // Type 0 marks an unknown kind; CheckResult throws, so such an area never reaches the
            // map.
            if (type == 0) CheckResult(SetResult(qvlerr::DEVICE_NOT_SUPPORTED));
            tag_QVL_MemoryAreaInfo area;
            CheckResult(TzConnect::MakeArea(info, type, device.protocolCode, area));
            fresh.AddArea(area);
        }
        CheckResult(TzConnect::ApplyAreas(session, fresh));
    }
    CheckResult(UtilityLYX_B::UpdateBoundaryInfo(session));
    CheckResult(TzConnect::ReadAndRaiseLevel(session, TZ_LYXTZ_B, raise_, &UtilityLYX_B::TransitAuthenticationLevel));
    return SetResult(0);
}
