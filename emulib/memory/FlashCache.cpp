/*
 * Keeps host copies of the code-flash, data-flash and user-boot mats and tracks which blocks hold
 * bytes still to be programmed. An address is turned into a block through the area record, the
 * block is read from the target on first use, and writes then change the copy and set block, group
 * and, for data flash, unit flags. NewFlashRomCacheMem must allocate a mat before its blocks can
 * load. During a download, clear lists preset blocks to 0xFF or erase data flash before the first
 * write lands. Loading and storing return 0 or an error code, block lookups 1 or 0.
 */
#include "memory/FlashCache.h"

#include <algorithm>
#include <cstring>

#include "mcu/McuResult.h"
#include "memory/DataFlashRead.h"
#include "memory/Download.h"
#include "memory/ExtraCache.h"
#include "memory/FlashWrite.h"
#include "memory/MemArea.h"
#include "memory/MemDivide.h"
#include "memory/MemProt.h"
#include "memory/OptionMask.h"

using namespace mcu;

namespace {

// Also the size of the stack buffer in UpdateFlashRomCache, so no read piece may be larger.
constexpr uint32_t kLoadPiece = 8192;
constexpr uint32_t kProgUnitCap = 256;
constexpr uint32_t kResetVectorBlock = 0xFFFFFF80;
constexpr uint32_t kBootResetVector = 0xFF7FFFF8;
constexpr uint32_t kSwapMark = 0xFFFFFF88;
constexpr uint32_t kProcessorModeUserBoot = 4;

// Ordered user, data, boot, as Index numbers them.
MatCache s_mats[3];

struct Flags {
    // The three Init flags record that a download's presets or erase are done, so they are not
    // repeated. dataFlashErase is raised around the clear-list erase; dfBan and flashChange are
    // only stored here for callers.
    uint32_t umInit = 0, ubmInit = 0, dataFlashInit = 0, dataFlashErase = 0, dfBan = 0, flashChange = 0;
} s_flags;

// Any number besides kUser and kData lands on the boot mat, kExtra included, so the extra area
// must be handled before calling this.
uint32_t Index(uint32_t mat) { return mat == fmat::kUser ? 0 : mat == fmat::kData ? 1 : 2; }
MatCache& Mat(uint32_t mat) { return s_mats[Index(mat)]; }

// 64-bit fields keep start + blockSize * blocks from wrapping for a group that ends at the top of
// the 32-bit address space.
struct Group {
    uint64_t start, blockSize, blocks;
};

// The record holds a count word at field, then three parallel word arrays: starts at +4, block
// sizes at +0x84, block counts at +0x104. Group 2 is thus read from +0x0C, +0x8C and +0x10C. Any
// mat but kUser reads the data-flash fields, so callers deal with the boot mat first.
std::vector<Group> Groups(const AreaRecord& area, uint32_t mat)
{
    const uint32_t field = mat == fmat::kUser ? area::kPfCount : area::kDfCount;
    const uint8_t* p = area.data();
    std::vector<Group> groups;
    for (uint32_t i = 0; i < std::min(Le32(p, field), area::kMaxGroups); ++i) {
        groups.push_back({Le32(p, field + 4 + 4 * i), Le32(p, field + 0x84 + 4 * i), Le32(p, field + 0x104 + 4 * i)});
    }
    return groups;
}

bool UserBootPresent(const AreaRecord& area)
{
    return Le32(area.data(), area::kUbStart) != 0 && Le32(area.data(), area::kUbEnd) != 0;
}

// Both bounds must match an entry exactly; a block merely inside a wider range does not count. The
// count is clipped to the table's array.
template <class Table>
bool OnTable(const Table& t, uint32_t start, uint32_t end)
{
    for (uint32_t i = 0; i < std::min<uint32_t>(t.count, std::size(t.start)); ++i) {
        if (t.start[i] == start && t.end[i] == end) {
            return true;
        }
    }
    return false;
}

// The group flag must follow the block flag, because GetStateFlashRomCache looks only at groups.
// Block 37, for example, sets group 37 / 32 = 1.
void FlagBlock(MatCache& m, uint32_t number)
{
    if (number < m.write.size()) {
        m.write[number] = 1;
        m.group[number / fmat::kGroupBlocks] = 1;
    }
}

// Whether [address, address + count) lies inside the mat's buffer.
bool InBuffer(const MatCache& m, uint32_t address, uint64_t count)
{
    // The sum is taken in 64 bits: in 32 bits, offset 0xFFFFFFF0 plus 0x20 bytes would wrap to
    // 0x10 and pass the size test.
    return m.allocated && address >= m.geometry.start &&
           uint64_t(address) - m.geometry.start + count <= m.data.size();
}

// The data-flash blocks and the user-mat and user-boot presets a download
// asks for, applied once with its first flash write.
uint32_t ApplyDownloadClears()
{
    MatCache& user = Mat(fmat::kUser);
    if (s_flags.umInit == 0) {
        const UserFclrTable& t = GetUserFclrData();
        for (uint32_t i = 0; i < std::min<uint32_t>(t.count, fmat::kMaxUserBlocks); ++i) {
            uint32_t s = 0, e = 0, n = 0, size = 0;
            // An entry presets the one block that holds its start address, not every block up to
            // its end.
            if (FlashClearEligible(t.start[i], t.end[i]) && GetFlashRomBlockInf(fmat::kUser, t.start[i], &s, &e, &n, &size) &&
                InBuffer(user, s, uint64_t(e) - s + 1)) {
                std::fill_n(user.data.begin() + (s - user.geometry.start), uint64_t(e) - s + 1, 0xFF);
                // Marked loaded so that UpdateFlashRomCache does not read the old contents over
                // the preset.
                user.loaded[n] = 1;
            }
        }
        s_flags.umInit = 1;
    }
    const DataFclrTable& d = GetDataFclrData();
    if (s_flags.dataFlashInit == 0 && d.count != 0) {
        // Raised only while the flash writer runs, and lowered on both the failing and the
        // successful path.
        s_flags.dataFlashErase = 1;
        const uint32_t start = WriteFlashStart(0);
        const uint32_t end = WriteFlashEnd();
        // WriteFlashEnd has run even if the start failed, and the start's error is the one
        // reported. dataFlashInit stays 0, so the next download write tries the erase again.
        if (start != 0 || end != 0) {
            s_flags.dataFlashErase = 0;
            return start != 0 ? start : end;
        }
        s_flags.dataFlashInit = 1;
        s_flags.dataFlashErase = 0;
        for (uint32_t i = 0; i < std::min<uint32_t>(d.count, fmat::kMaxDataBlocks); ++i) {
            uint32_t s = 0, e = 0, n = 0, size = 0;
            if (FlashClearEligible(d.start[i], d.end[i]) && GetFlashRomBlockInf(fmat::kData, d.start[i], &s, &e, &n, &size)) {
                // The target's bytes have changed, so the cached ones are stale and the next use
                // must read the block again.
                ClearBlockLoaded(fmat::kData, n);
            }
        }
    }
    MatCache& boot = Mat(fmat::kBoot);
    // ubmInit is set only when the preset was really applied; until then these conditions are
    // tested again with each download write.
    if (s_flags.ubmInit == 0 && boot.allocated && GetUserBootMatFclr() == 1 &&
        FlashClearEligible(boot.geometry.start, boot.geometry.end)) {
        std::fill(boot.data.begin(), boot.data.end(), 0xFF);
        boot.loaded[0] = 1;
        s_flags.ubmInit = 1;
    }
    return 0;
}

// Whether a block starting at `start` lies in a range of the user-mat clear list.
bool InUserClearList(uint32_t start)
{
    const UserFclrTable& t = GetUserFclrData();
    for (uint32_t i = 0; i < std::min<uint32_t>(t.count, fmat::kMaxUserBlocks); ++i) {
        // Ranges are inclusive and need not match a block's bounds, unlike the exact comparison in
        // OnTable.
        if (start >= t.start[i] && start <= t.end[i]) {
            return true;
        }
    }
    return false;
}

// Loads every block of a mat that is not loaded yet.
uint32_t LoadWholeMat(uint32_t mat)
{
    // The boot mat counts as one block even when it is absent; the load then returns 0 because
    // nothing is allocated.
    const uint32_t blocks = mat == fmat::kBoot ? 1 : Mat(mat).geometry.blocks;
    for (uint32_t n = 0; n < blocks; ++n) {
        uint32_t s = 0, e = 0, size = 0;
        if (GetFlashRomBlockNoInf(mat, n, &s, &e, &size) == 0) {
            continue;
        }
        if (uint32_t r = UpdateFlashRomCache(mat, n, s, e, size)) {
            return r;
        }
    }
    return 0;
}

// The erase has to come before the load, or the cache would keep the contents from before it.
// dataFlashInit is left as it was, unlike in ApplyDownloadClears.
uint32_t LoadDataMatAfterErase()
{
    const DataFclrTable& d = GetDataFclrData();
    if (d.count != 0) {
        s_flags.dataFlashErase = 1;
        const uint32_t start = WriteFlashStart(0);
        const uint32_t end = WriteFlashEnd();
        s_flags.dataFlashErase = 0;
        if (start != 0 || end != 0) {
            return start != 0 ? start : end;
        }
        for (uint32_t i = 0; i < std::min<uint32_t>(d.count, fmat::kMaxDataBlocks); ++i) {
            uint32_t s = 0, e = 0, n = 0, size = 0;
            if (FlashClearEligible(d.start[i], d.end[i]) && GetFlashRomBlockInf(fmat::kData, d.start[i], &s, &e, &n, &size)) {
                ClearBlockLoaded(fmat::kData, n);
            }
        }
    }
    return LoadWholeMat(fmat::kData);
}

}  // namespace

