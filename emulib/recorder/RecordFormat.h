#pragma once

#include <array>
#include <bit>
#include <cstdint>

// The record file: a 4096-byte header, then block slots of 1 MiB. Each
// block repeats per frame type the clock and number of its first frame of
// that type, the sorted keys that a query searches. Little-endian throughout.
namespace recorder {

static_assert(std::endian::native == std::endian::little, "record files are read and written in host order");

inline constexpr uint32_t kFrameTypes = 16;
inline constexpr uint64_t kHeaderBytes = 4096;
inline constexpr uint64_t kBlockBytes = 1048576;
inline constexpr uint32_t kBlockHeadBytes = 276;
inline constexpr uint32_t kBlockDataWords = (kBlockBytes - kBlockHeadBytes) / 4;  // 262,075
inline constexpr char kRecordMagic[8] = {'L', 'P', 'R', 'U', 'P', 'D', 'E', 0};

using PerType = std::array<uint64_t, kFrameTypes>;

// Packed: the fields are read by name only, never through pointers.
#pragma pack(push, 1)
struct RecordHeader {
    char magic[8] = {'L', 'P', 'R', 'U', 'P', 'D', 'E', 0};
    uint32_t version = 1;
    int64_t mtime = 0;
    uint32_t io_ch[4] = {};
    uint64_t max_blkcnt = 0;
    uint64_t first_blk = 0;
    uint64_t last_blk = 0;
    uint64_t last_clk[kFrameTypes] = {};
    uint64_t last_cnt[kFrameTypes] = {};
    int64_t clk_calib[kFrameTypes] = {};
    uint8_t reserved[3652] = {};
};

struct BlockHead {
    uint32_t data_size = 0;
    uint64_t clk[kFrameTypes] = {};
    uint64_t cnt[kFrameTypes] = {};
    uint8_t exist[kFrameTypes] = {};
};

struct Block {
    BlockHead head;
    uint32_t data[kBlockDataWords] = {};
};
#pragma pack(pop)
static_assert(sizeof(RecordHeader) == kHeaderBytes);
static_assert(sizeof(BlockHead) == kBlockHeadBytes);
static_assert(sizeof(Block) == kBlockBytes);

// The last slot whose offset a signed 64-bit file position holds; the offset
// of a later one would wrap.
inline constexpr uint64_t kLastSlot = (uint64_t(INT64_MAX) - kHeaderBytes) / kBlockBytes;
constexpr uint64_t BlockOffset(uint64_t slot) { return kHeaderBytes + slot * kBlockBytes; }

// The number of blocks a header describes: none while no type has a frame.
// A line over every slot number, whose count does not fit, counts as many
// blocks as fit.
uint64_t BlockCount(const RecordHeader& header);
// Whether a ring's oldest and newest block lie within it, so that a walk
// round it comes back to where it started.
bool RingIndicesValid(const RecordHeader& header);
// The slot of logical block i (0 the oldest); the index past the end and
// "none" (all bits set) stand for the newest block.
uint64_t BlockSlot(const RecordHeader& header, uint64_t i);

// The clock calibration per frame type: set by the host, stored in every
// finished record and replaced by a loaded record's values.
std::array<int64_t, kFrameTypes>& KtwQynClkCalib();

}  // namespace recorder
