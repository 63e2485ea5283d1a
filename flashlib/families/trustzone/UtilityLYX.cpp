/*
 * Picks the conversion rule for a device's trust-zone boundaries, lists the key types for its
 * lifecycle transitions and sends it the boot program for external memory. The three boundary
 * methods all ask RuleFor, so both directions follow the same layout for one device. The boot
 * program has two sources: a small built-in one, sent with its outcome ignored, and the one in the
 * external-loader configuration, sent when a range starts in external flash and then remembered in
 * the device description.
 */
#include "families/trustzone/UtilityLYX.h"

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/core/Result.h"
#include "families/swd/ExternalMemory.h"
#include "families/trustzone/BootLYXTZ.h"
#include "families/trustzone/TzAuthentication.h"
#include "families/trustzone/TzBoundary.h"
#include "families/trustzone/TzDevice.h"
#include "image/HexBuffer.h"
#include "image/OptBuffer.h"

namespace {

// The configuration's memory interface kind for which the device takes the boot program.
constexpr u32 EXTERNAL_BOOT_MODE_SETTING = 1;

// Only TZ_CODE_42 and TZ_CODE_44 look at sipFlash: with it set they get SPLIT_WITH_SIP, without it
// SPLIT. A TZ_CODE_40 device gets CUMULATIVE whatever sipFlash says.
TzBoundary::Rule RuleFor(const DeviceInfo& device)
{
    const u32 code = device.protocolCode;
    if (code != TZ_CODE_42 && code != TZ_CODE_44) return TzBoundary::CUMULATIVE;
    return device.trustZone.sipFlash ? TzBoundary::SPLIT_WITH_SIP : TzBoundary::SPLIT;
}

// External memory is out of reach of the boot program, or handled elsewhere.
bool ExternalMemoryBootNotNeeded(const DeviceInfo& device)
{
    return device.deviceType == PROTOCOL_MRL || !device.externalMemory || device.externalLoaderSetting;
}

std::vector<u8> MakeBuiltInBootProgram()
{
    // Four routines in 64-byte slots: the first returns 0, the others -1.
    std::vector<u8> program(UtilityLYX::BUILT_IN_BOOT_PROGRAM_SIZE, 0xFF);
    const std::vector<std::pair<u32, std::vector<u8>>> slots = {
        {0, {0x81, 0xB0, 0x00, 0x90, 0x00, 0x20, 0x01, 0xB0, 0x70, 0x47, 0x00, 0x00}},
        {64, {0x81, 0xB0, 0x00, 0x90, 0x4F, 0xF0, 0xFF, 0x30, 0x01, 0xB0, 0x70, 0x47}},
        {128, {0x4F, 0xF0, 0xFF, 0x30, 0x70, 0x47, 0x00, 0x00}},
        {192, {0x83, 0xB0, 0x02, 0x90, 0x01, 0x91, 0x00, 0x92, 0x4F, 0xF0, 0xFF, 0x30, 0x03, 0xB0, 0x70, 0x47}}};
    // std::copy does not grow the vector, so each slot must end within the 208 bytes; the last one
    // does so exactly, 192 + 16. Gaps between routines keep the 0xFF fill.
    for (const auto& [offset, bytes] : slots) std::copy(bytes.begin(), bytes.end(), program.begin() + offset);
    return program;
}

}  // namespace

void UtilityLYX::ConvertBootBoundaryToOption(const FlashSession& session, const u16* boundary, u32* option)
{
    TzBoundary::Convert(RuleFor(*session.device), boundary, option);
}

void UtilityLYX::OverwriteBootBoundaryToOption(const FlashSession& session, const u16* boundary, u32* option)
{
    TzBoundary::Overwrite(RuleFor(*session.device), boundary, option);
}

u32 UtilityLYX::ConvertOptionToBootBoundary(const FlashSession& session, const u32* option, u16* boundary)
{
    return TzBoundary::ToDevice(RuleFor(*session.device), option, boundary);
}

std::vector<u32> UtilityLYX::GetDlmOptTypeKeys(const FlashSession& session)
{
    const u32 code = session.device->protocolCode;
    if (code == TZ_CODE_40 || code == TZ_CODE_45) return {opttype::SECKEY, opttype::NONSECKEY, opttype::RMAKEY};
    return {opttype::AL2KEY, opttype::AL1KEY, opttype::RMAKEY};
}

const std::vector<u8>& UtilityLYX::BuiltInBootProgram()
{
    static const std::vector<u8> program = MakeBuiltInBootProgram();
    return program;
}

void UtilityLYX::InitExternalMemoryBootCommand(const FlashSession& session)
{
    const DeviceInfo& device = *session.device;
    if (ExternalMemoryBootNotNeeded(device)) return;
    const std::vector<u8>& program = BuiltInBootProgram();
    {
        // The returned code is dropped and externalMemoryBootSent is left alone, so
        // SetupExternalMemoryBootCommand can still send the configured program later. The block
        // ends the life of quiet before the final SetResult(0).
        ResultRecordingOff quiet;
        BootLYXTZ::ExternalFlashSetting(session.driver, BootLYXTZ::OCTA_CLOCK_BUILT_IN, false,
                                        static_cast<u32>(program.size()), program.data());
    }
    SetResult(0);
}

u32 UtilityLYX::SetupExternalMemoryBootCommand(const FlashSession& session, const AddressRange& ranges)
{
    DeviceInfo& device = *session.device;
    if (ExternalMemoryBootNotNeeded(device)) return SetResult(0);
    for (const Address& range : ranges.GetList()) {
        // Only a range's start is tested. The first one in external flash settles the call, since
        // every path below returns.
        if (device.memory.GetAreaType(range.start) != AREA_EXTERNAL_FLASH) continue;
        if (device.externalMemoryBootSent) return SetResult(0);
        // The program's span comes from the file and may reach gigabytes: it
        // is read from the image frame by frame as it goes out, never whole.
        HexBuffer image;
        u32 first = 0;
        u32 size = 0;
        u32 result = ExternalMemory::LoadLibraryImage(device.externalLoader, image, first, size);
        if (result != 0) return result;
        const ExternalLoaderConfigurationParameter& p = device.externalLoader.GetParameter();
        if (p.bootMode != EXTERNAL_BOOT_MODE_SETTING) return SetResult(qvlerr::DEVICE_EXTERNAL_FLASH);
        const u8 clock = static_cast<u8>(p.settings[0]);
        // Offsets count from the image's first address: with first 0x1000, offset 0x40 reads from
        // 0x1040. The lambda holds image by reference, so it is valid only while this block runs.
        const auto program = [&image, first](u32 offset, u32 length, u8* out) {
            return image.GetData(first + offset, length, out, 0);  // unwritten bytes read 0xFF
        };
        result = BootLYXTZ::ExternalFlashSetting(session.driver, clock, p.settings[1] == 0, size, program);
        // Set on success alone, so after a failed send the next call tries again.
        if (result == 0) device.externalMemoryBootSent = true;
        return result;
    }
    return SetResult(0);
}
