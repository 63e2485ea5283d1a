/*
 * Works out which flash blocks a download still has to clear once the flash-override ranges are
 * set aside. PlanFovr checks the ranges against each other and the address limit, has MatBlocks
 * expand the user and data mats of the area record into blocks, and places each range in a mat or
 * on the user-boot mat. Fill then lists the uncovered blocks per mat. The result is built in a
 * local and copied out at the end, so a refused call leaves the caller's tables as they were.
 */
#include "firstgen/FlashOverride.h"

#include <algorithm>
#include <vector>

#include "base/QmxResult.h"
#include "memory/FlashCache.h"

namespace firstgen {

namespace {

using namespace mcu;

constexpr uint32_t kMaxRanges = 16;
constexpr uint32_t kUserBootMode = 4;
constexpr uint64_t kMaxMatBlocks = fmat::kMaxDataBlocks;

struct Block {
    uint32_t start;
    uint32_t end;
};

// The blocks of one mat in record order; false when one would pass the
// top of the address space or the mat has more blocks than any clear table
// holds.
bool MatBlocks(const AreaRecord& area, uint32_t countField, std::vector<Block>* blocks)
{
    const uint8_t* p = area.data();
    // The starts, sizes and counts are parallel arrays 0x80 bytes apart; the group count from the
    // record is capped before it serves as an index.
    for (uint32_t g = 0; g < std::min(Le32(p, countField), area::kMaxGroups); ++g) {
        const uint64_t start = Le32(p, countField + 4 + 4 * g);
        const uint64_t size = Le32(p, countField + 0x84 + 4 * g);
        const uint64_t count = Le32(p, countField + 0x104 + 4 * g);
        if (count == 0) {
            continue;
        }
        // The sums are 64-bit so that a group may end exactly at the top: start 0xFFFF8000 with 4
        // blocks of 0x2000 reaches 0x100000000 and passes, a fifth block is refused. The count is
        // checked before the loop, so a huge one never fills memory.
        if (size == 0 || start + size * count > uint64_t(UINT32_MAX) + 1 ||
            blocks->size() + count > kMaxMatBlocks) {
            return false;
        }
        for (uint64_t j = 0; j < count; ++j) {
            blocks->push_back({uint32_t(start + size * j), uint32_t(start + size * (j + 1) - 1)});
        }
    }
    return true;
}

struct Mat {
    std::vector<Block> blocks;
    // Inside the mat's span: from its lowest block start to its highest block end.
    bool Spans(uint32_t start, uint32_t end) const
    {
        if (blocks.empty()) {
            return false;
        }
        uint32_t first = UINT32_MAX, last = 0;
        for (const Block& b : blocks) {
            first = std::min(first, b.start);
            last = std::max(last, b.end);
        }
        return start >= first && end <= last;
    }
    // The two edges may belong to different blocks, so one range can take in several. With blocks
    // of 0x1000 from address 0, a range from 0x800 fails because no block starts there.
    bool Aligned(uint32_t start, uint32_t end) const
    {
        const auto startsBlock = [&](const Block& b) { return b.start == start; };
        const auto endsBlock = [&](const Block& b) { return b.end == end; };
        return std::any_of(blocks.begin(), blocks.end(), startsBlock) &&
               std::any_of(blocks.begin(), blocks.end(), endsBlock);
    }
};

// A mat that some range lies in lists the blocks no range covers whole;
// any other mat lists all its blocks.
template <class Table>
bool Fill(const std::vector<Block>& blocks, const QMXORV_FOVR_DATA& r, bool rangeInMat, Table* table)
{
    *table = Table{};
    for (const Block& b : blocks) {
        bool covered = false;
        for (uint32_t i = 0; rangeInMat && i < r.count; ++i) {
            covered = covered || (b.start >= r.start[i] && b.end <= r.end[i]);
        }
        if (covered) {
            continue;
        }
        if (table->count == std::size(table->start)) {
            return false;
        }
        table->start[table->count] = b.start;
        table->end[table->count] = b.end;
        ++table->count;
    }
    return true;
}

}  // namespace

uint32_t PlanFovr(const QMXORV_FOVR_DATA& r, const AreaRecord& area, uint32_t addressLimit, uint32_t processorMode,
                  FovrTables* tables)
{
    if (r.count > kMaxRanges) {
        return qmx::kErrArgument;
    }
    for (uint32_t i = 0; i < r.count; ++i) {
        if (r.start[i] > addressLimit || r.end[i] < r.start[i]) {
            return qmx::kErrArgument;
        }
        for (uint32_t j = 0; j < i; ++j) {
            // Both ends are inclusive, so 0x1000-0x1FFF and 0x1FFF-0x2FFF collide on one byte,
            // while a second range from 0x2000 passes.
            if (r.start[i] <= r.end[j] && r.start[j] <= r.end[i]) {
                return qmx::kErrArgument;
            }
        }
    }
    Mat user, data;
    if (!MatBlocks(area, area::kPfCount, &user.blocks) || !MatBlocks(area, area::kDfCount, &data.blocks)) {
        return qmx::kErrArgument;
    }
    const uint8_t* p = area.data();
    const uint32_t ubStart = Le32(p, area::kUbStart), ubEnd = Le32(p, area::kUbEnd);
    const bool ubPresent = (ubStart != 0 || ubEnd != 0) && ubEnd >= ubStart;
    bool inUser = false, inData = false, namesUserBoot = false;
    for (uint32_t i = 0; i < r.count; ++i) {
        const uint32_t s = r.start[i], e = r.end[i];
        // The user mat is asked first; the user-boot mat takes only a range that lies in neither
        // span and matches it exactly. One range that fits nowhere refuses the whole plan.
        if (user.Spans(s, e) && user.Aligned(s, e)) {
            inUser = true;
        } else if (data.Spans(s, e) && data.Aligned(s, e)) {
            inData = true;
        } else if (!user.Spans(s, e) && !data.Spans(s, e) && ubPresent && s == ubStart && e == ubEnd) {
            namesUserBoot = true;
        } else {
            return qmx::kErrArgument;
        }
    }
    FovrTables built;
    if (!Fill(user.blocks, r, inUser, &built.user) || !Fill(data.blocks, r, inData, &built.data)) {
        return qmx::kErrArgument;
    }
    built.userBoot = !namesUserBoot && ubPresent && processorMode == kUserBootMode ? 1 : 0;
    *tables = built;
    return 0;
}

}  // namespace firstgen
