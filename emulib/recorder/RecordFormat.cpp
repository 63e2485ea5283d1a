#include "recorder/RecordFormat.h"

namespace recorder {

uint64_t BlockCount(const RecordHeader& header)
{
    bool any = false;
    for (uint32_t t = 0; t < kFrameTypes; ++t) {
        any = any || header.last_clk[t] != 0;
    }
    if (!any) {
        return 0;
    }
    if (header.first_blk > header.last_blk) {
        return header.max_blkcnt;
    }
    return header.last_blk - header.first_blk + 1;
}

uint64_t BlockSlot(const RecordHeader& header, uint64_t i)
{
    if (i == UINT64_MAX || (header.max_blkcnt != 0 && i == header.max_blkcnt)) {
        return header.last_blk;
    }
    if (header.max_blkcnt == 0) {
        return i;
    }
    const uint64_t slot = header.first_blk + i;
    return slot >= header.max_blkcnt ? slot - header.max_blkcnt : slot;
}

std::array<int64_t, kFrameTypes>& KtwQynClkCalib()
{
    static std::array<int64_t, kFrameTypes> table{};
    return table;
}

}  // namespace recorder
