/*
 * Holds what is known about the connected device and derives from it the protocol number, checksum
 * units and external flash areas. Initialize resets the whole description, while
 * ClearConnectionState drops only selected connection results. Checksum decisions share
 * SupportsChecksum, and the stored connection data is reached through GetConnectData.
 */
#include "api/DeviceInfo.h"

#include <algorithm>

#include "api/KilnFTypeCode.h"
#include "api/core/ApiConstants.h"
#include "api/core/Result.h"

void DeviceInfo::Initialize()
{
    // Assigning through a base reference resets that base part alone, so a newly added base class
    // needs its own line here.
    static_cast<DeviceIdentity&>(*this) = DeviceIdentity{};
    static_cast<DeviceClocks&>(*this) = DeviceClocks{};
    static_cast<DeviceFamilyState&>(*this) = DeviceFamilyState{};
    static_cast<DeviceDebugPort&>(*this) = DeviceDebugPort{};
    static_cast<DeviceExternalFlash&>(*this) = DeviceExternalFlash{};
    static_cast<DeviceBoot&>(*this) = DeviceBoot{};
    static_cast<DeviceChecksums&>(*this) = DeviceChecksums{};
    memory.Clear();
    for (auto& list : connectData_) list.clear();
    loaded = false;
}

u32 DeviceInfo::_DecideProtocol() const
{
    switch (deviceType) {
    case PROTOCOL_GENERIC_ORV:
        if (deviceCode.size() == 4) return DEVICE_PROTOCOL_ORV_GEN1;
        // An eight-byte code starting with 0x30 gives 14 and another first byte gives 10; lengths
        // other than 4 and 8 end in 0.
        if (deviceCode.size() == 8) return deviceCode[0] == 0x30 ? 14 : 10;
        return 0;
    case PROTOCOL_GENERIC_ZANT:
        if (deviceCode.size() != 8) return 0;
        // The order decides for a code that satisfies both tests: it gets 12, not 11.
        if (KilnFTypeCode::IsKpx(deviceCode)) return 12;
        if (KilnFTypeCode::HasReadEx(deviceCode)) return 11;
        return 10;
    case PROTOCOL_PYK: return 1;
    case PROTOCOL_PYKLP: return 2;
    case PROTOCOL_GENERIC_HALCYRA: return 20;
    default: return 0;
    }
}

// The memory map, the stored connection data, the device type and the loaded flag survive this
// call.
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
    trustZone.boundary = {};
    authenticationLevel = DEFAULT_AUTHENTICATION_LEVEL;
}

bool DeviceInfo::SupportsChecksum(u32 areaType) const
{
    // This must come before the general list, which would accept the config area.
    if (deviceType == PROTOCOL_GENERIC_ORV && MemoryInfo::IsConfigArea(areaType)) return false;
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
    // Data flash gets 0x400, config areas 0x100 and the other supported areas, such as code flash,
    // 0x8000.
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
        // Each type is listed once, in the order its first writable range appears.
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
        // Ranges are handled one at a time, and each resulting piece is judged by the area type at
        // its start address.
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
    // The position in CONNECT_KINDS is also the index into connectData_, so the third kind uses
    // connectData_[2] and the array needs a slot for each kind.
    return found == end ? nullptr : &connectData_[found - std::begin(CONNECT_KINDS)];
}

const std::vector<u8>* DeviceInfo::GetConnectData(u32 kind) const
{
    // Casting const away is sound because the other overload only looks up a slot and changes
    // nothing.
    return const_cast<DeviceInfo*>(this)->GetConnectData(kind);
}

u32 DeviceInfo::SetConnectInfo(u32 kind, u32 length, const u8* bytes)
{
    std::vector<u8>* list = GetConnectData(kind);
    // The two state keys are refused here even when GetConnectData has a slot for them.
    if (list == nullptr || kind == CONNECT_KIND_STATE0_KEY || kind == CONNECT_KIND_STATE8_KEY)
        return SetResult(qvlerr::INVALID_ARGUMENT, "Unknown connection data kind");
    // The old value is replaced entirely, and its new size is what GetConnectValue compares with
    // the requested length.
    list->assign(bytes, bytes + length);
    return SetResult(0);
}

u32 DeviceInfo::CreateExternalMemoryInfo()
{
    const ExternalLoaderConfigurationParameter& p = externalLoader.GetParameter();
    const u64 start = p.memoryStart;
    // The sum is 64 bits wide: start 0xFFFF0000 with size 0x10000 ends at 0x100000000 instead of
    // wrapping to 0.
    const u64 end = start + p.memorySize;
    const tag_QVL_MemoryAreaInfo* valid = nullptr;
    for (const tag_QVL_MemoryAreaInfo& area : externalMemoryAreas) {
        // The loader's memory must lie wholly inside one area, and the first that fits is taken. A
        // size of 0 matches none and ends in EXTERNAL_FLASH_NOT_SUPPORTED.
        if (p.memorySize != 0 && start >= area.start && end <= u64{area.start} + area.size) {
            valid = &area;
            break;
        }
    }
    if (valid == nullptr) return SetResult(qvlerr::EXTERNAL_FLASH_NOT_SUPPORTED);
    // Sector groups are laid end to end: 8 sectors of 0x1000 fill 0x8000 bytes, so the next group
    // begins at start + 0x8000.
    u64 next = start;
    for (const auto& sector : p.sectors) {
        const u64 size = u64{sector.size} * sector.count;
        if (size == 0) continue;
        tag_QVL_MemoryAreaInfo area = MemoryInfo::CreateMemoryArea(AREA_EXTERNAL_FLASH, protocolCode);
        area.start = static_cast<u32>(next);
        area.size = static_cast<u32>(size);
        area.eraseUnit = sector.size;
        area.writeUnit = p.writeUnit;
        // Checksum and read units come from the matching device area, whereas erase and write
        // units come from the loader.
        area.checksumUnit = valid->checksumUnit;
        area.readUnit = valid->readUnit;
        memory.AddArea(area);
        next += size;
    }
    return SetResult(0);
}
