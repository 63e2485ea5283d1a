/*
 * Holds the sparse memory of an image together with its options, passwords and keys, and
 * implements the span operations on them. Spans given as address and count are checked against the
 * 32-bit space before they reach the memory object, and ends are computed in 64 bits so that a
 * span may include the last address. The range queries walk the runs that Find reports, and the
 * four comparisons share one chunked loop. Operations with a result code return it through
 * SetResult or SetResultAddress, while the bool queries record nothing.
 */
#include "image/HexBuffer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "image/OptBuffer.h"
#include "image/SecuredData.h"

namespace {

constexpr u64 ADDRESS_LIMIT = u64{1} << 32;
constexpr u32 COMPARE_CHUNK = 4096;

// Whether address..address + count - 1 stays inside the 32-bit space.
bool SpanFits(u32 address, u64 count)
{
    // The sum is one past the last address, so equality is allowed: 0xFFFFFFF0 with count 0x10
    // fits, with 0x11 it does not.
    return u64{address} + count <= ADDRESS_LIMIT;
}

// Walks address..address + count - 1 in chunks; check(chunkAddress, n)
// returns the index of the first difference in the chunk, or n.
template <class Check>
bool CompareChunks(u32 address, u32 count, u32& firstDifference, Check&& check)
{
    // Stays 0 when the spans are equal and also when the span does not fit, so a false result with
    // 0 need not mean a difference at address 0.
    firstDifference = 0;
    if (count == 0) return true;
    // Addresses past the top of the space do not exist to compare with.
    if (!SpanFits(address, count)) return false;
    // A count of 5000 from 0x1000 is checked as 4096 bytes at 0x1000 and 904 at 0x2000; a mismatch
    // at index 3 of the second chunk reports 0x2003.
    for (u64 done = 0; done < count;) {
        u32 n = static_cast<u32>(std::min<u64>(COMPARE_CHUNK, count - done));
        u32 a = static_cast<u32>(address + done);
        u32 at = check(a, static_cast<u32>(done), n);
        if (at < n) {
            firstDifference = a + at;
            return false;
        }
        done += n;
    }
    return true;
}

// Returns n when all elements match, which CompareChunks takes as no difference.
template <class T>
u32 FirstMismatch(const T* x, const T* y, u32 n)
{
    return static_cast<u32>(std::mismatch(x, x + n, y).first - x);
}

}  // namespace

HexBuffer::HexBuffer()
{
    _Initialize();
}

HexBuffer::~HexBuffer()
{
    _Release();
}

// Builds new memory, option and password objects, so references taken from GetMemory or GetOptions
// do not survive a Clear.
void HexBuffer::_Initialize()
{
    userKeys_.clear();
    romMode_ = false;
    memory_ = std::make_unique<MemBuffer>();
    options_ = std::make_unique<OptBuffer>();
    cryptoPassword_ = std::make_unique<SecuredData>();
    secureLoaderFirst_.clear();
    secureLoaderSecond_.clear();
    secureFactoryData_.clear();
    secureFactoryVersion_ = 0;
}

void HexBuffer::_Release()
{
    memory_.reset();
    options_.reset();
    cryptoPassword_.reset();
}

void HexBuffer::Clear()
{
    _Release();
    _Initialize();
}

// Besides the memory, the crypto password is left out, so the target keeps its own.
void HexBuffer::CopyExceptMemoryTo(HexBuffer& target) const
{
    target.userKeys_ = userKeys_;
    target.romMode_ = romMode_;
    *target.options_ = *options_;
    target.secureLoaderFirst_ = secureLoaderFirst_;
    target.secureLoaderSecond_ = secureLoaderSecond_;
    target.secureFactoryData_ = secureFactoryData_;
    target.secureFactoryVersion_ = secureFactoryVersion_;
}

u32 HexBuffer::SetData(u32 address, u32 count, const u8* bytes, u32 flags)
{
    if (count == 0) return SetResult(qvlerr::SUCCESS);
    if (!SpanFits(address, count)) return SetResult(qvlerr::ADDRESS_OUTSIDE_32BIT);
    // The count is nonzero and the span fits here, so the inclusive end neither drops below the
    // address nor wraps.
    u32 end = static_cast<u32>(u64{address} + count - 1);
    // A null source erases the span, and does so without asking for the overwrite flag.
    if (bytes == nullptr) {
        memory_->Delete(address, count);
        return SetResult(qvlerr::SUCCESS);
    }
    // Tested before anything is written, so a refused call changes nothing. The reported address
    // is the start of the span, not the first occupied byte.
    if ((flags & HEX_FLAG_OVERWRITE) == 0 && !memory_->IsBlank(address, end))
        return SetResultAddress(qvlerr::DATA_EXISTS, address);
    memory_->Write(address, bytes, count);
    return SetResult(qvlerr::SUCCESS);
}

