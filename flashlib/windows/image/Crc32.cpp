/*
 * Computes 32-bit CRCs in two bit orders, top bit first and low bit first, from lookup tables
 * built at compile time. Both functions take the checksum so far, 0 at the start, so a long input
 * can be fed in consecutive pieces.
 */
#include "image/Crc32.h"

#include <array>

namespace {

constexpr u32 POLYNOMIAL = 0x04C11DB7;
constexpr u32 REFLECTED_POLYNOMIAL = 0xEDB88320;

// Eight tables per bit order: eight bytes go in per step.
using Tables = std::array<std::array<u32, 256>, 8>;

// Entry t[k][i] is the effect of byte i followed by k zero bytes. For i = 1, seven shifts reach
// 0x80000000 and the eighth gives t[0][1] = 0x04C11DB7.
constexpr Tables MakeMsbTables()
{
    Tables t{};
    for (u32 i = 0; i < 256; ++i) {
        u32 c = i << 24;
        for (int b = 0; b < 8; ++b) c = (c & 0x80000000u) ? (c << 1) ^ POLYNOMIAL : c << 1;
        t[0][i] = c;
    }
    for (u32 i = 0; i < 256; ++i)
        for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
    return t;
}

constexpr Tables MakeLsbTables()
{
    Tables t{};
    for (u32 i = 0; i < 256; ++i) {
        u32 c = i;
        for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ REFLECTED_POLYNOMIAL : c >> 1;
        t[0][i] = c;
    }
    for (u32 i = 0; i < 256; ++i)
        for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr Tables kMsb = MakeMsbTables();
constexpr Tables kLsb = MakeLsbTables();

}  // namespace

u32 Crc32Msb(u32 crc, const u8* data, u64 length)
{
    // Undoes the inversion of the previous return, which lets calls be chained; with no bytes the
    // checksum comes back unchanged.
    crc = ~crc;
    for (; length >= 8; data += 8, length -= 8) {
        const u32 high = crc ^ (u32(data[0]) << 24 | u32(data[1]) << 16 | u32(data[2]) << 8 | data[3]);
        // The first byte has seven more after it in this step, hence table 7; the last has none,
        // hence table 0.
        crc = kMsb[7][high >> 24] ^ kMsb[6][(high >> 16) & 0xFF] ^ kMsb[5][(high >> 8) & 0xFF] ^
              kMsb[4][high & 0xFF] ^ kMsb[3][data[4]] ^ kMsb[2][data[5]] ^ kMsb[1][data[6]] ^ kMsb[0][data[7]];
    }
    for (; length > 0; ++data, --length) crc = (crc << 8) ^ kMsb[0][(crc >> 24) ^ *data];
    return ~crc;
}

u32 Crc32Lsb(u32 crc, const u8* data, u64 length)
{
    crc = ~crc;
    for (; length >= 8; data += 8, length -= 8) {
        const u32 low = crc ^ (u32(data[0]) | u32(data[1]) << 8 | u32(data[2]) << 16 | u32(data[3]) << 24);
        crc = kLsb[7][low & 0xFF] ^ kLsb[6][(low >> 8) & 0xFF] ^ kLsb[5][(low >> 16) & 0xFF] ^
              kLsb[4][low >> 24] ^ kLsb[3][data[4]] ^ kLsb[2][data[5]] ^ kLsb[1][data[6]] ^ kLsb[0][data[7]];
    }
    for (; length > 0; ++data, --length) crc = (crc >> 8) ^ kLsb[0][(crc ^ *data) & 0xFF];
    return ~crc;
}
