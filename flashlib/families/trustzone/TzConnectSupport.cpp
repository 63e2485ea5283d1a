/*
 * Turns what a device reports at connect time into the session's DeviceInfo, or checks it against
 * a description that is already loaded. ReadSignature comes first and yields the boot code, from
 * which the protocol code is looked up; that code then takes part in choosing area types and
 * building area records. ReadAreas, MakeArea and ApplyAreas carry the memory map from raw records
 * to the description. IsLoadCompleted decides in MatchBootCode and ApplyAreas whether the device's
 * answer is stored or compared.
 */
#include "families/trustzone/TzConnectSupport.h"

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "families/trustzone/TzDevice.h"

namespace TzConnect {

LevelRaise LevelRaiseFromFlags(u32 connectFlags)
{
    // Tested first, so this flag wins when both are set.
    if ((connectFlags & CONNECT_FLAG_RAISE_AL2) != 0) return {true, 2};
    if ((connectFlags & CONNECT_FLAG_RAISE_AL1) != 0) return {true, 3};
    return {};
}

// Boot codes 1 and 2 share TZ_CODE_40, so only `hmac` tells them apart afterwards.
u32 ProtocolCodeLYXTZ(u8 bootCode, bool* hmac)
{
    *hmac = bootCode == 1;
    switch (bootCode) {
    case 1:
    case 2: return TZ_CODE_40;
    case 3: return TZ_CODE_42;
    case 5: return TZ_CODE_43;
    case 7: return TZ_CODE_44;
    case 8: return TZ_CODE_45;
    case 10: return TZ_CODE_46;
    default: return 0;
    }
}

u32 ProtocolCodeORVPZ(u8 bootCode) { return bootCode == 1 ? TZ_CODE_ORVPZ : 0; }

u32 AreaTypeLYXTZ(u8 kind, u32 protocolCode)
{
    switch (kind) {
    case 0x00: return AREA_CODE_FLASH_1;
    case 0x01: return AREA_CODE_FLASH_2;
    case 0x02: return AREA_CODE_FLASH_3;
    case 0x03: return AREA_CODE_FLASH_4;
    case 0x10: return AREA_DATA_FLASH_1;
    case 0x11: return AREA_DATA_FLASH_2;
    case 0x20: return AREA_CONFIG;
    case 0x21: return AREA_CONFIG + 1;
    case 0x22: return AREA_CONFIG + 2;
    // The same kind means a different area on one protocol code: 0x30 is the first OTP
    // configuration area with TZ_CODE_44 and the fourth plain one otherwise.
    case 0x30: return protocolCode == TZ_CODE_44 ? AREA_CONFIG_OTP : AREA_CONFIG + 3;
    case 0x31:
    case 0x32:
    // The low digit is the offset, so 0x32 gives AREA_CONFIG_OTP + 2.
    case 0x33: return AREA_CONFIG_OTP + (kind - 0x30);
    case 0x40: return AREA_EXTERNAL_FLASH;
    case 0x50: return AREA_SIP_FLASH_1;
    case 0x51: return AREA_SIP_FLASH_2;
    default: return 0;
    }
}

u32 AreaTypeLYXTZ_B(u8 kind)
{
    switch (kind) {
    case 0x00: return AREA_CODE_FLASH_1;
    case 0x01: return AREA_CODE_FLASH_2;
    case 0x20: return AREA_CONFIG;
    case 0x21: return AREA_CONFIG + 1;
    case 0x40: return AREA_EXTERNAL_FLASH;
    default: return 0;
    }
}

u32 AreaTypeORVPZ(u8 kind)
{
    // Code flash types are single bits, so kinds 0 to 3 give 1, 2, 4 and 8.
    if (kind <= 0x03) return u32{1} << kind;
    if (kind == 0x10 || kind == 0x11) return AREA_DATA_FLASH_1 << (kind - 0x10);
    if (kind == 0x20) return AREA_USER_BOOT_1;
    if (kind >= 0x30 && kind <= 0x37) return AREA_CONFIG + (kind - 0x30);
    if (kind >= 0x40 && kind <= 0x47) return AREA_CONFIG_OTP + (kind - 0x40);
    if (kind >= 0x50 && kind <= 0x57) return AREA_CONFIG_OTP_SELECTABLE + (kind - 0x50);
    return 0;
}

u32 CheckAreaCount(const TzSignature& signature)
{
    if (signature.areaCount == 0 || signature.areaCount > TZ_MAX_AREAS) {
        return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    }
    return 0;
}

u32 ReadSignature(const TzProtocol& p, const FlashSession& session, TzSignature& signature)
{
    u32 result = TzCommands::GetSignature(p, session.driver, &signature);
    if (result != 0) return result;
    // The count is checked before MatchBootCode, which may write to the description, so a
    // signature with a bad count leaves it unchanged.
    if ((result = CheckAreaCount(signature)) != 0) return result;
    return MatchBootCode(session, signature.bootCode);
}

bool NoAreaQuery(const FlashSession& session) { return session.settings->config[CONFIG_DEVICE_CHECK_OFF] != 0; }

u32 MatchBootCode(const FlashSession& session, u8 bootCode)
{
    DeviceInfo& device = *session.device;
    if (!device.IsLoadCompleted()) {
        // Without a loaded description the device's own boot code becomes the whole list, and any
        // earlier entries are replaced.
        device.deviceCode = {bootCode};
        return 0;
    }
    // With CONFIG_DEVICE_CHECK_OFF set, a differing boot code is accepted and the loaded list
    // stays as it is.
    if (!NoAreaQuery(session) && device.deviceCode != std::vector<u8>{bootCode}) {
        return SetResult(qvlerr::DEVICE_MISMATCH);
    }
    return 0;
}

void WriteIdentity(const FlashSession& session, const TzSignature& signature, bool withBootCodeText)
{
    DeviceInfo& device = *session.device;
    // The size is passed along because a name that uses all 16 bytes has no terminating zero.
    device.productName = GetSignatureDeviceName(signature.productName, sizeof signature.productName);
    if (withBootCodeText) device.bootCodeText = string_Format("%02X", signature.bootCode);
    device.bootFirmwareVersion =
        string_Format("V%d.%d.%d", signature.version[0], signature.version[1], signature.version[2]);
    std::string id;
    // Two hex digits per byte make a text of 32 characters.
    for (u8 b : signature.deviceId) id += string_Format("%02X", b);
    device.identificationText = id;
    device.trustZone.maxBaudrate = signature.maxBaudrate;
    device.trustZone.areaCount = signature.areaCount;
}

// The index travels as one byte, so `count` must not exceed 256. On a failure the records from
// that index on hold no complete answer.
u32 ReadAreas(const TzProtocol& p, const FlashSession& session, u32 count, std::vector<TzAreaInfo>& areas)
{
    areas.assign(count, TzAreaInfo{});
    for (u32 i = 0; i < count; ++i) {
        const u32 result = TzCommands::GetAreaInfo(p, session.driver, static_cast<u8>(i), &areas[i]);
        if (result != 0) return result;
    }
    return 0;
}

u32 MakeArea(const TzAreaInfo& info, u32 type, u32 protocolCode, tag_QVL_MemoryAreaInfo& area)
{
    // The end address is inclusive, hence the + 1: 0x100 to 0x1FF gives 0x100 bytes. In 64 bits a
    // span over the full 4 GiB comes out as 0x100000000 and is refused below instead of turning
    // into 0.
    const u64 size = u64{info.endAddress} - info.startAddress + 1;
    if (info.endAddress < info.startAddress || size > 0xFFFFFFFFu) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    area = MemoryInfo::CreateMemoryArea(type, protocolCode);
    area.start = info.startAddress;
    area.size = static_cast<u32>(size);
    area.writeUnit = info.writeUnit;
    area.eraseUnit = info.eraseUnit;
    area.checksumUnit = info.sumUnit;
    area.readUnit = info.readUnit;
    area.attribute = 0;
    return 0;
}

u32 ApplyAreas(const FlashSession& session, MemoryInfo fresh)
{
    DeviceInfo& device = *session.device;
    if (!device.IsLoadCompleted()) {
        device.memory = std::move(fresh);
        return 0;
    }
    // Equal counts are required first, since the loop looks up only the device's areas and would
    // not notice an extra one in the description.
    if (fresh.GetAreas().size() != device.memory.GetAreas().size()) return SetResult(qvlerr::DEVICE_MISMATCH);
    for (const tag_QVL_MemoryAreaInfo& area : fresh.GetAreas())
        if (!device.memory.CompareArea(area)) return SetResult(qvlerr::DEVICE_MISMATCH);
    return 0;
}

// The level is read into DeviceInfo before `transit` runs, because a transition such as
// TransitAuthenticationLevel decides from that cached value whether an exchange is needed. Without
// a raise request the result of the read is returned.
u32 ReadAndRaiseLevel(const FlashSession& session, const TzProtocol& p, const LevelRaise& raise,
                      u32 (*transit)(const FlashSession&, u8))
{
    DeviceInfo& device = *session.device;
    u32 result = TzCommands::GetAuthenticationLevel(p, session.driver, &device.authenticationLevel);
    if (result != 0 || !raise.raise) return result;
    result = transit(session, raise.target);
    if (result == 0) device.authenticationLevel = raise.target;
    return result;
}

}  // namespace TzConnect
