#include "image/Checksum.h"

#include "image/Crc32.h"

using checksum_tables::T16;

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

} // namespace

void Sum_ADD16::Calc(const u8* data, u64 length) { value = (value + ByteSum(data, length)) & 0xFFFF; }

void Sum_ADD32::Calc(const u8* data, u64 length) { value += ByteSum(data, length); }

void Sum_SUB16::Calc(const u8* data, u64 length) { value = (value - ByteSum(data, length)) & 0xFFFF; }

// Sixteen bytes per step: the register XORed into the first two bytes, and
// every byte selects the entry of the row for the zero bytes that follow it.
void Sum_CRC16::Calc(const u8* data, u64 length)
{
    constexpr u32 last = checksum_tables::CRC16_ROWS - 1;
    if (length >= checksum_tables::CRC16_ROWS) {
        // Only the low 16 bits of the register reach the result once a byte
        // has gone in.
        u32 crc = value & 0xFFFF;
        for (; length >= checksum_tables::CRC16_ROWS; data += checksum_tables::CRC16_ROWS, length -= checksum_tables::CRC16_ROWS) {
            u32 next = T16[last][data[0] ^ (crc >> 8)] ^ T16[last - 1][data[1] ^ (crc & 0xFF)];
#pragma GCC unroll 16
            for (u32 j = 2; j <= last; ++j) next ^= T16[last - j][data[j]];
            crc = next;
        }
        value = crc;
    }
    for (u64 i = 0; i < length; ++i) doCalc(data[i]);
}

// The CRC functions complement the register on the way in and out; ours is
// kept as it is.
void Sum_CRC32::Calc(const u8* data, u64 length)
{
    value = ~Crc32Msb(~value, data, length);
}

void Sum_CRC32L::Calc(const u8* data, u64 length)
{
    value = ~Crc32Lsb(~value, data, length);
}

u32 GetCRC32_IEEE8023(const u8* bytes, u64 length)
{
    Sum_CRC32L crc;
    crc.Initialize();
    crc.Calc(bytes, length);
    return ~crc.value;
}