// Mats that are not allocated are passed over. The first error ends the work, and what was loaded
// up to then stays loaded.
uint32_t InitFlashRomCacheWriter()
{
    MatCache& user = Mat(fmat::kUser);
    if (user.allocated) {
        for (uint32_t n = 0; n < user.geometry.blocks; ++n) {
            uint32_t s = 0, e = 0, size = 0;
            if (GetFlashRomBlockNoInf(fmat::kUser, n, &s, &e, &size) == 0 || !InBuffer(user, s, uint64_t(e) - s + 1)) {
                continue;
            }
            if (InUserClearList(s)) {
                std::fill_n(user.data.begin() + (s - user.geometry.start), uint64_t(e) - s + 1, 0xFF);
                // Preset blocks get no write flag here; they only count as loaded, so no read is
                // spent on them.
                user.loaded[n] = 1;
            } else if (uint32_t r = UpdateFlashRomCache(fmat::kUser, n, s, e, size)) {
                return r;
            }
        }
    }
    if (Mat(fmat::kData).allocated) {
        if (uint32_t r = SetRegDataFlashReadEnable(1)) {
            return r;
        }
        const uint32_t r = LoadDataMatAfterErase();
        // Reading is switched off again even after a failed load, and the load's error takes
        // precedence over the one from closing.
        const uint32_t closing = SetRegDataFlashReadEnable(0);
        if (r != 0 || closing != 0) {
            return r != 0 ? r : closing;
        }
    }
    MatCache& boot = Mat(fmat::kBoot);
    if (!boot.allocated) {
        return 0;
    }
    // A cleared user-boot mat is only preset: the download's first write
    // still marks it.
    if (GetUserBootMatFclr() == 1) {
        std::fill(boot.data.begin(), boot.data.end(), 0xFF);
        return 0;
    }
    return LoadWholeMat(fmat::kBoot);
}

