#pragma once

#include "api/core/Types.h"

// Secure-factory files (all numbers big-endian): the magic "sfpr", the
// format version (0x00010000 or 0x00020000), header blocks this library does
// not interpret (260 bytes in version 1; in version 2 blocks of 84 and 60
// bytes, a length L, L bytes and a block of 28 bytes), the length of the
// record area and the records up to the exact end of the file: a tag byte,
// a 24-bit word count N and 4 x N value bytes each.
namespace SecureFactoryFile {

constexpr u32 VERSION_1 = 0x00010000;
constexpr u32 VERSION_2 = 0x00020000;

// Checks the layout; records and returns the result, and on success the
// format version.
u32 Check(const u8* content, u64 size, u32& version);

}  // namespace SecureFactoryFile
