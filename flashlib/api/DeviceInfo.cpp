#include "api/DeviceInfo.h"

#include <algorithm>

#include "api/ApiConstants.h"
#include "api/Result.h"

namespace {

// What the protocol decision reads from an 8-byte flash-technology record:
// records of the second technology phase (first byte 0x30) have neither
// capability; otherwise the first byte 0x11 and bit 0 of the second byte
// tell them.
bool HasTechnologyCapability1002(const std::vector<u8>& code)
{
    return code.size() == 8 && code[0] != 0x30 && code[0] == 0x11;
}

bool HasTechnologyCapability1105(const std::vector<u8>& code)
{
    return code.size() == 8 && code[0] != 0x30 && (code[1] & 1) != 0;
}

}  // namespace

void DeviceInfo::Initialize()
{
    productName.clear();
    protocolCode = 0;
    deviceCode.clear();
    supportFAW = supportAWPR = supportBANKSWP = supportESW = false;
    clockMode = 0;
    oscFrequency = cpuFrequency = sciFrequency = FrequencyRange{};
    supportedClocks.clear();
    cpuRatios.clear();
    sciRatios.clear();
    memory.Clear();
    flashLibraryDevice = false;
    supportHeader = false;
    idAuthenticationRequired = false;
    knownIdCode.clear();
    versionText.clear();
    specialAreas.clear();
    icuMode = false;
    serialProgrammingDisabled = false;
    kilnF2AreaCount = 0;
    systemClock = peripheralClock = 0;
    deviceCodeText.clear();
    extendedBlockAddressing = extensionInquiry = bigEndian = false;
    swdTargetId = 0;
    dapEnabled = false;
    dpSelectCache = DP_SELECT_UNKNOWN;
    externalMemory = false;
    externalFlashName.clear();
    externalFlashSize = 0;
    jedecId = {};
    bootImageLoaded = false;
    bootImageKind = 0;
    bootImage.clear();
    bootCodeText.clear();
    identificationText.clear();
    bootFirmwareVersion.clear();
    authenticationLevel = DEFAULT_AUTHENTICATION_LEVEL;
    checksumKind = 0;
    deviceChecksums.clear();
    fileChecksums.clear();
    for (auto& list : connectData_) list.clear();
    externalMemoryAreas.clear();
    loaded = false;
}

u32 DeviceInfo::_DecideProtocol() const
{
    switch (deviceType) {
    case 1:
        if (deviceCode.size() == 4) return 3;
        if (deviceCode.size() == 8) return deviceCode[0] == 0x30 ? 14 : 10;
        return 0;
    case 2:
        if (deviceCode.size() != 8) return 0;
        if (HasTechnologyCapability1002(deviceCode)) return 12;
        if (HasTechnologyCapability1105(deviceCode)) return 11;
        return 10;
    case 3: return 1;
    case 4: return 2;
    case 5: return 20;
    default: return 0;
    }
}

void DeviceInfo::ClearConnectionState()
{
    bigEndian = false;
    extendedBlockAddressing = false;
    extensionInquiry = false;
    systemClock = peripheralClock = 0;
    deviceCodeText.clear();
    versionText.clear();
    identificationText.clear();
    swdTargetId = 0;
    flashLibraryDevice = false;
    authenticationLevel = DEFAULT_AUTHENTICATION_LEVEL;
}

bool DeviceInfo::SupportsChecksum(u32 areaType) const
{
    if (deviceType == 1 && MemoryInfo::IsConfigArea(areaType)) return false;
    return MemoryInfo::IsCodeFlash(areaType) || MemoryInfo::IsDataFlash(areaType) ||
           MemoryInfo::IsUserBoot(areaType) || MemoryInfo::IsConfigArea(areaType) ||
           MemoryInfo::IsSecurityArea(areaType) || MemoryInfo::IsBlockProtection(areaType);
}

u32 DeviceInfo::_DecideChecksumUnitSize(u32 areaType, u32 writeUnit) const
{
    if (!SupportsChecksum(areaType)) return 0;
    switch (protocolCode) {
    case 1:
    case 4:
    case 5:
    case 6: return writeUnit;
    case 10:
    case 11:
    case 12: return 0x400;
    case 14: return MemoryInfo::IsConfigArea(areaType) ? 0 : 0x400;
    case 30:
    case 31: return 1;
    case 40:
        if (MemoryInfo::IsDataFlash(areaType)) return 0x400;
        return MemoryInfo::IsConfigArea(areaType) ? 0x100 : 0x8000;
    default: return 0;
    }
}

bool DeviceInfo::SupportsRangeChecksumType(u32 kind)
{
    return kind != 1 && kind != 8;
}

std::vector<u32> DeviceInfo::GetChecksumableAreas() const
{
    std::vector<u32> types;
    const AddressRange writable = memory.AreaToAddressList(AREA_SELECT_MEMORY, MemoryInfo::Write);
    for (const Address& r : writable.GetList()) {
        const u32 type = memory.GetAreaType(r.start);
        if (!SupportsChecksum(type)) continue;
        if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
    }
    return types;
}

AddressRange DeviceInfo::GetChecksumableRanges(const AddressRange& ranges) const
{
    AddressRange result;
    for (const Address& r : ranges.GetList()) {
        AddressRange one;
        one.AddTail(r);
        const AddressRange operable = memory.GetOperableAddressRange(one, MemoryInfo::Sum);
        for (const Address& piece : operable.GetList())
            if (SupportsChecksum(memory.GetAreaType(piece.start))) result.AddTail(piece);
    }
    return result;
}

std::vector<u8>* DeviceInfo::GetConnectData(u32 kind)
{
    const u32* end = std::end(CONNECT_KINDS);
    const u32* found = std::find(std::begin(CONNECT_KINDS), end, kind);
    return found == end ? nullptr : &connectData_[found - std::begin(CONNECT_KINDS)];
}

const std::vector<u8>* DeviceInfo::GetConnectData(u32 kind) const
{
    return const_cast<DeviceInfo*>(this)->GetConnectData(kind);
}

u32 DeviceInfo::SetConnectInfo(u32 kind, u32 length, const u8* bytes)
{
    std::vector<u8>* list = GetConnectData(kind);
    if (list == nullptr || kind == CONNECT_KIND_STATE0_KEY || kind == CONNECT_KIND_STATE8_KEY)
        return SetResult(qvlerr::INVALID_ARGUMENT, "Unknown connection data kind");
    list->assign(bytes, bytes + length);
    return SetResult(0);
}
