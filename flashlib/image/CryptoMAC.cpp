/*
 * Wraps the Crypto++ message authentication codes and password-based key derivation behind the
 * library's abstract interfaces. A MAC runs through Begin, Calc and End, and End stores the result
 * that GetHash copies out. Key derivation is a single call without state.
 */
#include <cryptopp/aes.h>
#include <cryptopp/cmac.h>
#include <cryptopp/hmac.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/secblock.h>
#include <cryptopp/sha.h>

#include <algorithm>
#include <cstring>

#include "image/Crypto.h"

namespace {

// One wrapper for both MACs: Crypto++ resets the MAC after each result, so
// the next message under the same key starts with Calc.
template <class Mac, unsigned SIZE>
class MACWrapper final : public AbstractMAC {
public:
    // GetHash before the first End thus yields zeros rather than undefined bytes.
    MACWrapper() { std::fill_n(result_.begin(), SIZE, 0); }
    u64 GetSize() const override { return SIZE; }
    void GetHash(u8* out) const override { std::copy_n(result_.begin(), SIZE, out); }

    void Begin(const u8* key, u64 keyLength) override
    {
        mac_.SetKey(key, keyLength);
        keyed_ = true;
    }

    void Calc(const u8* data, u64 length) override
    {
        if (!keyed_) throw function_error();
        mac_.Update(data, length);
    }

    // `keyed_` stays set, so another message can follow under the same key; the stored result
    // holds until the next End overwrites it.
    void End() override
    {
        if (!keyed_) throw function_error();
        mac_.Final(result_.begin());
    }

private:
    Mac mac_;
    CryptoPP::FixedSizeSecBlock<CryptoPP::byte, SIZE> result_;
    bool keyed_ = false;
};

using CMACAES128 = MACWrapper<CryptoPP::CMAC<CryptoPP::AES>, CryptoPP::AES::BLOCKSIZE>;
using HMACSHA256 = MACWrapper<CryptoPP::HMAC<CryptoPP::SHA256>, CryptoPP::SHA256::DIGESTSIZE>;

class PBKDF2_HMACSHA256 final : public AbstractDeriveKey {
public:
    void GetKey(const char* password, const u8* salt, u64 saltLength, u8* key, u64 keyLength,
                s32 iterations) const override
    {
        // PBKDF2 needs at least one round; a negative count would run for ever.
        if (iterations < 1) throw function_error();
        CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> kdf;
        // The 0 is Crypto++'s purpose byte, which PBKDF2 does not use. No time limit is passed, so
        // exactly `iterations` rounds are run, and the same inputs give the same key.
        kdf.DeriveKey(key, keyLength, 0, reinterpret_cast<const CryptoPP::byte*>(password), std::strlen(password),
                      salt, saltLength, static_cast<unsigned>(iterations));
    }
};

} // namespace

std::unique_ptr<AbstractMAC> CreateMAC_CMACAES128() { return std::make_unique<CMACAES128>(); }
std::unique_ptr<AbstractMAC> CreateMAC_HMACSHA256() { return std::make_unique<HMACSHA256>(); }
std::unique_ptr<AbstractDeriveKey> CreateDeriveKey_PBKDF2SHA256() { return std::make_unique<PBKDF2_HMACSHA256>(); }