// Only the permission decides; length and method are fetched because the call returns them
// together.
bool FlashClearEligible(uint32_t start, uint32_t end)
{
    uint64_t length = 0;
    uint32_t method = 0, permission = 0;
    ChkAreaAccessMethod(start, end, &length, &method, &permission);
    return permission == 0 || permission == 2;
}

// A mat that the record does not describe comes back all zero, and blocks == 0 is what
// NewFlashRomCacheMem takes as absent. The end address is inclusive.
MatGeometry MatGeometryOf(const AreaRecord& area, uint32_t mat)
{
    MatGeometry g;
    if (mat == fmat::kBoot) {
        if (UserBootPresent(area)) {
            g.start = Le32(area.data(), area::kUbStart);
            g.end = Le32(area.data(), area::kUbEnd);
            g.size = g.end - g.start + 1;
            g.blocks = 1;
            g.unit = std::min(g.size, kProgUnitCap);
        }
        return g;
    }
    uint64_t first = UINT64_MAX, last = 0, size = 0, blocks = 0, smallest = UINT64_MAX;
    for (const Group& gr : Groups(area, mat)) {
        first = std::min(first, gr.start);
        last = std::max(last, gr.start + gr.blockSize * gr.blocks - 1);
        size += gr.blockSize * gr.blocks;
        blocks += gr.blocks;
        smallest = std::min(smallest, gr.blockSize);
    }
    if (blocks == 0 || size == 0) {
        return g;
    }
    // With 6 blocks of 0x8000 and 8 blocks of 0x2000, size is 0x40000, blocks is 14 and unit is
    // 256; a mat of 64-byte blocks would get unit 64.
    g = {uint32_t(first), uint32_t(last), uint32_t(size), uint32_t(blocks),
         uint32_t(std::min<uint64_t>(smallest, kProgUnitCap))};
    return g;
}

