/*
 * Builds the list of memory areas for a device from its family, its mode and its external flash.
 * CreateMRLMemoryAreas empties the list and picks the family's case, and the helpers append
 * entries in address order within each kind of memory. Families with an external flash of mixed
 * sector sizes need a version 2 flash configuration. Each error is found before an area is added,
 * so a failed call leaves the list empty.
 */
#include "families/mrl/MRLAreas.h"

#include "api/MemoryInfo.h"
#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"

namespace {

void Add(std::vector<tag_QVL_MemoryAreaInfo>& areas, u32 type, u32 start, u32 size, u32 write, u32 erase)
{
    tag_QVL_MemoryAreaInfo a = MemoryInfo::CreateMemoryArea(type, DEVICE_PROTOCOL_MRL);
    a.start = start;
    a.size = size;
    a.writeUnit = write;
    a.eraseUnit = erase;
    a.checksumUnit = 0;
    a.readUnit = 1;
    a.attribute = 0;
    areas.push_back(a);
}

// The three areas join without a gap: 0x07F80000 + 0x7ED0 = 0x07F87ED0, and the last one ends at
// 0x07F88000. The erase unit is 0 for OTP.
void AddOtp(std::vector<tag_QVL_MemoryAreaInfo>& areas, u32 unit)
{
    Add(areas, AREA_CONFIG_OTP, 0x07F80000, 0x7ED0, unit, 0);
    Add(areas, AREA_CONFIG_OTP, 0x07F87ED0, 0xF0, unit, 0);
    Add(areas, AREA_CONFIG_OTP, 0x07F87FC0, 0x40, unit, 0);
}

// One external-flash area per sector entry.
u32 AddSectors(const MRLAreaInput& in, std::vector<tag_QVL_MemoryAreaInfo>& areas)
{
    if (in.configVersion != 2 || !in.configFound) return SetResult(qvlerr::EXTERNAL_FLASH_NOT_SUPPORTED);
    u32 start = 0;
    for (const FlashConfigurationParameter::Sector& s : in.config.sectors) {
        // Each entry starts where the one before it ended: 16 sectors of 0x1000 cover 0 to 0xFFFF,
        // and the next entry starts at 0x10000. The erase unit is the entry's own sector size.
        const u32 size = s.size * s.count;
        Add(areas, AREA_EXTERNAL_FLASH, start, size, 128, s.size);
        start += size;
    }
    return 0;
}

void AddExternal(const MRLAreaInput& in, std::vector<tag_QVL_MemoryAreaInfo>& areas, u32 start)
{
    // The erase unit equals the whole size, so the flash is listed as one single erase block.
    Add(areas, AREA_EXTERNAL_FLASH, start, in.externalSize, 128, in.externalSize);
}

}  // namespace

u32 CreateMRLMemoryAreas(const MRLAreaInput& in, std::vector<tag_QVL_MemoryAreaInfo>& areas)
{
    areas.clear();
    // Bridge mode is decided before the family switch: the same family then gets the OTP areas at
    // 0x07F80000 with 8-byte writes, not its own at 0x400F2000 with 4-byte writes.
    if (in.bridgeMode) {
        if (in.family != MRL_FAMILY_LYX3Q7) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
        AddOtp(areas, 8);
        return SetResult(0);
    }
    switch (in.family) {
    case MRL_FAMILY_MRLPX:
        Add(areas, AREA_DATA_FLASH_1, 0x31000000, 0x40000, 2048, 2048);
        if (in.externalPresent) AddExternal(in, areas, 0x32000000);
        break;
    case MRL_FAMILY_MRLTX:
    // These families list the external flash without looking at externalPresent.
    case MRL_FAMILY_MRLVX: AddExternal(in, areas, 0); break;
    case MRL_FAMILY_MRLKX:
        if (in.externalPresent) AddExternal(in, areas, 0);
        if (in.otpSupport) AddOtp(areas, 8);
        break;
    case MRL_FAMILY_MRLWX:
        // AddSectors has already recorded the reason, so that result is passed on as it is.
        if (AddSectors(in, areas) != 0) return GetResult();
        break;
    case MRL_FAMILY_LYX3Q7:
        if (AddSectors(in, areas) != 0) return GetResult();
        // These areas are contiguous as well: 0xB4 + 0x4C = 0x100 leads to 0x400F2100, and the
        // last area ends at 0x400F2800.
        Add(areas, AREA_CONFIG_OTP, 0x400F2000, 0xB4, 4, 0);
        Add(areas, AREA_CONFIG_OTP, 0x400F20B4, 0x4C, 4, 0);
        Add(areas, AREA_CONFIG_OTP, 0x400F2100, 0x300, 4, 0);
        Add(areas, AREA_CONFIG_OTP, 0x400F2400, 0x400, 4, 0);
        break;
    default: return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    }
    return SetResult(0);
}
