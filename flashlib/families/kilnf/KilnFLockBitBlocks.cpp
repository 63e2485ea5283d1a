/*
 * Splits an area into erase blocks, at most limit of them, walking up from its start or down from
 * its end as the area's attribute says. The list is in walking order, and a block that would cross
 * the area's edge ends it.
 */
#include "families/kilnf/KilnFLockBitBlocks.h"

#include "api/core/ApiConstants.h"
#include "api/MemoryInfo.h"

std::vector<Address> KilnFLockBitBlocks(const MemoryInfo& memory, const Address& area, u32 limit)
{
    std::vector<Address> blocks;
    if (area.end < area.start) return blocks;
    const bool fromTop = (memory.GetAttribute(area.start) & AREA_ATTR_BLOCKS_FROM_TOP) != 0;
    if (fromTop) {
        // Downward from the top: each block's unit is the one at its last address.
        for (u64 last = area.end; blocks.size() < limit;) {
            const u32 unit = memory.GetEraseUnit(static_cast<u32>(last));
            // A unit of 0x2000 with last at 0x5FFF begins at 0x4000; it fits when area.start is no
            // higher.
            if (unit == 0 || last + 1 < u64{area.start} + unit) break;
            const u64 first = last + 1 - unit;
            blocks.push_back({static_cast<u32>(first), static_cast<u32>(last)});
            if (first == area.start) break;
            last = first - 1;
        }
        return blocks;
    }
    for (u64 first = area.start; first <= area.end && blocks.size() < limit;) {
        const u32 unit = memory.GetEraseUnit(static_cast<u32>(first));
        const u64 last = first + unit - 1;
        if (unit == 0 || last > area.end) break;
        blocks.push_back({static_cast<u32>(first), static_cast<u32>(last)});
        first = last + 1;
    }
    return blocks;
}