// Adjoining groups matter because a cache offset is simply address minus mat start, which leaves
// no place for holes between groups.
bool FlashGeometryValid(const AreaRecord& area)
{
    for (uint32_t mat : {fmat::kUser, fmat::kData}) {
        uint64_t next = 0, blocks = 0, bytes = 0;
        bool firstGroup = true;
        for (const Group& g : Groups(area, mat)) {
            const uint64_t end = g.start + g.blockSize * g.blocks;
            // Empty groups are passed over before the adjoining test, so their start addresses
            // cannot break the chain.
            if (g.blocks == 0) {
                continue;
            }
            // The end is exclusive here, so a group may reach the top: 0xFFFC0000 plus 8 blocks of
            // 0x8000 gives exactly 0x100000000 and is accepted.
            if (g.blockSize == 0 || end > 0x100000000ull || (!firstGroup && g.start != next)) {
                return false;
            }
            next = end;
            blocks += g.blocks;
            bytes += g.blockSize * g.blocks;
            firstGroup = false;
        }
        // The mat's cache is sized in 32 bits: a mat of the whole address
        // space would get a cache of none.
        if (blocks > (mat == fmat::kUser ? fmat::kMaxUserBlocks : fmat::kMaxDataBlocks) || bytes > UINT32_MAX) {
            return false;
        }
    }
    return !UserBootPresent(area) || Le32(area.data(), area::kUbEnd) >= Le32(area.data(), area::kUbStart);
}

// An allocated mat gets the new geometry but keeps its buffers, contents and flags. Call
// DeleteFlashRomCacheMem first when a mat's size or block count changes.
void NewFlashRomCacheMem(const AreaRecord& area)
{
    for (uint32_t mat : {fmat::kUser, fmat::kData, fmat::kBoot}) {
        MatCache& m = Mat(mat);
        m.geometry = MatGeometryOf(area, mat);
        if (m.geometry.blocks == 0) {
            m = MatCache{};
            continue;
        }
        if (m.allocated) {
            continue;
        }
        // A block marked loaded before it was read shows erased flash.
        m.data.assign(m.geometry.size, 0xFF);
        m.loaded.assign(m.geometry.blocks, 0);
        m.write.assign(m.geometry.blocks, 0);
        // Rounded up so that a partly filled last group has a flag too: 38 blocks need (38 + 31) /
        // 32 = 2.
        m.group.assign((m.geometry.blocks + fmat::kGroupBlocks - 1) / fmat::kGroupBlocks, 0);
        if (mat == fmat::kData) {
            // One flag per programming unit: 32768 bytes with unit 64 give 512 flags.
            m.unitWrite.assign(std::max<uint32_t>(m.geometry.size / m.geometry.unit, 1), 0);
        }
        m.allocated = true;
    }
}

// Geometry goes with the buffers, so the address getters return 0 afterwards and pointers from
// FlashRomCacheBytes are no longer valid.
void DeleteFlashRomCacheMem()
{
    for (MatCache& m : s_mats) {
        m = MatCache{};
    }
}

const MatCache& GetMatCache(uint32_t mat) { return Mat(mat); }
uint32_t GetNewCacheMem(uint32_t mat) { return Mat(mat).allocated ? 1 : 0; }
uint32_t GetCacheStartAddr(uint32_t mat) { return Mat(mat).geometry.start; }
uint32_t GetCacheEndAddr(uint32_t mat) { return Mat(mat).geometry.end; }
uint32_t GetCacheBlockNum(uint32_t mat) { return Mat(mat).geometry.blocks; }
uint32_t GetCacheProgSize(uint32_t mat) { return Mat(mat).geometry.unit; }

