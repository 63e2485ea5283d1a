/*
 * Erases the task's ranges block by block, or a whole area with one command where the device
 * offers it and the range matches the area exactly. Run picks the order: devices with INFO_ORV go
 * area kind by area kind through _EraseRangeArea, others take the ranges as given. Both ways end
 * in _EraseAddress, which plans its blocks with _GetEraseAddress before sending anything. Progress
 * and cancel requests are handled after each block or area, and the first failure ends the task.
 */
#include <algorithm>
#include <optional>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "families/kilnf/BootKilnF.h"
#include "families/kilnf/KilnFTaskSupport.h"
#include "families/kilnf/Task_Memory_KilnF.h"
#include "families/kilnf/UtilityKilnF.h"

namespace {

constexpr u32 AREA_ERASE_TIMEOUT_MS = 90000;

}  // namespace

bool KilnFAreaSelector(u32 areaType, u8& selector)
{
    switch (areaType) {
    case AREA_CODE_FLASH_1: selector = 0x00; return true;
    case AREA_CODE_FLASH_2: selector = 0x01; return true;
    case AREA_USER_BOOT_1: selector = 0x10; return true;
    case AREA_DATA_FLASH_1: selector = 0x20; return true;
    case AREA_DATA_FLASH_2: selector = 0x21; return true;
    // `selector` is left untouched here, so callers must test the return value before using it.
    default: return false;
    }
}

bool Task_Erase_KilnF::_GetEraseAddress(const MemoryInfo& memory, u32 start, u32 end, std::vector<BlockRun>& blocks)
{
    // Every block that starts before the lookups change area has that area's
    // unit, so they are taken as one run rather than one by one.
    blocks.clear();
    // A 64-bit address lets the loop step past 0xFFFFFFFF and end; a 32-bit one would wrap to 0
    // and go on.
    for (u64 address = start; address <= end;) {
        const u32 unit = memory.GetEraseUnit(static_cast<u32>(address));
        const std::optional<u32> lookupEnd = memory.GetLookupEnd(static_cast<u32>(address));
        // Also keeps a zero unit away from the division below.
        if (unit == 0 || !lookupEnd) {
            blocks.clear();
            return false;
        }
        // Start of the last block in this run. With address 0, unit 0x2000, lookup end 0xFFFF and
        // end 0x4FFF: 0x4FFF / 0x2000 is 2, so last is 0x4000 and the next address is 0x6000. The
        // last block is erased whole, here up to 0x5FFF, even though the range ends inside it.
        const u64 last = address + (std::min<u64>(*lookupEnd, end) - address) / unit * unit;
        blocks.push_back({static_cast<u32>(address), static_cast<u32>(last), unit});
        address = last + unit;
    }
    return true;
}

bool Task_Erase_KilnF::_IsValidAreaErase(const DeviceInfo& device, u32 areaType, u32 start, u32 end)
{
    // An area erase is allowed only if the device has the command and the range equals the area's
    // first span at both ends; a smaller range must go by blocks, or data outside it would be
    // lost.
    if (UtilityKilnF::GetKilnFInfo(device.deviceCode, UtilityKilnF::INFO_AREA_ERASE) == 0) return false;
    const AddressRange area = device.memory.GetAreaAddress(areaType, MemoryInfo::Any);
    if (area.IsEmpty()) return false;
    const Address& first = area.GetList().front();
    return first.start == start && first.end == end;
}

u32 Task_Erase_KilnF::_EraseAddress(const FlashSession& session, u32 start, u32 end)
{
    // The whole range is cut before the first block is sent, so a range that
    // holds an address without an erase unit erases nothing.
    std::vector<BlockRun> blocks;
    if (!_GetEraseAddress(session.device->memory, start, end, blocks)) return SetResult(qvlerr::INVALID_ADDRESS);
    for (const BlockRun& run : blocks) {
        for (u64 block = run.first; block <= run.last; block += run.unit) {
            session.events->SetProcAddress(static_cast<u32>(block));
            u32 result = BootKilnF::Erase(session.driver, static_cast<u32>(block));
            if (result != 0) return result;
            // The bytes counted are those of the whole block, cut at the top of the 32-bit address
            // space.
            result = KilnFPieceDone(session, std::min<u64>(block + run.unit, u64{1} << 32) - block);
            if (result != 0) return result;
        }
    }
    return 0;
}

u32 Task_Erase_KilnF::_EraseRangeArea(const FlashSession& session, u32 areaType)
{
    const MemoryInfo& memory = session.device->memory;
    for (const Address& r : range_.GetList()) {
        // A range is classed by its start address alone, which is enough because each range lies
        // inside one area.
        if (memory.GetAreaType(r.start) != areaType) continue;
        session.events->AreaNotice(areaType, r.start, r.end);
        if (_IsValidAreaErase(*session.device, areaType, r.start, r.end)) {
            u8 selector = 0;
            if (!KilnFAreaSelector(areaType, selector)) return SetResult(qvlerr::FATAL);
            session.events->SetProcAddress(r.start);
            u32 result = 0;
            {
                // Only the area erase gets the long timeout; block erases run with the link's
                // usual one.
                TemporaryTimeout timeout(session.driver, AREA_ERASE_TIMEOUT_MS);
                result = BootKilnF::AreaErase(session.driver, selector);
            }
            if (result != 0) return result;
            return KilnFPieceDone(session, u64{r.end} - r.start + 1);
        }
        const u32 result = _EraseAddress(session, r.start, r.end);
        if (result != 0) return result;
    }
    return 0;
}

u32 Task_Erase_KilnF::Run(const FlashSession& session)
{
    const u64 total = range_.GetTotalSize();
    // Nothing to erase counts as success and raises no Begin or End event.
    if (total == 0) return SetResult(0);
    session.events->Begin(EVENT_OP_ERASE, total, true);
    SetResult(0);
    u32 result = 0;
    if (UtilityKilnF::GetKilnFInfo(session.device->deviceCode, UtilityKilnF::INFO_ORV) != 0) {
        // The device's own order first; then every other erasable area kind
        // the ranges name, so that no given range is skipped while the erase
        // reports success.
        std::vector<u32> order = {AREA_USER_BOOT_1, AREA_DATA_FLASH_1, AREA_CODE_FLASH_1};
        // Each further kind is added once, since a second pass over the same kind would erase its
        // ranges again.
        for (const Address& r : range_.GetList()) {
            const u32 type = session.device->memory.GetAreaType(r.start);
            if (std::find(order.begin(), order.end(), type) == order.end()) order.push_back(type);
        }
        for (u32 type : order) {
            result = _EraseRangeArea(session, type);
            if (result != 0) break;
        }
    } else {
        for (const Address& r : range_.GetList()) {
            session.events->AreaNotice(session.device->memory.GetAreaType(r.start), r.start, r.end);
            result = _EraseAddress(session, r.start, r.end);
            if (result != 0) break;
        }
    }
    session.events->End(result);
    return result;
}
