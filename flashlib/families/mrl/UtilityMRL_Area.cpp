/*
 * Decides how each memory area of each chip group is reached. One routing function maps area type
 * and group to a command set, and erase, download and read each switch on its answer to call the
 * matching boot command. The remaining functions give the base offsets and the properties that
 * depend on the group. They rely on the family, bridge mode and device name in the MRL state, so
 * the connection must have set these first.
 */
#include "api/DeviceInfo.h"
#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "families/mrl/BootMRL_A.h"
#include "families/mrl/BootMRL_B.h"
#include "families/mrl/UtilityMRL.h"

namespace {

// The main flash shares the area type of the first data flash, so both names select the same
// route.
constexpr u32 AREA_EFLASH = AREA_DATA_FLASH_1;

// Refused means the area type is known but the group has no commands for it; Unknown means the
// type itself is not handled. Callers turn them into different error codes.
enum class Route { EFlash, QSPI, OQSPI, Firmware, Pindrel, Refused, Unknown };

// Which command set serves an area on a group.
Route RouteOf(const MRLSession& s, u32 areaType)
{
    const MRLDeviceFamily f = s.mrl.family;
    // Tested before the group, so this area takes the same route on all of them.
    if (areaType == AREA_EFLASH) return Route::EFlash;
    if (areaType == AREA_EXTERNAL_FLASH) {
        switch (f) {
        case MRL_FAMILY_MRLPX:
        case MRL_FAMILY_MRLTX:
        case MRL_FAMILY_LYX3Q7: return Route::QSPI;
        case MRL_FAMILY_MRLVX:
        case MRL_FAMILY_MRLWX: return Route::OQSPI;
        case MRL_FAMILY_MRLKX: return Route::Firmware;
        default: return Route::Refused;
        }
    }
    if (areaType == AREA_CONFIG_OTP) {
        // The bridge case has to come first: LYX3Q7 uses the firmware commands through a bridge
        // and its own OTP commands otherwise.
        if (f == MRL_FAMILY_MRLKX || (f == MRL_FAMILY_LYX3Q7 && s.mrl.bridgeMode)) return Route::Firmware;
        if (f == MRL_FAMILY_LYX3Q7) return Route::Pindrel;
        return Route::Refused;
    }
    return Route::Unknown;
}

}  // namespace

u32 UtilityMRL::Erase(const MRLSession& s, u32 areaType, u32 address, u32 size)
{
    SetResult(0);
    // Turned away before routing, because the firmware route leads to a block erase of the
    // external flash. On MRLKX an OTP address would otherwise end up there.
    if (areaType == AREA_CONFIG_OTP) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    switch (RouteOf(s, areaType)) {
    case Route::EFlash: return BootMRL_A::EraseEFlash(s, address, size);
    case Route::QSPI: return BootMRL_A::EraseQSPI(s, address, size);
    case Route::OQSPI: return BootMRL_A::EraseOQSPI(s, address, size);
    case Route::Firmware: return BootMRL_B::ActionSPIEraseBlock(s, address, static_cast<u16>(size));
    case Route::Refused: return SetResult(qvlerr::NOT_SUPPORTED);
    default: return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    }
}

u32 UtilityMRL::Download(const MRLSession& s, u32 areaType, u32 address, u32 size, const u8* data)
{
    SetResult(0);
    const bool otp = areaType == AREA_CONFIG_OTP;
    switch (RouteOf(s, areaType)) {
    case Route::EFlash: return BootMRL_A::DirectWriteEFlash(s, address, size, data);
    case Route::QSPI: return BootMRL_A::DirectWriteQSPI(s, address, size, data);
    case Route::OQSPI: return BootMRL_A::DirectWriteOQSPI(s, address, size, data);
    case Route::Firmware:
        // The firmware route serves two areas, so the area type still has to choose between the
        // OTP and the SPI command.
        return otp ? BootMRL_B::ActionOTPWrite(s, address, static_cast<u16>(size), data)
                   : BootMRL_B::ActionSPIWrite(s, address, static_cast<u16>(size), data);
    case Route::Pindrel: return BootMRL_A::WriteOTP(s, address, size, data);
    case Route::Refused: return SetResult(qvlerr::NOT_SUPPORTED);
    default: return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    }
}