// Blocks are looked up in the current area record, not in the cached geometry. For the boot mat
// the address is ignored and the result is 1 even when the mat is absent, so callers that need a
// real block also test size for 0.
uint32_t GetFlashRomBlockInf(uint32_t mat, uint32_t address, uint32_t* start, uint32_t* end, uint32_t* number,
                             uint32_t* size)
{
    *start = *end = *number = *size = 0;
    if (mat != fmat::kUser && mat != fmat::kData) {
        const MatCache& boot = Mat(fmat::kBoot);
        if (boot.geometry.blocks != 0) {
            *start = boot.geometry.start;
            *end = boot.geometry.end;
            *size = boot.geometry.size;
        }
        return 1;
    }
    uint32_t counted = 0;
    for (const Group& g : Groups(GetMcuAreaDataORV(), mat)) {
        if (g.blockSize != 0 && address >= g.start && address < g.start + g.blockSize * g.blocks) {
            // Numbers run on across groups. After 6 blocks of 0x8000 from 0xFFFC0000, a group of
            // 0x2000 blocks starts at 0xFFFF0000; address 0xFFFF3000 gives j = 1, start
            // 0xFFFF2000, end 0xFFFF3FFF and number 7.
            const uint64_t j = (address - g.start) / g.blockSize;
            *start = uint32_t(g.start + g.blockSize * j);
            *end = uint32_t(g.start + g.blockSize * (j + 1) - 1);
            *number = counted + uint32_t(j);
            *size = uint32_t(g.blockSize);
            return 1;
        }
        counted += uint32_t(g.blocks);
    }
    return 0;
}

// The reverse of GetFlashRomBlockInf, counting blocks through the groups in the same order so that
// both agree on the numbers.
uint32_t GetFlashRomBlockNoInf(uint32_t mat, uint32_t number, uint32_t* start, uint32_t* end, uint32_t* size)
{
    uint32_t ignored = 0;
    if (mat != fmat::kUser && mat != fmat::kData) {
        return GetFlashRomBlockInf(mat, 0, start, end, &ignored, size);
    }
    *start = *end = *size = 0;
    uint64_t counted = 0;
    for (const Group& g : Groups(GetMcuAreaDataORV(), mat)) {
        if (number < counted + g.blocks) {
            const uint64_t j = number - counted;
            *start = uint32_t(g.start + g.blockSize * j);
            *end = uint32_t(g.start + g.blockSize * (j + 1) - 1);
            *size = uint32_t(g.blockSize);
            return 1;
        }
        counted += g.blocks;
    }
    return 0;
}

// Finds where a data block's flags begin in unitWrite. blockStart must be the exact start of a
// block, otherwise the result and the index are 0. In a first group with unit 256, a block 0x1000
// bytes in begins at flag 16.
uint32_t GetDmProgSizeWriteFlagInf(uint32_t blockStart, uint32_t* index)
{
    *index = 0;
    const uint32_t unit = Mat(fmat::kData).geometry.unit;
    uint64_t before = 0;
    for (const Group& g : Groups(GetMcuAreaDataORV(), fmat::kData)) {
        if (unit != 0 && g.blockSize != 0 && blockStart >= g.start && blockStart < g.start + g.blockSize * g.blocks &&
            (blockStart - g.start) % g.blockSize == 0) {
            *index = uint32_t(before + (blockStart - g.start) / unit);
            return 1;
        }
        before += unit == 0 ? 0 : g.blocks * g.blockSize / unit;
    }
    return 0;
}

// Reads a block from the target unless it is loaded already. A return of 0 does not prove that it
// is loaded: an unallocated mat or a block outside the buffer also gives 0.
uint32_t UpdateFlashRomCache(uint32_t mat, uint32_t number, uint32_t start, uint32_t end, uint32_t)
{
    MatCache& m = Mat(mat);
    const uint32_t n = mat == fmat::kUser || mat == fmat::kData ? number : 0;
    if (!m.allocated || n >= m.loaded.size() || m.loaded[n] != 0 || !InBuffer(m, start, uint64_t(end) - start + 1)) {
        return 0;
    }
    // Every mat is read from the target, so that programming one unit of a
    // block never erases the rest of what the block holds.
    uint8_t piece[kLoadPiece];
    const uint32_t step = std::min(kLoadPiece, ReadCommandLimit());
    // The address is 64 bits wide so that the loop ends for a block whose last byte is 0xFFFFFFFF.
    for (uint64_t a = start; a <= end; a += step) {
        const uint32_t bytes = uint32_t(std::min<uint64_t>(step, uint64_t(end) - a + 1));
        uint8_t order = 0;
        if (uint32_t r = GetEndianType2(uint32_t(a), &order)) {
            return r;
        }
        const uint32_t at = uint32_t(a);
        const QMXENM_MACCESS_SIZE size = 2;
        // The read is asked for in 4-byte units: a full 8192-byte piece is 2048 of them.
        const uint32_t units = bytes / 4;
        if (uint32_t r = PROT_MCU_DUMP(1, &at, 1, &size, 1, &units, piece, order)) {
            return r;
        }
        std::memcpy(m.data.data() + (a - m.geometry.start), piece, bytes);
    }
    // Set only after the last piece has arrived; after an error the next call reads the whole
    // block again.
    m.loaded[n] = 1;
    return 0;
}

