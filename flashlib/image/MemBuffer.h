#pragma once

#include <vector>

#include "api/core/Types.h"
#include "image/PageArena.h"

// Sparse memory over the whole 32-bit address space. Data lives in 1 KiB
// blocks that are allocated on the first write into their range, each with a
// bitmap of the addresses that hold data. Blocks hang off tables of 64 KiB,
// and tables off 1,024 directories of 4 MiB, so spread-out data pays for the
// blocks it touches and little more, and dense data costs one byte plus one
// bit per address. The small sizes keep the memory a scattered image touches
// to a few pages per block. Blocks, tables and directories are laid side by
// side in an arena, so a dense image fills whole (huge) pages.
//
// An address without data reads 0xFF. Blocks are freed only with the object;
// deleting data only marks addresses empty again.
class MemBuffer {
public:
    MemBuffer();
    MemBuffer(const MemBuffer&) = delete;
    MemBuffer& operator=(const MemBuffer&) = delete;
    virtual ~MemBuffer();

    void Write(u32 address, const u8* bytes, u32 count);
    void Fill(u32 address, u8 value, u32 count);
    void Read(u32 address, u8* out, u32 count) const;
    // One cell per address: 0x00vv when byte vv is held, 0xFFFF when none is.
    void ReadCells(u32 address, u16* out, u32 count) const;
    void Delete(u32 address, u32 count);

    // Spans are inclusive; a span whose start lies above its end is empty.
    bool IsBlank(u32 start, u32 end) const;
    bool IsFull(u32 start, u32 end) const;
    // The first address of start..end that holds data, and the length of the
    // run of data from there, cut at end. The length is 64 bits wide so that
    // a run over the whole address space is 2^32, not 0.
    bool Find(u32 start, u32 end, u32& blockStart, u64& blockSize) const;
    bool Find(u32 start, u32& blockStart, u64& blockSize) const { return Find(start, 0xFFFFFFFF, blockStart, blockSize); }

    // When set, every block is overwritten with zeros before it is freed.
    void SetEraseOnRelease(bool on) { eraseOnRelease_ = on; }
    bool GetEraseOnRelease() const { return eraseOnRelease_; }

private:
    struct Block;
    struct Table;
    struct Directory;

    const Table* FindTable(u64 blockIndex) const;
    Block* FindBlock(u64 blockIndex) const;
    // A block created for a write that fills it whole is not blanked first.
    Block& GetOrCreateBlock(u64 blockIndex, bool filledWhole);
    // The first address in [from, to] whose presence equals `present`, or
    // to + 1 when there is none.
    u64 Scan(u64 from, u64 to, bool present) const;

    PageArena arena_;
    std::vector<Directory*> directories_;
    bool eraseOnRelease_ = false;
};
