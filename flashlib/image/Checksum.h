#pragma once

#include <array>

#include "api/core/Types.h"

// The checksums the library compares with devices and writes into files and
// boot-loader headers. Feed bytes with doCalc (or Calc for a whole buffer)
// after Initialize, then read `value`: nothing finalises it.
class AbstractSum {
public:
    virtual ~AbstractSum() = default;
    virtual void Initialize() = 0;
    virtual void doCalc(u8 byte) = 0;
    // The same as doCalc for every byte in order, in fewer steps.
    virtual void Calc(const u8* data, u64 length) = 0;

    u32 value = 0;
};

namespace checksum_tables {

// Byte-wise tables: T16 (0x1021) and T32 (0x04C11DB7) most significant bit
// first, T32L (0xEDB88320) least significant bit first. T16 carries fifteen
// further rows (row k: a byte followed by k zero bytes) so that Calc can take
// sixteen bytes per step.
constexpr u32 CRC16_ROWS = 16;
using Table16 = std::array<std::array<u16, 256>, CRC16_ROWS>;
using Table32 = std::array<u32, 256>;

constexpr Table16 MakeCRC16Table()
{
    Table16 t{};
    for (u32 i = 0; i < 256; ++i) {
        u32 r = i << 8;
        for (int bit = 0; bit < 8; ++bit) r = (r & 0x8000) ? (r << 1) ^ 0x1021 : r << 1;
        t[0][i] = static_cast<u16>(r);
    }
    for (u32 k = 1; k < CRC16_ROWS; ++k)
        for (u32 i = 0; i < 256; ++i) t[k][i] = static_cast<u16>((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
    return t;
}

constexpr Table32 MakeCRC32Table()
{
    Table32 t{};
    for (u32 i = 0; i < 256; ++i) {
        u32 r = i << 24;
        for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        t[i] = r;
    }
    return t;
}

constexpr Table32 MakeCRC32LTable()
{
    Table32 t{};
    for (u32 i = 0; i < 256; ++i) {
        u32 r = i;
        for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
        t[i] = r;
    }
    return t;
}

inline constexpr Table16 T16 = MakeCRC16Table();
inline constexpr Table32 T32 = MakeCRC32Table();
inline constexpr Table32 T32L = MakeCRC32LTable();

} // namespace checksum_tables

// 16-bit additive sum of the bytes.
class Sum_ADD16 final : public AbstractSum {
public:
    void Initialize() override { value = 0; }
    void doCalc(u8 byte) override { value = (value + byte) & 0xFFFF; }
    void Calc(const u8* data, u64 length) override;
};

// 32-bit additive sum of the bytes.
class Sum_ADD32 final : public AbstractSum {
public:
    void Initialize() override { value = 0; }
    void doCalc(u8 byte) override { value += byte; }
    void Calc(const u8* data, u64 length) override;
};

// 0 minus the 16-bit sum of the bytes.
class Sum_SUB16 final : public AbstractSum {
public:
    void Initialize() override { value = 0; }
    void doCalc(u8 byte) override { value = (value - byte) & 0xFFFF; }
    void Calc(const u8* data, u64 length) override;
};

// CRC-16, polynomial 0x1021, most significant bit first, no reflection and
// no final XOR: CRC-16/XMODEM from 0, CRC-16/IBM-3740 from 0xFFFF.
class Sum_CRC16 final : public AbstractSum {
public:
    explicit Sum_CRC16(u32 initial = 0) : initial(initial) {}
    void Initialize() override { value = initial; }
    void doCalc(u8 byte) override
    {
        value = checksum_tables::T16[0][(byte ^ (value >> 8)) & 0xFF] ^ ((value << 8) & 0xFFFF);
    }
    void Calc(const u8* data, u64 length) override;

    u32 initial;
};

// CRC-32/MPEG-2: polynomial 0x04C11DB7 most significant bit first, preset
// 0xFFFFFFFF, no final XOR.
class Sum_CRC32 final : public AbstractSum {
public:
    void Initialize() override { value = 0xFFFFFFFF; }
    void doCalc(u8 byte) override { value = (value << 8) ^ checksum_tables::T32[(byte ^ (value >> 24)) & 0xFF]; }
    void Calc(const u8* data, u64 length) override;
};

// CRC-32/JAMCRC: reflected polynomial 0xEDB88320, preset 0xFFFFFFFF, no
// final XOR. Its complement is the CRC-32 of IEEE 802.3 and zlib.
class Sum_CRC32L final : public AbstractSum {
public:
    void Initialize() override { value = 0xFFFFFFFF; }
    void doCalc(u8 byte) override { value = (value >> 8) ^ checksum_tables::T32L[(byte ^ value) & 0xFF]; }
    void Calc(const u8* data, u64 length) override;
};

// CRC-32/ISO-HDLC (IEEE 802.3, zlib) of the bytes.
u32 GetCRC32_IEEE8023(const u8* bytes, u64 length);