// Loads the block around start, copies the new bytes over it and flags what must be programmed.
// The write is confined to that one block, so callers split longer writes at block ends.
uint32_t SetFlashRomCacheMem(uint32_t mat, uint32_t start, uint32_t count, QMXENM_MACCESS_SIZE size,
                             const uint8_t* data, uint32_t patternLength)
{
    uint32_t unit = AccessUnit(size);
    if (mat != fmat::kUser && mat != fmat::kData && mat != fmat::kBoot) {
        if (patternLength != 0 && patternLength != unit) {
            count = uint32_t(uint64_t(count) * unit / patternLength);
            unit = patternLength;
        }
        if (uint32_t r = SetExtraCacheMem(start, count, unit, data, patternLength)) {
            return r;
        }
        maskIdCodeArea();
        return 0;
    }
    s_flags.dataFlashErase = 0;
    // The clears must run before the block is loaded below, since they decide whether it is
    // preset, read again or left alone.
    if (GetDwnpOpenData() == 1) {
        if (uint32_t r = ApplyDownloadClears()) {
            return r;
        }
    }
    // Turns the count into whole pattern repeats: 8 units of 4 bytes with a 16-byte pattern become
    // 2 units of 16. A remainder shorter than the pattern is dropped.
    if (patternLength != 0 && patternLength != unit) {
        count = uint32_t(uint64_t(count) * unit / patternLength);
        unit = patternLength;
    }
    uint32_t bs = 0, be = 0, number = 0, bsize = 0;
    // A start outside the mat's blocks is ignored without an error.
    if (GetFlashRomBlockInf(mat, start, &bs, &be, &number, &bsize) == 0 || bsize == 0) {
        maskIdCodeArea();
        return 0;
    }
    // The bytes next to the write must hold the target's contents first, because flash is
    // programmed from this copy.
    if (uint32_t r = UpdateFlashRomCache(mat, number, bs, be, bsize)) {
        return r;
    }
    MatCache& m = Mat(mat);
    const bool download = GetDwnpOpenData() == 1;
    uint32_t unitBase = 0;
    if (mat == fmat::kData) {
        GetDmProgSizeWriteFlagInf(bs, &unitBase);
    }
    uint64_t a = start;
    for (uint32_t k = 0; k < count && a + unit - 1 <= be; ++k, a += unit) {
        if (!InBuffer(m, uint32_t(a), unit)) {
            break;
        }
        // A pattern is read from the same place each round, plain data moves on by one unit.
        const uint8_t* src = patternLength != 0 ? data : data + uint64_t(k) * unit;
        uint8_t* dst = m.data.data() + (a - m.geometry.start);
        // Data flash is flagged even if the bytes are equal, and unit by unit, as the writer can
        // program less than a block there.
        if (mat == fmat::kData) {
            std::memcpy(dst, src, unit);
            FlagBlock(m, number);
            const uint64_t u = unitBase + (a - bs) / m.geometry.unit;
            if (u < m.unitWrite.size()) {
                m.unitWrite[u] = 1;
            }
            continue;
        }
        // A download counts every write as a change. Outside one, rewriting equal bytes leaves the
        // block unflagged and spares an erase cycle.
        bool changed = download;
        if (download) {
            std::memcpy(dst, src, unit);
        } else {
            for (uint32_t j = 0; j < unit; ++j) {
                changed |= dst[j] != src[j];
                dst[j] = src[j];
            }
        }
        if (changed) {
            FlagBlock(m, mat == fmat::kBoot ? 0 : number);
        }
    }
    // A data block outside the download's clear list is erased with its
    // write, so all of it is programmed again.
    if (mat == fmat::kData && !OnTable(GetDataFclrData(), bs, be) && m.geometry.unit != 0) {
        const uint64_t units = uint64_t(bsize) / m.geometry.unit;
        for (uint64_t u = unitBase; u < unitBase + units && u < m.unitWrite.size(); ++u) {
            m.unitWrite[u] = 1;
        }
    }
    maskIdCodeArea();
    return 0;
}

// Copies only what is cached and never loads, so the block should be loaded first. A range outside
// the buffer leaves out untouched.
void GetFlashRomCacheData(uint32_t mat, uint32_t address, uint32_t count, QMXENM_MACCESS_SIZE size, uint8_t* out)
{
    const MatCache& m = Mat(mat);
    const uint64_t bytes = uint64_t(count) * AccessUnit(size);
    if (InBuffer(m, address, bytes)) {
        std::memcpy(out, m.data.data() + (address - m.geometry.start), bytes);
    }
}