u32 HexBuffer::FillData(u32 address, u32 count, u8 value, u32 flags)
{
    if (count == 0) return SetResult(qvlerr::SUCCESS);
    if (!SpanFits(address, count)) return SetResult(qvlerr::ADDRESS_OUTSIDE_32BIT);
    u32 end = static_cast<u32>(u64{address} + count - 1);
    if ((flags & HEX_FLAG_OVERWRITE) == 0 && !memory_->IsBlank(address, end))
        return SetResultAddress(qvlerr::DATA_EXISTS, address);
    memory_->Fill(address, value, count);
    return SetResult(qvlerr::SUCCESS);
}

u32 HexBuffer::GetData(u32 address, u32 count, u8* out, u32 flags) const
{
    if (count == 0) return SetResult(qvlerr::SUCCESS);
    if (!SpanFits(address, count)) return SetResult(qvlerr::ADDRESS_OUTSIDE_32BIT);
    // Without this flag, gaps are accepted and read as 0xFF.
    if ((flags & HEX_FLAG_DATA_REQUIRED) != 0 && !IsFilled(address, count))
        return SetResult(qvlerr::NO_DATA_IN_RANGE);
    memory_->Read(address, out, count);
    return SetResult(qvlerr::SUCCESS);
}

bool HexBuffer::IsBlank(u32 start, u32 end, u32) const
{
    return memory_->IsBlank(start, end);
}

bool HexBuffer::IsFilled(u32 address, u32 count) const
{
    if (count == 0) return true;
    if (!SpanFits(address, count)) return false;
    return memory_->IsFull(address, static_cast<u32>(u64{address} + count - 1));
}

bool HexBuffer::Find(u32 start, u32 end, u32& blockStart, u64& blockSize) const
{
    return memory_->Find(start, end, blockStart, blockSize);
}

AddressRange HexBuffer::GetDataRange(u32 start, u32 end) const
{
    AddressRange ranges;
    u64 from = start;
    u32 blockStart = 0;
    u64 blockSize = 0;
    // The position is 64 bits wide because a run ending at 0xFFFFFFFF moves it to 0x100000000,
    // which ends the loop; 32 bits would wrap to 0 and start over.
    while (from <= end && memory_->Find(static_cast<u32>(from), end, blockStart, blockSize)) {
        u64 last = u64{blockStart} + blockSize - 1;
        ranges.AddTail(blockStart, static_cast<u32>(last));
        from = last + 1;
    }
    return ranges;
}

AddressRange HexBuffer::GetAlignedDataRange(u32 start, u32 end, u32 unit) const
{
    AddressRange aligned;
    const AddressRange data = GetDataRange(start, end);
    // Widening to the unit is clamped to start and end, so no range leaves the requested span.
    // Widened neighbours may touch or overlap, hence the Rebuild afterwards.
    for (const Address& r : data.GetList())
        aligned.AddTail(std::max(start, AlignedStartAddress(r.start, unit)), std::min(end, AlignedEndAddress(r.end, unit)));
    aligned.Rebuild();
    return aligned;
}

bool HexBuffer::FindAlignedDataBlock(u32 start, u32 end, u32 unit, Address& block) const
{
    u32 runStart = 0;
    u64 runSize = 0;
    // Captures runStart and runSize by reference, so each call widens the run that the latest Find
    // stored.
    auto widened = [&] {
        return Address{std::max(start, AlignedStartAddress(runStart, unit)),
                       std::min(end, AlignedEndAddress(static_cast<u32>(runStart + runSize - 1), unit))};
    };
    if (!memory_->Find(start, end, runStart, runSize)) return false;
    block = widened();
    // Widening keeps the runs in order, starts and ends alike, so the runs
    // after the first join the block while each touches it, and the first
    // that does not ends it. Once the block reaches the end, nothing after
    // it can change it.
    u64 next = u64{runStart} + runSize;
    while (block.end < end && next <= end && memory_->Find(static_cast<u32>(next), end, runStart, runSize)) {
        const Address more = widened();
        // Adjacent ranges join as well: after a block ending at 0x10FF, a range starting at 0x1100
        // extends it, while one starting at 0x1200 ends the search.
        if (u64{more.start} > u64{block.end} + 1) break;
        block.end = std::max(block.end, more.end);
        next = u64{runStart} + runSize;
    }
    return true;
}

