// The AES modes the library's file formats and devices use, built here on the
// bare block cipher: the counter steps by the byte offset, which no standard
// counter mode does.
#include <cryptopp/aes.h>
#include <cryptopp/secblock.h>

#include <algorithm>

#include "image/Crypto.h"
#include "image/CryptoHelpers.h"

namespace {

constexpr u64 BLOCK = CryptoPP::AES::BLOCKSIZE;
using Block = CryptoPP::FixedSizeSecBlock<CryptoPP::byte, BLOCK>;

// Counter mode for which only the key, the nonce and a byte offset matter; no position is kept
// between calls. The counter block is the 12-byte nonce followed by a 32-bit big-endian offset.
class AES128CTR final : public AbstractCipherCTR {
public:
    ~AES128CTR() override { End(); }

    void Begin(const u8* key, u64 keyLength, const u8* nonce, u64 nonceLength) override
    {
        if (keyLength != 16 || nonceLength != 12) throw function_error();
        aes_.SetKey(key, keyLength);
        std::copy_n(nonce, 12, counterBlock_.begin());
        std::fill_n(counterBlock_.begin() + 12, 4, 0);
        keyed_ = true;
    }

    // XORs the keystream into the data. Each call starts at the first byte of a keystream block,
    // so a stream split over several calls gives the same bytes only if the splits fall on
    // multiples of 16.
    void Encrypt(u8* data, u64 length, u32 counter) override
    {
        if (!keyed_) throw function_error();
        // Many counter blocks at once let the cipher pipeline its rounds.
        constexpr u64 BATCH = 64;
        CryptoPP::FixedSizeSecBlock<CryptoPP::byte, BATCH * BLOCK> counters;
        // The nonce part is the same in all 64 counter blocks and is laid down once; the loop
        // below rewrites just the four-byte tails.
        for (u64 i = 0; i < BATCH; ++i) std::copy_n(counterBlock_.begin(), 12, counters.begin() + i * BLOCK);
        u64 done = 0;
        while (done < length) {
            // A length of 1050 takes three passes: 64 blocks (1024 bytes), then one block (16),
            // then the last 10 bytes, for which `whole` is 0 and one counter block is still
            // prepared.
            const u64 whole = std::min<u64>((length - done) / BLOCK, BATCH);
            const u64 blocks = whole ? whole : 1;
            for (u64 i = 0; i < blocks; ++i) {
                // The offset of the block's first byte, modulo 2^32: with counter 0x100 the blocks
                // carry 0x100, 0x110, 0x120.
                const u32 value = counter + static_cast<u32>(done + i * BLOCK);
                CryptoPP::byte* tail = counters.begin() + i * BLOCK + 12;
                tail[0] = static_cast<u8>(value >> 24);
                tail[1] = static_cast<u8>(value >> 16);
                tail[2] = static_cast<u8>(value >> 8);
                tail[3] = static_cast<u8>(value);
            }
            if (whole) {
                // Each counter block encrypted, XORed with the data into the data.
                aes_.AdvancedProcessBlocks(counters.begin(), data + done, data + done, whole * BLOCK, 0);
                done += whole * BLOCK;
            } else {
                // The cipher yields a full 16 bytes, so a short tail goes through a separate block
                // and only the bytes that exist are XORed.
                Block stream;
                aes_.ProcessBlock(counters.begin(), stream.begin());
                ArrayXOR(data + done, stream.begin(), length - done);
                done = length;
            }
        }
    }

    // XOR with the same keystream undoes itself, so both directions share one routine.
    void Decrypt(u8* data, u64 length, u32 counter) override { Encrypt(data, length, counter); }

    // Wipes the nonce and blocks further use until the next Begin, which sets the whole counter
    // block again.
    void End() override
    {
        EraseData(counterBlock_.begin(), BLOCK);
        keyed_ = false;
    }

private:
    CryptoPP::AES::Encryption aes_;
    Block counterBlock_;
    bool keyed_ = false;
};

// Chaining mode whose `chain_` holds the IV first and the latest ciphertext block afterwards.
// Successive Encrypt calls therefore continue one message; a new message needs Begin with its own
// IV.
class AES256CBC final : public AbstractCipher {
public:
    void Begin(const u8* key, u64 keyLength, const u8* iv, u64 ivLength) override
    {
        if (keyLength != 32 || ivLength != BLOCK) throw function_error();
        aes_.SetKey(key, keyLength);
        std::copy_n(iv, BLOCK, chain_.begin());
        keyed_ = true;
    }

    void Encrypt(u8* data, u64 length) override
    {
        // Nothing is padded here: the caller brings whole blocks, and a wrong length throws before
        // any data is changed. A length of 0 does nothing.
        if (!keyed_ || length % BLOCK != 0) throw function_error();
        for (u64 at = 0; at < length; at += BLOCK) {
            ArrayXOR(data + at, chain_.begin(), BLOCK);
            aes_.ProcessBlock(data + at);
            // The ciphertext just written masks the next plaintext block, so this copy has to
            // follow the encryption.
            std::copy_n(data + at, BLOCK, chain_.begin());
        }
    }

    void Decrypt(u8*, u64) override { throw function_error(); }

    void End() override {}

private:
    CryptoPP::AES::Encryption aes_;
    Block chain_;
    bool keyed_ = false;
};

// The running hash `h_` is also the AES key for the next block, which makes the result depend on
// block order. It starts as 16 zero bytes, and since End resets nothing, a second message needs
// Begin.
class AESMP final : public AbstractHash {
public:
    AESMP() { Begin(); }

    u64 GetSize() const override { return BLOCK; }
    void GetHash(u8* out) const override { std::copy_n(h_.begin(), BLOCK, out); }
    void Begin() override { std::fill_n(h_.begin(), BLOCK, 0); }

    // H = E_H(m) XOR m XOR H for every block m.
    void Calc(const u8* data, u64 length) override
    {
        // Checked before the loop, so a rejected call leaves the hash as it was. Padding is up to
        // the caller.
        if (length % BLOCK != 0) throw function_error();
        Block next;
        for (u64 at = 0; at < length; at += BLOCK) {
            // The key must be set anew for every block, because the previous step changed `h_`.
            aes_.SetKey(h_.begin(), BLOCK);
            // `next` receives E_H(m) XOR m; the line after folds it into the old H, which is why
            // the result cannot go straight into `h_`.
            aes_.ProcessAndXorBlock(data + at, data + at, next.begin());
            ArrayXOR(h_.begin(), next.begin(), BLOCK);
        }
    }

    void End() override {}

private:
    CryptoPP::AES::Encryption aes_;
    Block h_;
};

} // namespace

std::unique_ptr<AbstractCipherCTR> CreateCipherCTR128_AES() { return std::make_unique<AES128CTR>(); }
std::unique_ptr<AbstractCipher> CreateCipherCBC256_AES() { return std::make_unique<AES256CBC>(); }
std::unique_ptr<AbstractHash> CreateAesMP() { return std::make_unique<AESMP>(); }
