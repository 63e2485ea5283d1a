/*
 * Finds the byte of a 32-bit address through directory, table and block. Write and Fill create
 * missing levels on the way down; the other methods only look them up and take a null level as
 * holding no data. ForEachSpan cuts ranges into block pieces, while Scan walks by itself so that
 * it can jump over absent tables and directories. Data and bitmap must change together: a byte
 * whose bit is clear has to hold 0xFF, because Read copies data without consulting the bitmap.
 */
#include "image/MemBuffer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <type_traits>

#include "image/CryptoHelpers.h"

namespace {

constexpr u32 BLOCK_BITS = 10;
constexpr u64 BLOCK_SIZE = u64{1} << BLOCK_BITS;
// Blocks per table and tables per directory.
constexpr u32 SLOT_BITS = 6;
constexpr u64 SLOTS = u64{1} << SLOT_BITS;
constexpr u32 TABLE_SPAN_BITS = BLOCK_BITS + SLOT_BITS;
constexpr u32 DIRECTORY_SPAN_BITS = TABLE_SPAN_BITS + SLOT_BITS;
// The address splits into 10 directory bits, 6 table bits, 6 block bits and 10 offset bits.
constexpr u64 DIRECTORY_COUNT = u64{1} << (32 - DIRECTORY_SPAN_BITS);
constexpr u64 WORDS_PER_BLOCK = BLOCK_SIZE / 64;

// Mask of the bits [lo, hi) of one 64-bit word, 0 <= lo < hi <= 64.
u64 BitMask(u64 lo, u64 hi)
{
    // Shifting a 64-bit value by 64 is undefined, so a full upper end has its own case. For lo = 4
    // and hi = 8 the result is 0xFF without 0x0F, which is 0xF0.
    u64 upper = hi == 64 ? ~u64{0} : (u64{1} << hi) - 1;
    return upper & ~((u64{1} << lo) - 1);
}

// Calls step(address, blockIndex, offset, length) for each block-sized piece
// of [start, start + count).
template <class Step>
void ForEachSpan(u64 start, u64 count, Step&& step)
{
    // The 64-bit end lets a range reach 2^32 without wrapping. From 0x3F0, 0x20 bytes give 16 at
    // the end of block 0 and 16 at the start of block 1.
    u64 a = start;
    u64 end = start + count;
    while (a < end) {
        u64 offset = a & (BLOCK_SIZE - 1);
        u64 n = std::min(BLOCK_SIZE - offset, end - a);
        step(a, a >> BLOCK_BITS, offset, n);
        a += n;
    }
}

}  // namespace

struct MemBuffer::Block {
    // Bit i % 64 of word i / 64 stands for byte i of the block.
    std::array<u64, WORDS_PER_BLOCK> present{};
    // Reads 0xFF where nothing was written; left as the arena gives it when
    // the first write fills the whole block.
    std::array<u8, BLOCK_SIZE> data;

    void Mark(u64 lo, u64 hi, bool on)
    {
        for (u64 w = lo / 64; w * 64 < hi; ++w) {
            // The range is clipped to each word: [60, 70) sets bits 60 to 63 of word 0 and bits 0
            // to 5 of word 1.
            u64 mask = BitMask(std::max(lo, w * 64) - w * 64, std::min(hi, w * 64 + 64) - w * 64);
            present[w] = on ? present[w] | mask : present[w] & ~mask;
        }
    }

    // The first bit in [lo, hi) equal to `on`, or hi.
    u64 Scan(u64 lo, u64 hi, bool on) const
    {
        for (u64 w = lo / 64; w * 64 < hi; ++w) {
            u64 mask = BitMask(std::max(lo, w * 64) - w * 64, std::min(hi, w * 64 + 64) - w * 64);
            // Inverting the word when looking for gaps turns the wanted state into 1 bits, so the
            // lowest set bit is the answer either way.
            u64 bits = (on ? present[w] : ~present[w]) & mask;
            if (bits != 0) return w * 64 + static_cast<u64>(std::countr_zero(bits));
        }
        return hi;
    }
};

struct MemBuffer::Table {
    std::array<Block*, SLOTS> blocks{};
};

struct MemBuffer::Directory {
    std::array<Table*, SLOTS> tables{};
};

MemBuffer::MemBuffer() : directories_(DIRECTORY_COUNT) {}

namespace {

// Everything taken from the arena is trivially destructible: the arena's
// end is its end.
template <class T>
T* Create(PageArena& arena)
{
    static_assert(std::is_trivially_destructible_v<T>);
    // Written without parentheses on purpose of cost: T() would first zero the whole object,
    // including the block data that a full write replaces.
    return new (arena.Allocate(sizeof(T))) T;
}

}  // namespace

MemBuffer::~MemBuffer()
{
    if (!eraseOnRelease_) return;
    for (const Directory* directory : directories_) {
        if (!directory) continue;
        for (const Table* table : directory->tables) {
            if (!table) continue;
            for (Block* block : table->blocks) {
                if (block) EraseData(block->data.data(), BLOCK_SIZE);
            }
        }
    }
}

const MemBuffer::Table* MemBuffer::FindTable(u64 blockIndex) const
{
    // Address 0xC12345 has block index 0x3048, which selects directory 3, table 1 and block slot
    // 8.
    const Directory* directory = directories_[blockIndex >> (2 * SLOT_BITS)];
    return directory ? directory->tables[(blockIndex >> SLOT_BITS) % SLOTS] : nullptr;
}

