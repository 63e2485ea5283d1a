/*
 * Computes a checksum over an inclusive address range of the image memory. The type selects a sum
 * object, which is initialized once and then fed the range in chunks of at most 4096 bytes. The
 * caller's value is set only after the last chunk, so a refused argument leaves it untouched.
 */
#include <algorithm>
#include <array>
#include <memory>

#include "api/core/Result.h"
#include "image/Checksum.h"
#include "image/HexBuffer.h"

namespace {

constexpr u32 CHUNK = 4096;

std::unique_ptr<AbstractSum> CreateSum(u32 type)
{
    switch (type) {
    case 1: return std::make_unique<Sum_ADD32>();
    case 2: return std::make_unique<Sum_CRC32>();
    case 4: return std::make_unique<Sum_SUB16>();
    case 8: return std::make_unique<Sum_CRC16>(0);
    case 32: return std::make_unique<Sum_ADD16>();
    case 64: return std::make_unique<Sum_CRC32L>();
    default: return nullptr;
    }
}

}  // namespace

u32 HexBuffer::CalcChecksum(u32 type, u32 start, u32 end, u32& value) const
{
    if (start > end) return SetResult(qvlerr::INVALID_ARGUMENT);
    std::unique_ptr<AbstractSum> sum = CreateSum(type);
    if (!sum) return SetResult(qvlerr::INVALID_ARGUMENT);
    // Widened to 64 bits because the range 0 to 0xFFFFFFFF holds 2^32 bytes, which would wrap to 0
    // in a u32.
    const u64 count = u64{end} - start + 1;
    // The CRC-16 takes each group of four addresses from its highest byte
    // down, as 32-bit words are stored on the devices that use it.
    const bool wordSwapped = type == 8;
    if (wordSwapped && count % 4 != 0) return SetResult(qvlerr::INVALID_ARGUMENT);
    sum->Initialize();
    std::array<u8, CHUNK> bytes;
    for (u64 done = 0; done < count;) {
        const u32 n = static_cast<u32>(std::min<u64>(CHUNK, count - done));
        memory_->Read(static_cast<u32>(start + done), bytes.data(), n);
        if (wordSwapped) {
            // Both CHUNK and count are multiples of 4 here, so n is too and no group is split
            // between chunks.
            for (u32 i = 0; i < n; i += 4) std::reverse(bytes.begin() + i, bytes.begin() + i + 4);
        }
        sum->Calc(bytes.data(), n);
        done += n;
    }
    value = sum->value;
    return SetResult(qvlerr::SUCCESS);
}