// Tells whether anything waits to be programmed; scanning groups means one byte per 32 blocks.
uint32_t GetStateFlashRomCache()
{
    for (const MatCache& m : s_mats) {
        if (std::find(m.group.begin(), m.group.end(), 1) != m.group.end()) {
            return 1;
        }
    }
    return GetUbmBlockWrite() == 1 || GetExtraAreaWrite() == 1 ? 1 : 0;
}

bool FlashRomBlockLoadedAt(uint32_t mat, uint32_t address)
{
    uint32_t s = 0, e = 0, n = 0, size = 0;
    if (GetFlashRomBlockInf(mat, address, &s, &e, &n, &size) == 0 || size == 0) {
        return false;
    }
    const MatCache& m = Mat(mat);
    const uint32_t i = mat == fmat::kUser || mat == fmat::kData ? n : 0;
    return m.allocated && i < m.loaded.size() && m.loaded[i] == 1;
}

// Returns 0 when no block holds the address, so use FlashRomBlockLoadedAt to learn whether the
// bytes are there.
uint32_t LoadFlashRomBlockAt(uint32_t mat, uint32_t address)
{
    uint32_t s = 0, e = 0, n = 0, size = 0;
    if (GetFlashRomBlockInf(mat, address, &s, &e, &n, &size) == 0 || size == 0) {
        return 0;
    }
    return UpdateFlashRomCache(mat, n, s, e, size);
}

// Bytes changed through this pointer set no flag; FlagFlashRomBlockAt has to follow, or the change
// is not programmed.
uint8_t* FlashRomCacheBytes(uint32_t mat, uint32_t address, uint32_t count)
{
    MatCache& m = Mat(mat);
    return InBuffer(m, address, count) ? m.data.data() + (address - m.geometry.start) : nullptr;
}

void FlagFlashRomBlockAt(uint32_t mat, uint32_t address)
{
    uint32_t s = 0, e = 0, n = 0, size = 0;
    if (GetFlashRomBlockInf(mat, address, &s, &e, &n, &size) == 1) {
        FlagBlock(Mat(mat), mat == fmat::kUser || mat == fmat::kData ? n : 0);
    }
}

// Contents and loaded flags stay, so the cache goes on serving reads.
void ClearAllBlockWriteFlg()
{
    for (MatCache& m : s_mats) {
        std::fill(m.write.begin(), m.write.end(), 0);
        std::fill(m.group.begin(), m.group.end(), 0);
        std::fill(m.unitWrite.begin(), m.unitWrite.end(), 0);
    }
    ClearExtraWriteFlags();
}

// Also forgets what was loaded, so each block is read from the target again on its next use; the
// buffers stay allocated.
void InitFlashRomCacheMemFlg()
{
    ClearAllBlockWriteFlg();
    for (MatCache& m : s_mats) {
        std::fill(m.loaded.begin(), m.loaded.end(), 0);
    }
    InitExtraCacheFlags();
}

void InitCacheDataSetFlg(uint32_t mat)
{
    MatCache& m = Mat(mat);
    std::fill(m.loaded.begin(), m.loaded.end(), 0);
}

// The next load overwrites the cached block, including writes that were not programmed yet.
void ClearBlockLoaded(uint32_t mat, uint32_t number)
{
    MatCache& m = Mat(mat);
    const uint32_t n = mat == fmat::kUser || mat == fmat::kData ? number : 0;
    if (n < m.loaded.size()) {
        m.loaded[n] = 0;
    }
}

// The vectors are empty while the mat is not allocated, which reads as 0.
uint32_t GetUbmCacheSet()
{
    const MatCache& b = Mat(fmat::kBoot);
    return b.loaded.empty() ? 0 : b.loaded[0];
}
uint32_t GetUbmBlockWrite()
{
    const MatCache& b = Mat(fmat::kBoot);
    return b.write.empty() ? 0 : b.write[0];
}

uint32_t GetUmCacheDataInit() { return s_flags.umInit; }
void SetUmCacheDataInit(uint32_t flag) { s_flags.umInit = flag; }
uint32_t GetUbmCacheDataInit() { return s_flags.ubmInit; }
void SetUbmCacheDataInit(uint32_t flag) { s_flags.ubmInit = flag; }
uint32_t GetDataFlashInitFlag() { return s_flags.dataFlashInit; }
void SetDataFlashInitFlag(uint32_t flag) { s_flags.dataFlashInit = flag; }
uint32_t GetDataFlashEraseFlag() { return s_flags.dataFlashErase; }
void SetDataFlashEraseFlag(uint32_t flag) { s_flags.dataFlashErase = flag; }