MemBuffer::Block* MemBuffer::FindBlock(u64 blockIndex) const
{
    const Table* table = FindTable(blockIndex);
    return table ? table->blocks[blockIndex % SLOTS] : nullptr;
}

MemBuffer::Block& MemBuffer::GetOrCreateBlock(u64 blockIndex, bool filledWhole)
{
    // References to the parent's pointers, so that a newly created level is linked in by the
    // assignment.
    Directory*& directory = directories_[blockIndex >> (2 * SLOT_BITS)];
    if (!directory) directory = Create<Directory>(arena_);
    Table*& table = directory->tables[(blockIndex >> SLOT_BITS) % SLOTS];
    if (!table) table = Create<Table>(arena_);
    Block*& block = table->blocks[blockIndex % SLOTS];
    if (!block) {
        block = Create<Block>(arena_);
        // An existing block keeps its data; only a new one that will be partly written needs the
        // blank value.
        if (!filledWhole) block->data.fill(0xFF);
    }
    return *block;
}

void MemBuffer::Write(u32 address, const u8* bytes, u32 count)
{
    ForEachSpan(address, count, [&](u64 a, u64 index, u64 offset, u64 n) {
        Block& b = GetOrCreateBlock(index, n == BLOCK_SIZE);
        std::memcpy(b.data.data() + offset, bytes + (a - address), n);
        b.Mark(offset, offset + n, true);
    });
}

void MemBuffer::Fill(u32 address, u8 value, u32 count)
{
    ForEachSpan(address, count, [&](u64, u64 index, u64 offset, u64 n) {
        Block& b = GetOrCreateBlock(index, n == BLOCK_SIZE);
        std::memset(b.data.data() + offset, value, n);
        b.Mark(offset, offset + n, true);
    });
}

void MemBuffer::Read(u32 address, u8* out, u32 count) const
{
    ForEachSpan(address, count, [&](u64 a, u64 index, u64 offset, u64 n) {
        const Block* b = FindBlock(index);
        if (b)
            std::memcpy(out + (a - address), b->data.data() + offset, n);
        else
            std::memset(out + (a - address), 0xFF, n);
    });
}

void MemBuffer::ReadCells(u32 address, u16* out, u32 count) const
{
    ForEachSpan(address, count, [&](u64 a, u64 index, u64 offset, u64 n) {
        const Block* b = FindBlock(index);
        u16* dst = out + (a - address);
        for (u64 i = 0; i < n; ++i) {
            u64 bit = offset + i;
            bool held = b && (b->present[bit / 64] >> (bit % 64) & 1) != 0;
            dst[i] = held ? b->data[bit] : 0xFFFF;
        }
    });
}

void MemBuffer::Delete(u32 address, u32 count)
{
    ForEachSpan(address, count, [&](u64, u64 index, u64 offset, u64 n) {
        Block* b = FindBlock(index);
        if (!b) return;
        // The bytes must go back to 0xFF along with the cleared bits, or Read would still return
        // the deleted data.
        std::memset(b->data.data() + offset, 0xFF, n);
        b->Mark(offset, offset + n, false);
    });
}

u64 MemBuffer::Scan(u64 from, u64 to, bool present) const
{
    u64 a = from;
    while (a <= to) {
        u64 index = a >> BLOCK_BITS;
        // A whole absent directory or table holds no data.
        const u32 absentSpan = !directories_[a >> DIRECTORY_SPAN_BITS] ? DIRECTORY_SPAN_BITS
                               : !FindTable(index)                      ? TABLE_SPAN_BITS
                                                                        : 0;
        if (absentSpan != 0) {
            if (!present) return a;
            // Moves to the start of the next span: 0x12345 in an absent table goes on at 0x20000.
            // This may pass `to`, which ends the loop.
            a = ((a >> absentSpan) + 1) << absentSpan;
            continue;
        }
        const Block* b = FindBlock(index);
        u64 blockStart = index << BLOCK_BITS;
        // An exclusive end relative to the block: with `to` = 0x405 and block 1 it is 6.
        u64 hi = std::min(to, blockStart + BLOCK_SIZE - 1) - blockStart + 1;
        u64 lo = a - blockStart;
        // In an absent block a search for data finds nothing, while a search for a gap succeeds at
        // once.
        u64 hit = b ? b->Scan(lo, hi, present) : (present ? hi : lo);
        if (hit < hi) return blockStart + hit;
        a = blockStart + BLOCK_SIZE;
    }
    return to + 1;
}

bool MemBuffer::IsBlank(u32 start, u32 end) const
{
    return start > end || Scan(start, end, true) > end;
}

bool MemBuffer::IsFull(u32 start, u32 end) const
{
    return start > end || Scan(start, end, false) > end;
}

bool MemBuffer::Find(u32 start, u32 end, u32& blockStart, u64& blockSize) const
{
    if (start > end) return false;
    u64 first = Scan(start, end, true);
    if (first > end) return false;
    // For a run that reaches `end`, Scan returns end + 1, so the subtraction counts the last
    // address too.
    u64 gap = Scan(first, end, false);
    blockStart = static_cast<u32>(first);
    blockSize = gap - first;
    return true;
}
