#include "image/Checksum.h"

using checksum_tables::T32;
using checksum_tables::T32L;

namespace {

// Sum of the bytes modulo 2^32; 2^16 divides 2^32, so the 16-bit sums take
// its low half.
u32 ByteSum(const u8* data, u64 length)
{
    // Fixed-size blocks let the compiler add many bytes per instruction.
    constexpr u64 BLOCK = 4096;
    u32 sum = 0;
    for (; length >= BLOCK; data += BLOCK, length -= BLOCK) {
        u32 block = 0;
        for (u64 i = 0; i < BLOCK; ++i) block += data[i];
        sum += block;
    }
    for (u64 i = 0; i < length; ++i) sum += data[i];
    return sum;
}

u32 Load32BE(const u8* p)
{
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]);
}

u32 Load32LE(const u8* p)
{
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

} // namespace

void Sum_ADD16::Calc(const u8* data, u64 length) { value = (value + ByteSum(data, length)) & 0xFFFF; }

void Sum_ADD32::Calc(const u8* data, u64 length) { value += ByteSum(data, length); }

void Sum_SUB16::Calc(const u8* data, u64 length) { value = (value - ByteSum(data, length)) & 0xFFFF; }

void Sum_CRC16::Calc(const u8* data, u64 length)
{
    for (u64 i = 0; i < length; ++i) doCalc(data[i]);
}

// Sixteen bytes per step: the register XORed into the first four bytes, and
// every byte selects the entry of the row for the zero bytes that follow it.
void Sum_CRC32::Calc(const u8* data, u64 length)
{
    constexpr u32 last = checksum_tables::CRC32_ROWS - 1;
    u32 crc = value;
    for (; length >= checksum_tables::CRC32_ROWS; data += checksum_tables::CRC32_ROWS, length -= checksum_tables::CRC32_ROWS) {
        const u32 head = Load32BE(data) ^ crc;
        u32 next = T32[last][head >> 24] ^ T32[last - 1][(head >> 16) & 0xFF] ^ T32[last - 2][(head >> 8) & 0xFF] ^
                   T32[last - 3][head & 0xFF];
#pragma GCC unroll 16
        for (u32 j = 4; j <= last; ++j) next ^= T32[last - j][data[j]];
        crc = next;
    }
    value = crc;
    for (u64 i = 0; i < length; ++i) doCalc(data[i]);
}

void Sum_CRC32L::Calc(const u8* data, u64 length)
{
    constexpr u32 last = checksum_tables::CRC32_ROWS - 1;
    u32 crc = value;
    for (; length >= checksum_tables::CRC32_ROWS; data += checksum_tables::CRC32_ROWS, length -= checksum_tables::CRC32_ROWS) {
        const u32 head = Load32LE(data) ^ crc;
        u32 next = T32L[last][head & 0xFF] ^ T32L[last - 1][(head >> 8) & 0xFF] ^ T32L[last - 2][(head >> 16) & 0xFF] ^
                   T32L[last - 3][head >> 24];
#pragma GCC unroll 16
        for (u32 j = 4; j <= last; ++j) next ^= T32L[last - j][data[j]];
        crc = next;
    }
    value = crc;
    for (u64 i = 0; i < length; ++i) doCalc(data[i]);
}

u32 GetCRC32_IEEE8023(const u8* bytes, u64 length)
{
    Sum_CRC32L crc;
    crc.Initialize();
    crc.Calc(bytes, length);
    return ~crc.value;
}
