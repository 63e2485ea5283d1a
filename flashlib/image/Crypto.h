#pragma once

#include <memory>
#include <stdexcept>

#include "api/core/Types.h"
#include "api/core/noncopyable.h"

// Thrown by every cryptographic wrapper for a call it cannot serve (a wrong
// key or block length, an operation it does not offer, use before Begin).
class function_error : public std::runtime_error {
public:
    function_error() : std::runtime_error("Unsupported function") {}
};

// Block ciphers work on the caller's data in place; lengths are byte counts.
class AbstractCipher : private noncopyable {
public:
    virtual ~AbstractCipher() = default;
    virtual void Begin(const u8* key, u64 keyLength, const u8* iv, u64 ivLength) = 0;
    virtual void Encrypt(u8* data, u64 length) = 0;
    virtual void Decrypt(u8* data, u64 length) = 0;
    virtual void End() = 0;
};

// A counter-mode cipher: `counter` is the byte offset of `data` within the
// stream, so any stretch of the stream can be processed on its own.
class AbstractCipherCTR : private noncopyable {
public:
    virtual ~AbstractCipherCTR() = default;
    virtual void Begin(const u8* key, u64 keyLength, const u8* nonce, u64 nonceLength) = 0;
    virtual void Encrypt(u8* data, u64 length, u32 counter) = 0;
    virtual void Decrypt(u8* data, u64 length, u32 counter) = 0;
    virtual void End() = 0;
};

// Begin with the key, Calc any number of times, End, then GetHash.
class AbstractMAC : private noncopyable {
public:
    virtual ~AbstractMAC() = default;
    virtual u64 GetSize() const = 0;
    virtual void GetHash(u8* out) const = 0;
    virtual void Begin(const u8* key, u64 keyLength) = 0;
    virtual void Calc(const u8* data, u64 length) = 0;
    virtual void End() = 0;
};

class AbstractHash : private noncopyable {
public:
    virtual ~AbstractHash() = default;
    virtual u64 GetSize() const = 0;
    virtual void GetHash(u8* out) const = 0;
    virtual void Begin() = 0;
    virtual void Calc(const u8* data, u64 length) = 0;
    virtual void End() = 0;
};

class AbstractDeriveKey : private noncopyable {
public:
    virtual ~AbstractDeriveKey() = default;
    // `password` is a zero-terminated text; its terminator is not part of it.
    virtual void GetKey(const char* password, const u8* salt, u64 saltLength, u8* key, u64 keyLength,
                        s32 iterations) const = 0;
};

// AES-128 in counter mode: 16-byte key, 12-byte nonce, the counter in the
// last four bytes of the counter block advancing by 16 per block.
std::unique_ptr<AbstractCipherCTR> CreateCipherCTR128_AES();
// AES-256 in chaining mode, encryption only: 32-byte key, 16-byte IV.
std::unique_ptr<AbstractCipher> CreateCipherCBC256_AES();
// Miyaguchi-Preneel hash over AES-128 of whole 16-byte blocks.
std::unique_ptr<AbstractHash> CreateAesMP();
std::unique_ptr<AbstractMAC> CreateMAC_CMACAES128();
std::unique_ptr<AbstractMAC> CreateMAC_HMACSHA256();
std::unique_ptr<AbstractDeriveKey> CreateDeriveKey_PBKDF2SHA256();
