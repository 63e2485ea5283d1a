#pragma once

#include <string>
#include <vector>

#include "api/core/Types.h"

// Key files: a Base64 body between "-----BEGIN TESSARO KEY-----" and
// "-----END TESSARO KEY-----" lines. The body starts with the magic "JXV4",
// a big-endian format word (1 or 2), seven bytes for the device, the key
// type code and the big-endian key length n; then the key data (n + 52 bytes
// in format 1, n bytes in format 2) and the CRC-32/MPEG-2 of everything
// before it, big-endian.
namespace KeyFile {

constexpr u32 MAX_BODY_SIZE = 8192;

// Reads and checks the key file; records and returns the result.
u32 Read(const std::string& path, u8& keyType, std::vector<u8>& key);

// Checks a decoded body; `blockLine` is the line of the begin marker, named
// in the detail of a failure.
u32 ParseBody(const std::vector<u8>& body, const std::string& path, u32 blockLine, u8& keyType,
              std::vector<u8>& key);

}  // namespace KeyFile
