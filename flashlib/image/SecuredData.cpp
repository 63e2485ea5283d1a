/*
 * Holds a secret as AES-128 counter-mode ciphertext, under a key and nonce drawn once per object,
 * and decrypts into a copy on reading.
 */
#include "image/SecuredData.h"

#include "image/CryptoHelpers.h"

SecuredData::SecuredData() : cipher(CreateCipherCTR128_AES())
{
    u8 key[16];
    u8 nonce[12];
    SecureRandom(key, sizeof key);
    SecureRandom(nonce, sizeof nonce);
    cipher->Begin(key, sizeof key, nonce, sizeof nonce);
    // Begin has taken the key by now, so the stack copies are wiped.
    EraseData(key, sizeof key);
    EraseData(nonce, sizeof nonce);
}

SecuredData::~SecuredData()
{
    EraseData(content);
}

void SecuredData::Write(const u8* bytes, u64 length)
{
    EraseData(content);
    content.assign(bytes, bytes + length);
    // Counter mode needs the same keystream both ways, so the last argument must match the one in
    // Read.
    cipher->Encrypt(content.data(), content.size(), 0);
}

void SecuredData::Write(const std::vector<u8>& bytes) { Write(bytes.data(), bytes.size()); }

void SecuredData::Write(const std::string& text) { Write(reinterpret_cast<const u8*>(text.data()), text.size()); }

void SecuredData::Read(std::vector<u8>& bytes)
{
    bytes = content;
    cipher->Decrypt(bytes.data(), bytes.size(), 0);
}

void SecuredData::Read(std::string& text)
{
    std::vector<u8> plain;
    Read(plain);
    text.assign(plain.begin(), plain.end());
    // Wipes the intermediate copy; erasing the text handed out is up to the caller.
    EraseData(plain);
}