u32 UtilityMRL::Read(const MRLSession& s, u32 areaType, u32 start, u32 end, u8* data)
{
    SetResult(0);
    const bool otp = areaType == AREA_CONFIG_OTP;
    // Both ends are inclusive: 0x100 to 0x1FF is 256 bytes. The firmware commands take a 16-bit
    // count, while the direct read commands take the end address.
    const u16 count = static_cast<u16>(end - start + 1);
    switch (RouteOf(s, areaType)) {
    case Route::EFlash: return BootMRL_A::ReadEFLash(s, start, end, data);
    case Route::QSPI: return BootMRL_A::ReadQSPI(s, start, end, data);
    case Route::OQSPI: return BootMRL_A::ReadOQSPI(s, start, end, data);
    case Route::Firmware:
        return otp ? BootMRL_B::ActionOTPRead(s, start, count, data) : BootMRL_B::ActionSPIRead(s, start, count, data);
    case Route::Pindrel: return BootMRL_A::ReadOTP(s, start, end - start + 1, data);
    case Route::Refused: return SetResult(qvlerr::NOT_SUPPORTED);
    default: return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    }
}

u32 UtilityMRL::GetMemoryAreaOffset(const MRLSession& s, u32 areaType)
{
    // The offset is subtracted from an address before it goes to the loader, so 0 means that the
    // address is passed on unchanged.
    switch (s.mrl.family) {
    case MRL_FAMILY_MRLPX:
        if (areaType == AREA_EFLASH) return 0x31000000;
        return areaType == AREA_EXTERNAL_FLASH ? 0x32000000 : 0;
    case MRL_FAMILY_LYX3Q7:
        if (areaType != AREA_CONFIG_OTP) return 0;
        // The same OTP area is mapped at a different base depending on whether the bridge is used.
        return s.mrl.bridgeMode ? 0x07F80000 : 0x400F2000;
    case MRL_FAMILY_MRLKX:
        // The exact device name decides, as it does for OTP support below; the two tests must stay
        // in step.
        return areaType == AREA_CONFIG_OTP && s.mrl.deviceName == "MRLK1-00" ? 0x07F80000 : 0;
    default: return 0;
    }
}

u32 UtilityMRL::GetFlashImageStartAddress(const MRLSession& s, u32 address)
{
    const MRLDeviceFamily f = s.mrl.family;
    if (f == MRL_FAMILY_MRLPX) {
        const u32 type = s.core.device->memory.GetAreaType(address);
        if (type == AREA_EFLASH) return 0x31000000;
        // Zero is a valid start address for other groups, so a separate value tells that there is
        // none.
        return type == AREA_EXTERNAL_FLASH ? 0x32000000 : NO_START_ADDRESS;
    }
    // Compares positions in the family enumeration. A group added or moved between these two would
    // silently be given start address 0.
    return f >= MRL_FAMILY_MRLTX && f <= MRL_FAMILY_LYX3Q7 ? 0 : NO_START_ADDRESS;
}

bool UtilityMRL::IsOrrimBaseDevice(MRLDeviceFamily f)
{
    return f == MRL_FAMILY_MRLPX || f == MRL_FAMILY_MRLTX || f == MRL_FAMILY_MRLVX || f == MRL_FAMILY_MRLWX ||
           f == MRL_FAMILY_LYX3Q7;
}

bool UtilityMRL::IsCortexM0PlusDevice(MRLDeviceFamily f)
{
    return f == MRL_FAMILY_MRLKX;
}

bool UtilityMRL::IsSupportHeader(MRLDeviceFamily f)
{
    // Also depends on the order of the enumeration, unlike the explicit list in IsOrrimBaseDevice.
    return f >= MRL_FAMILY_MRLTX && f <= MRL_FAMILY_MRLWX;
}

bool UtilityMRL::IsSupportedOTP(MRLDeviceFamily f, const std::string& name, u32 interfaceType)
{
    // LYX3Q7 has OTP support on any interface, whereas MRLKX needs both SWD and one exact device
    // name.
    if (f == MRL_FAMILY_LYX3Q7) return true;
    return f == MRL_FAMILY_MRLKX && interfaceType == INTERFACE_SWD && name == "MRLK1-00";
}
