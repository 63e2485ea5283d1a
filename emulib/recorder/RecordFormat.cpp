/*
 * Turns the block fields of a record header into a block count, maps logical block numbers to file
 * slots for a line or a ring of blocks, and holds the shared clock calibration.
 */
#include "recorder/RecordFormat.h"

namespace recorder {

namespace {

// Whether any frame type has a frame; without one no block is ever read.
bool HasFrames(const RecordHeader& header)
{
    for (uint32_t t = 0; t < kFrameTypes; ++t) {
        if (header.last_clk[t] != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

uint64_t BlockCount(const RecordHeader& header)
{
    if (!HasFrames(header)) {
        return 0;
    }
    // A first slot past the last means a wrapped ring, counted as full: 8 slots with first 5 and
    // last 4 give 8.
    if (header.first_blk > header.last_blk) {
        return header.max_blkcnt;
    }
    const uint64_t span = header.last_blk - header.first_blk;
    return span == UINT64_MAX ? span : span + 1;
}

bool RingIndicesValid(const RecordHeader& header)
{
    if (!HasFrames(header) || header.max_blkcnt == 0) {
        return true;
    }
    return header.first_blk < header.max_blkcnt && header.last_blk < header.max_blkcnt;
}

uint64_t BlockSlot(const RecordHeader& header, uint64_t i)
{
    if (i == UINT64_MAX || (header.max_blkcnt != 0 && i == header.max_blkcnt)) {
        return header.last_blk;
    }
    if (header.max_blkcnt == 0) {
        return i;
    }
    // With i below the ring size one subtraction is enough: 8 slots, first 5 and index 3 give 8,
    // hence slot 0.
    const uint64_t slot = header.first_blk + i;
    return slot >= header.max_blkcnt ? slot - header.max_blkcnt : slot;
}

std::array<int64_t, kFrameTypes>& KtwQynClkCalib()
{
    static std::array<int64_t, kFrameTypes> table{};
    return table;
}

}  // namespace recorder
