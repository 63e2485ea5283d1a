/*
 * Builds fixed lists of candidate rates and picks the lowest, highest or default entry from a list
 * in any order, with 0 standing for no usable rate.
 */
#include "api/core/BaudrateList.h"

#include "api/core/ApiConstants.h"

#include <algorithm>

std::vector<u32> GetCOMBaudrateList(bool extended)
{
    std::vector<u32> list{9600, 19200, 38400, 57600, 115200};
    if (extended) list.insert(list.end(), {230400, 460800, 921600});
    return list;
}

std::vector<u32> GetSWDBaudrateList(u32 tool)
{
    if (tool == TOOL_JLINK) return {1500000, 3000000, 6000000, 12500000, 15000000, 20000000, 25000000};
    return {1500000, 3000000, 6000000, 12000000, 15000000, 20000000, 24000000};
}

u32 GetMaxBaudrate(const std::vector<u32>& list)
{
    return list.empty() ? 0 : *std::max_element(list.begin(), list.end());
}

u32 GetMinBaudrate(const std::vector<u32>& list)
{
    return list.empty() ? 0 : *std::min_element(list.begin(), list.end());
}

u32 GetDefaultBaudrate(const std::vector<u32>& list, u32 limit, bool topRate)
{
    if (list.empty()) return 0;
    if (limit == 0) limit = 0xFFFFFFFF;
    if (list.size() == 1) return list[0] <= limit ? list[0] : 0;
    std::vector<u32> sorted(list);
    std::sort(sorted.begin(), sorted.end());
    // The loop decrements before it reads, so starting at size - 1 skips the highest entry: for
    // 9600, 19200 and 38400 without topRate the first candidate is 19200.
    size_t i = topRate ? sorted.size() : sorted.size() - 1;
    while (i-- > 0) {
        if (sorted[i] <= limit) return sorted[i];
    }
    return 0;
}
