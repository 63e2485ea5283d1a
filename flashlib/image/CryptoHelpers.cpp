/*
 * Small byte-buffer helpers for the cryptographic code: XOR in place, random bytes, a keyed hash,
 * wiping and comparison. They keep no state, and the buffer lengths are the caller's
 * responsibility.
 */
#include "image/CryptoHelpers.h"

#include <cstring>

#include <cryptopp/misc.h>
#include <cryptopp/osrng.h>
#include <cryptopp/siphash.h>

void ArrayXOR(u8* target, const u8* source, u64 length)
{
    for (u64 i = 0; i < length; ++i) target[i] ^= source[i];
}

// `target` is an input too: it ends as target XOR a XOR b.
void ArrayXOR3(u8* target, const u8* a, const u8* b, u64 length)
{
    ArrayXOR(target, a, length);
    ArrayXOR(target, b, length);
}

void SecureRandom(u8* buffer, u64 length)
{
    // Crypto++ throws OS_RNG_Err if the system source fails, so a return means the buffer is
    // filled.
    CryptoPP::OS_GenerateRandomBlock(false, buffer, length);
}

u64 KeyedHash(const u8* key, const void* data, u64 length)
{
    CryptoPP::SipHash<2, 4, false> mac(key, 16);
    mac.Update(static_cast<const u8*>(data), length);
    u8 digest[8];
    mac.Final(digest);
    u64 value = 0;
    // Takes the digest in the machine's own byte order.
    std::memcpy(&value, digest, sizeof value);
    return value;
}

void EraseData(u8* bytes, u64 length)
{
    CryptoPP::SecureWipeBuffer(bytes, length);
}

void EraseData(std::vector<u8>& bytes)
{
    EraseData(bytes.data(), bytes.size());
    bytes.clear();
}

void EraseData(std::string& text)
{
    // Writes through a volatile pointer must be carried out, even though the text is emptied right
    // after.
    volatile char* p = text.data();
    for (size_t i = 0; i < text.size(); ++i) p[i] = ' ';
    text.clear();
}

bool ConstantTimeEqual(const u8* a, const u8* b, u64 length)
{
    return CryptoPP::VerifyBufsEqual(a, b, length);
}