// Loads the block with the reset vector, so that it can then be taken from the cache. The
// user-boot mat is added only in processor mode 4 and only when its vector address lies inside
// that mat.
uint32_t GetFlashCacheRestVect(uint32_t processorMode)
{
    uint32_t s = 0, e = 0, n = 0, size = 0;
    if (GetFlashRomBlockInf(fmat::kUser, kResetVectorBlock, &s, &e, &n, &size) == 1) {
        if (uint32_t r = UpdateFlashRomCache(fmat::kUser, n, s, e, size)) {
            return r;
        }
    }
    if (processorMode == kProcessorModeUserBoot && Mat(fmat::kBoot).allocated &&
        kBootResetVector >= GetCacheStartAddr(fmat::kBoot) && kBootResetVector <= GetCacheEndAddr(fmat::kBoot)) {
        GetFlashRomBlockInf(fmat::kBoot, kBootResetVector, &s, &e, &n, &size);
        return UpdateFlashRomCache(fmat::kBoot, 0, s, e, size);
    }
    return 0;
}

// Drops the loaded flag first, which forces a fresh read even if the block was cached.
uint32_t GetFlashCacheRestVectDual(uint32_t)
{
    uint32_t s = 0, e = 0, n = 0, size = 0;
    if (GetFlashRomBlockInf(fmat::kUser, kResetVectorBlock, &s, &e, &n, &size) == 0) {
        return 0;
    }
    ClearBlockLoaded(fmat::kUser, n);
    return UpdateFlashRomCache(fmat::kUser, n, s, e, size);
}

// Exchanges the top swapSize bytes of the user mat with the swapSize bytes just below. Only
// contents move; the flags are left to SwapFlashWriteFlag. A zero size, or one over half the mat,
// does nothing.
void SwapFlashRomCacheData(uint32_t swapSize)
{
    MatCache& m = Mat(fmat::kUser);
    const uint64_t size = m.data.size();
    if (!m.allocated || swapSize == 0 || 2ull * swapSize > size) {
        return;
    }
    // For a mat from 0xFFFC0000 to 0xFFFFFFFF and a swapSize of 0x2000 this is offset 0x3E000,
    // which is exchanged with 0x3C000.
    const uint64_t upper = uint64_t(m.geometry.end) - swapSize + 1 - m.geometry.start;
    if (upper + swapSize > size) {
        return;
    }
    std::swap_ranges(m.data.begin() + upper, m.data.begin() + upper + swapSize, m.data.begin() + (upper - swapSize));
}

// Moves the pending write from the lower block to the upper one, swapSize bytes above it.
uint32_t SwapFlashWriteFlag(uint32_t swapSize)
{
    uint32_t s = 0, e = 0, upper = 0, lower = 0, size = 0;
    if (GetFlashRomBlockInf(fmat::kUser, kSwapMark, &s, &e, &upper, &size) == 0 ||
        GetFlashRomBlockInf(fmat::kUser, kSwapMark - swapSize, &s, &e, &lower, &size) == 0) {
        return 0;
    }
    MatCache& m = Mat(fmat::kUser);
    m.write[lower] = 0;
    const uint32_t g = lower / fmat::kGroupBlocks;
    const uint32_t first = g * fmat::kGroupBlocks;
    const uint32_t last = std::min<uint32_t>(first + fmat::kGroupBlocks, uint32_t(m.write.size()));
    // Other blocks of the group may still be flagged, so its flag is worked out again instead of
    // being cleared.
    m.group[g] = std::find(m.write.begin() + first, m.write.begin() + last, 1) != m.write.begin() + last;
    // Has to come last: if both blocks share a group, this sets the group flag again after the
    // lines above may have cleared it.
    FlagBlock(m, upper);
    return 0;
}

void ClrMemAccWarningFlg() { s_flags.dfBan = s_flags.flashChange = 0; }
uint32_t GetDtfMcurunFlg() { return s_flags.dfBan; }
void SetDtfMcurunFlg(uint32_t flag) { s_flags.dfBan = flag; }
uint32_t GetFlashDbgMcurunFlg() { return s_flags.flashChange; }
void SetFlashDbgMcurunFlg(uint32_t flag) { s_flags.flashChange = flag; }
