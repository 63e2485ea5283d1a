#pragma once
// Multi-byte values of an ELF file in its own byte order, independent of the
// host's.
#include <cstdint>

namespace dwc {

inline uint16_t load16(const uint8_t* p, bool bigEndian)
{
    return bigEndian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}

inline uint32_t load32(const uint8_t* p, bool bigEndian)
{
    return bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                     : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

inline void store16(uint8_t* p, uint16_t v, bool bigEndian)
{
    p[bigEndian ? 0 : 1] = uint8_t(v >> 8);
    p[bigEndian ? 1 : 0] = uint8_t(v);
}

// Byte by byte in each order, which the compiler makes one store.
inline void store32(uint8_t* p, uint32_t v, bool bigEndian)
{
    if (bigEndian) {
        p[0] = uint8_t(v >> 24);
        p[1] = uint8_t(v >> 16);
        p[2] = uint8_t(v >> 8);
        p[3] = uint8_t(v);
    } else {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
        p[3] = uint8_t(v >> 24);
    }
}

// A value of 1, 2 or 4 bytes, as DIE values of those sizes are read and
// patched; 0, or nothing written, for any other size.
[[gnu::always_inline]] inline uint32_t loadValue(const uint8_t* p, int32_t size, bool bigEndian)
{
    switch (size) {
    case 1: return p[0];
    case 2: return load16(p, bigEndian);
    case 4: return load32(p, bigEndian);
    default: return 0;
    }
}

inline void storeValue(uint8_t* p, int32_t size, uint32_t value, bool bigEndian)
{
    switch (size) {
    case 1: p[0] = uint8_t(value); break;
    case 2: store16(p, uint16_t(value), bigEndian); break;
    case 4: store32(p, value, bigEndian); break;
    default: break;
    }
}

}  // namespace dwc
