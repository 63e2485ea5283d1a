/*
 * Converts numbers to and from protocol bytes one byte at a time, so neither the host's byte order
 * nor the buffer's alignment matters.
 */
#pragma once

#include "api/core/Types.h"

// Big-endian numbers of the trust-zone protocol, and the one little-endian word.
namespace tzbytes {

inline void PutBig32(u8* out, u32 value)
{
    out[0] = static_cast<u8>(value >> 24);
    out[1] = static_cast<u8>(value >> 16);
    out[2] = static_cast<u8>(value >> 8);
    out[3] = static_cast<u8>(value);
}

inline void PutBig16(u8* out, u16 value)
{
    out[0] = static_cast<u8>(value >> 8);
    out[1] = static_cast<u8>(value);
}

inline void PutLittle32(u8* out, u32 value)
{
    for (int i = 0; i < 4; ++i) out[i] = static_cast<u8>(value >> (8 * i));
}

inline u32 Big32(const u8* in)
{
    // Each byte is widened to u32 before the shift; as a promoted int, 0x80 << 24 would not fit.
    return (u32{in[0]} << 24) | (u32{in[1]} << 16) | (u32{in[2]} << 8) | in[3];
}

inline u16 Big16(const u8* in) { return static_cast<u16>((in[0] << 8) | in[1]); }

inline u32 Little32(const u8* in)
{
    return u32{in[0]} | (u32{in[1]} << 8) | (u32{in[2]} << 16) | (u32{in[3]} << 24);
}

}  // namespace tzbytes