bool HexBuffer::Compare(const u8* bytes, u32 address, u32 count, u32& firstDifference) const
{
    std::array<u8, COMPARE_CHUNK> mine;
    return CompareChunks(address, count, firstDifference, [&](u32 a, u32 offset, u32 n) {
        memory_->Read(a, mine.data(), n);
        return FirstMismatch(mine.data(), bytes + offset, n);
    });
}

bool HexBuffer::Compare(const HexBuffer& other, u32 address, u32 count, u32& firstDifference) const
{
    std::array<u8, COMPARE_CHUNK> mine;
    std::array<u8, COMPARE_CHUNK> theirs;
    return CompareChunks(address, count, firstDifference, [&](u32 a, u32, u32 n) {
        memory_->Read(a, mine.data(), n);
        other.memory_->Read(a, theirs.data(), n);
        return FirstMismatch(mine.data(), theirs.data(), n);
    });
}

// Widens the caller's bytes to 16-bit cells, so each counts as data; a stored 0xFF matches 0xFF
// here but an address without data does not.
bool HexBuffer::CompareWithBlank(const u8* bytes, u32 address, u32 count, u32& firstDifference) const
{
    std::array<u16, COMPARE_CHUNK> mine;
    std::array<u16, COMPARE_CHUNK> expected;
    return CompareChunks(address, count, firstDifference, [&](u32 a, u32 offset, u32 n) {
        memory_->ReadCells(a, mine.data(), n);
        std::copy(bytes + offset, bytes + offset + n, expected.begin());
        return FirstMismatch(mine.data(), expected.data(), n);
    });
}

// Compares the cells of both memories, so a stored 0xFF against an address without data is a
// difference, though Compare takes the two as equal.
bool HexBuffer::CompareWithBlank(const HexBuffer& other, u32 address, u32 count, u32& firstDifference) const
{
    std::array<u16, COMPARE_CHUNK> mine;
    std::array<u16, COMPARE_CHUNK> theirs;
    return CompareChunks(address, count, firstDifference, [&](u32 a, u32, u32 n) {
        memory_->ReadCells(a, mine.data(), n);
        other.memory_->ReadCells(a, theirs.data(), n);
        return FirstMismatch(mine.data(), theirs.data(), n);
    });
}

u32 HexBuffer::SetCryptoPassword(const std::string& password, u32)
{
    cryptoPassword_->Write(password);
    return SetResult(qvlerr::SUCCESS);
}

u32 HexBuffer::SetSecureLoaderPassword(u32 size, const u8* first, const u8* second)
{
    // Size 0 removes the pair and is handled before the null check, so the pointers may be null
    // then.
    if (size == 0) {
        secureLoaderFirst_.clear();
        secureLoaderSecond_.clear();
        return SetResult(qvlerr::SUCCESS);
    }
    if (first == nullptr || second == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    secureLoaderFirst_.assign(first, first + size);
    secureLoaderSecond_.assign(second, second + size);
    return SetResult(qvlerr::SUCCESS);
}

u32 HexBuffer::GetSecureLoaderPassword(u32 size, u8* first, u8* second) const
{
    // The size must match the stored one exactly, and on a mismatch neither output is touched.
    // With no pair stored, size 0 succeeds and copies nothing.
    if (secureLoaderFirst_.size() != size || secureLoaderSecond_.size() != size)
        return SetResult(qvlerr::INVALID_SIZE);
    std::copy(secureLoaderFirst_.begin(), secureLoaderFirst_.end(), first);
    std::copy(secureLoaderSecond_.begin(), secureLoaderSecond_.end(), second);
    return SetResult(qvlerr::SUCCESS);
}

u32 HexBuffer::GetSecureLoaderPasswordSize() const
{
    // One half is enough, because both are assigned with the same size and cleared together.
    return static_cast<u32>(secureLoaderFirst_.size());
}
