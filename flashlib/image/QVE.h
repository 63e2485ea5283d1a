#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/core/Types.h"

// The encrypted file: one program file (Intel HEX, S-record, image file or
// consolidated image) as AES-128-CTR ciphertext in Base64 lines of an INI
// text. Key and nonce come from the password through PBKDF2-HMAC-SHA256
// (1000 iterations, a fresh 16-byte salt per file); an HMAC-SHA256 keyed with
// the password seals every counted line. Passwords are zero-terminated texts.
// Every operation records its result as the thread's last result.
namespace QVE {

constexpr u32 FLAG_OVERWRITE = 0x200;

// Writes the encrypted file of the source file. A destination that is the
// source itself is refused.
u32 Archive(const std::string& source, const std::string& destination, const std::string& password, u32 flags);
// The same for plain content held in memory, named and dated as given, so
// that an encrypting save never puts its plain file on disk.
u32 Archive(const u8* content, u32 size, const std::string& name, std::int64_t modified,
            const std::string& destination, const std::string& password, u32 flags);

// Recovers the plain bytes. After a failure `plain` may hold partial or
// wrongly decrypted bytes, which the caller wipes.
u32 Decrypt(const u8* bytes, u32 size, const std::string& password, std::vector<u8>& plain);
u32 Decrypt(const std::string& path, const std::string& password, std::vector<u8>& plain);

// Decrypts the source and writes the plain bytes to the destination.
u32 Extract(const std::string& source, const std::string& destination, const std::string& password, u32 flags);

}  // namespace QVE
