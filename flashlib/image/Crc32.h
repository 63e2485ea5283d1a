#pragma once

#include "api/core/Types.h"

// Table-free interfaces of the two CRC-32 bit orders over the polynomial
// 0x04C11DB7. The register is complemented on the way in and out, so a run
// starts from 0 and a result can be passed back to continue it.
u32 Crc32Msb(u32 crc, const u8* data, u64 length);  // most significant bit first
u32 Crc32Lsb(u32 crc, const u8* data, u64 length);  // reflected, as in Ethernet and zip
