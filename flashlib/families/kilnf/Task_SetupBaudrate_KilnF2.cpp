/*
 * Sets the baud rate, authenticates, and builds the memory map from area records that the device
 * delivers one by one. Run first asks for the number of records, then fetches each by index and
 * stops at the first failure. The complete list goes to _SetAreaInfoToDeviceInfo, which splits it
 * into special areas and ordinary memory areas. Both are gathered in local variables, so a bad
 * record leaves the areas held by the device information untouched.
 */
#include "families/kilnf/Task_SetupBaudrate_KilnF2.h"

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/MemoryInfo.h"
#include "api/core/Result.h"
#include "families/kilnf/UtilityKilnF.h"
#include "link/AbstractDriver.h"

namespace {

constexpr u32 KILNF2_ID_LENGTH = 16;
constexpr u8 KIND_CODE_FLASH = 0x00;
constexpr u8 KIND_USER_BOOT = 0x10;
constexpr u8 KIND_DATA_FLASH = 0x20;
constexpr u8 KIND_CONFIG = 0x30;
constexpr u8 KIND_SPECIAL = 0x40;
constexpr u8 KIND_SPECIAL_ENABLED = 0x41;

}  // namespace

u32 Task_SetupBaudrate_KilnF2::_SetAreaInfoToDeviceInfo(const FlashSession& session,
                                                        const std::vector<BootKilnF::AreaInfo>& records, u32 count)
{
    DeviceInfo& device = *session.device;
    device.productName = "ORV Group";
    MemoryInfo areas;
    std::vector<DeviceInfo::SpecialArea> special;
    bool codeFlash2 = false;
    // The second bound keeps the index inside the list if count is larger than the number of
    // records passed.
    for (u32 i = 0; i < count && i < records.size(); ++i) {
        const BootKilnF::AreaInfo& r = records[i];
        if (r.end < r.start) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
        // Special areas do not enter the memory map, so they also do not count as the preceding
        // area in the code flash test below.
        if (r.kind == KIND_SPECIAL || r.kind == KIND_SPECIAL_ENABLED) {
            if (special.size() == DeviceInfo::MAX_SPECIAL_AREAS) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
            special.push_back({r.kind == KIND_SPECIAL_ENABLED, r.start, r.end});
            continue;
        }
        u32 type;
        switch (r.kind) {
        case KIND_CODE_FLASH: {
            // Code flash that does not end right below the code flash before it starts code flash 2.
            const auto& added = areas.GetAreas();
            // Records are expected from the top downward. After an area starting at 0xFFF00000,
            // one ending at 0xFFEFFFFF is still code flash 1, while one ending at 0xFFE7FFFF
            // begins code flash 2. The switch is permanent: later code flash records stay in code
            // flash 2. The sum is 64-bit so that an end of 0xFFFFFFFF does not wrap to 0.
            if (!codeFlash2 && !added.empty() && added.back().type == AREA_CODE_FLASH_1 &&
                u64{added.back().start} != u64{r.end} + 1) {
                codeFlash2 = true;
            }
            type = codeFlash2 ? AREA_CODE_FLASH_2 : AREA_CODE_FLASH_1;
            break;
        }
        case KIND_USER_BOOT: type = AREA_USER_BOOT_1; break;
        case KIND_DATA_FLASH: type = AREA_DATA_FLASH_1; break;
        case KIND_CONFIG: type = AREA_CONFIG; break;
        default: return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
        }
        tag_QVL_MemoryAreaInfo area = MemoryInfo::CreateMemoryArea(type, device.protocolCode);
        area.start = r.start;
        const u64 size = u64{r.end} + 1 - r.start;
        // A record spanning the whole 32-bit space has a size of 2^32, which would become 0 in the
        // 32-bit field.
        if (size > 0xFFFFFFFF) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
        area.size = static_cast<u32>(size);
        area.writeUnit = r.writeUnit;
        // Configuration areas get no erase or checksum unit, whatever erase unit the record gives.
        area.eraseUnit = r.kind == KIND_CONFIG ? 0 : r.eraseUnit;
        area.checksumUnit = r.kind == KIND_CONFIG ? 0 : 1024;
        area.readUnit = 1;
        area.attribute = r.kind == KIND_CODE_FLASH ? AREA_ATTR_BLOCKS_FROM_TOP : 0;
        // No unit of an area reaches beyond it.
        if (area.writeUnit > size || area.eraseUnit > size) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
        areas.AddArea(area);
    }
    device.specialAreas = special;
    return UtilityKilnF::StoreOrCompareAreas(session, areas);
}

u32 Task_SetupBaudrate_KilnF2::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_SETUP, 0, false);
    SetResult(0);
    AbstractDriver* link = session.driver;
    u32 result = UtilityKilnF::SwitchBaudrateAndAuthenticate(session, baudrate_, true, KILNF2_ID_LENGTH, false);
    u8 count = 0;
    if (result == 0) result = BootKilnF::GetAreaNum(link, &count);
    if (result == 0) {
        session.device->kilnF2AreaCount = count;
        // Refuses the count before any record is requested, so at most MAX_AREAS requests follow.
        if (count == 0 || count > MAX_AREAS) result = SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    }
    std::vector<BootKilnF::AreaInfo> records;
    for (u32 i = 0; result == 0 && i < count; ++i) {
        BootKilnF::AreaInfo record;
        result = BootKilnF::GetAreaInfo(link, static_cast<u8>(i), &record);
        if (result == 0) records.push_back(record);
    }
    if (result == 0) result = _SetAreaInfoToDeviceInfo(session, records, count);
    session.events->End(result);
    return result;
}
