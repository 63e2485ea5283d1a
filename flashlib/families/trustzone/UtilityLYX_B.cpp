/*
 * Converts boundaries under the non-secure-only rule, lists lifecycle key types, and downloads to
 * and queries the boot ROM. SetupProvisioningSW and DownloadUserImage both go through Download,
 * which sends the boot image held in the device description and reports through the session's
 * events. The two query methods read their answer from result codes, so a failing command is an
 * ordinary outcome there.
 */
#include "families/trustzone/UtilityLYX_B.h"

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "families/trustzone/BootLYXTZ_B.h"
#include "families/trustzone/TzAuthentication.h"
#include "families/trustzone/TzBoundary.h"
#include "families/trustzone/TzDevice.h"
#include "image/OptBuffer.h"
#include "link/TemporaryTimeout.h"

namespace {

constexpr u8 OEM_ROOT_KEY_IDS = 4;

// Announces a download, runs it and reports how it ended.
u32 Download(const FlashSession& session, const char* announcement, bool withHeader, u8 headerType)
{
    EventControl& events = *session.events;
    events.Message(EVENT_MESSAGE_INFORMATION, announcement);
    const u32 result = BootLYXTZ_B::DownloadImage(session.driver, session.device->bootImage, withHeader, headerType);
    {
        // Reporting runs with result recording off, so that formatting the text and sending the
        // message leave the download's code as the last result.
        ResultRecordingOff quiet;
        if (result != 0) {
            events.Message(EVENT_MESSAGE_INFORMATION,
                           string_Format("Download failed (%s)", GetQVLErrorString(result, LANGUAGE_ENGLISH).c_str()));
        } else {
            events.Message(EVENT_MESSAGE_INFORMATION, "Completed.");
        }
    }
    return result;
}

}  // namespace

void UtilityLYX_B::ConvertBootBoundaryToOption(const FlashSession&, const u16* boundary, u32* option)
{
    TzBoundary::Convert(TzBoundary::NON_SECURE_ONLY, boundary, option);
}

u32 UtilityLYX_B::ConvertOptionToBootBoundary(const FlashSession&, const u32* option, u16* boundary)
{
    return TzBoundary::ToDevice(TzBoundary::NON_SECURE_ONLY, option, boundary);
}

std::vector<u32> UtilityLYX_B::GetDlmOptTypeKeys(const FlashSession& session)
{
    switch (session.device->protocolCode) {
    case TZ_CODE_42:
    case TZ_CODE_44:
    case TZ_CODE_ORVPZ:
    case TZ_CODE_LYXTZ_B: return {opttype::AL2KEY, opttype::AL1KEY, opttype::RMAKEY};
    // Other codes get an empty list here, whereas UtilityLYX falls back to the AL2, AL1 and RMA
    // keys.
    default: return {};
    }
}

bool UtilityLYX_B::IsNotProvisioningSWDownloaded(const FlashSession& session)
{
    // Holds the 500 ms limit until the method returns. Any nonzero inquiry result, not only a
    // timeout, yields true.
    TemporaryTimeout timeout(session.driver, INQUIRY_TIMEOUT_MS);
    return BootLYXTZ_B::Inquiry(session.driver) != 0;
}

u32 UtilityLYX_B::SetupProvisioningSW(const FlashSession& session)
{
    const DeviceInfo& device = *session.device;
    // Without a loaded image the kind counts as 0, so a value left in bootImageKind is ignored. A
    // user image, kind 1, is refused below as well.
    const u32 kind = device.bootImageLoaded ? device.bootImageKind : 0;
    if (kind != BOOT_IMAGE_PSW_ENCRYPTED && kind != BOOT_IMAGE_PSW_ENCRYPTED_SIGNED) {
        return SetResult(qvlerr::NO_DATA_IN_RANGE, "Provisioning Software image file is not set");
    }
    if (kind == BOOT_IMAGE_PSW_ENCRYPTED_SIGNED) {
        return Download(session, "Downloading Provisioning SW (Encrypted + Signed) ...", true,
                        BootLYXTZ_B::PSW_ENCRYPTED_SIGNED);
    }
    return Download(session, "Downloading Provisioning SW (Encrypted) ...", true, BootLYXTZ_B::PSW_ENCRYPTED);
}

u32 UtilityLYX_B::DownloadUserImage(const FlashSession& session)
{
    return Download(session, "Downloading User Image ...", false, 0);
}

bool UtilityLYX_B::IsEmptyOemRootPublicKey(const FlashSession& session)
{
    // Failures are expected while probing, so they are not recorded. IDs 0 to 3 are tried with
    // both root-of-trust types: eight failed checks give true, and the first success ends the
    // search with false.
    ResultRecordingOff quiet;
    for (u8 id = 0; id < OEM_ROOT_KEY_IDS; ++id) {
        if (BootLYXTZ_B::Verify_OemRootKey(session.driver, id, BootLYXTZ_B::ROOT_OF_TRUST_132) == 0) return false;
        if (BootLYXTZ_B::Verify_OemRootKey(session.driver, id, BootLYXTZ_B::ROOT_OF_TRUST_164) == 0) return false;
    }
    return true;
}
