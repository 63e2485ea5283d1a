#include "image/Crc32.h"

#include <isa-l/crc.h>

// Vector CRC-32 of both bit orders, with the instruction set chosen at run time.
u32 Crc32Msb(u32 crc, const u8* data, u64 length)
{
    return crc32_ieee(crc, data, length);
}

u32 Crc32Lsb(u32 crc, const u8* data, u64 length)
{
    return crc32_gzip_refl(crc, data, length);
}
