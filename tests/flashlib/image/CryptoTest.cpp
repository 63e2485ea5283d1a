/*
 * Compares the MACs, the key derivation, the AES counter and chaining modes and the AES-based hash
 * with published vectors or with the openssl tool. The objects keep their state between calls:
 * Begin sets the key or restarts, data calls follow, and a MAC is closed with End before its hash
 * is fetched. Where openssl does not offer the construction directly, the expected value is built
 * from single AES blocks and XOR. The last test collects the calls that must end in an exception.
 */
#include <gtest/gtest.h>

#include <cryptopp/cryptlib.h>

#include <functional>
#include <string>
#include <vector>

#include "ToolRunner.h"
#include "image/Crypto.h"

namespace {

std::vector<u8> Mac(AbstractMAC& mac, const std::vector<u8>& key, const std::vector<u8>& message)
{
    mac.Begin(key.data(), key.size());
    // Two pieces: the result must not depend on how the message is split.
    const size_t half = message.size() / 3;
    // Despite its name, half is a third of the length: 40 bytes split into 13 and 27, so the cut
    // falls inside a 16-byte block. An empty message gives two calls of length 0.
    mac.Calc(message.data(), half);
    mac.Calc(message.data() + half, message.size() - half);
    mac.End();
    // The buffer is sized by the object itself, so the helper serves the 16-byte and the 32-byte
    // MAC alike.
    std::vector<u8> out(mac.GetSize());
    mac.GetHash(out.data());
    return out;
}

std::vector<u8> Repeat(u8 value, size_t n) { return std::vector<u8>(n, value); }

std::vector<u8> Counting(u8 first, size_t n)
{
    std::vector<u8> bytes(n);
    // The cast wraps after 255; the HMAC key made here runs from 1 to 25.
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<u8>(first + i);
    return bytes;
}

// AES-128 or AES-256 of whole blocks by the openssl tool.
std::vector<u8> OpensslECB(const std::vector<u8>& key, const std::vector<u8>& blocks)
{
    TempFile in(blocks);
    // Any key that is not 16 bytes long is treated as an AES-256 key, so callers pass 16 or 32
    // bytes.
    const std::string cipher = key.size() == 16 ? "aes-128-ecb" : "aes-256-ecb";
    // With -nopad the output is as long as the input, which must therefore be a multiple of 16
    // bytes. The temporary file has to exist until the tool has finished.
    return ToBytes(RunTool("openssl enc -" + cipher + " -nopad -K " + ToHex(key) + " -in " + in.path));
}

TEST(CryptoVectors, CMACPublishedExamples)
{
    const std::vector<u8> key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const std::vector<u8> m = FromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    // The lengths cover an empty message, one full block, a partial last block (40 = 2 * 16 + 8)
    // and several full blocks. CMAC treats a full last block differently from a partial or empty
    // one.
    const struct {
        size_t length;
        const char* tag;
    } cases[] = {
        {0, "bb1d6929e95937287fa37d129b756746"},
        {16, "070a16b46b4d4144f79bdd9dd04a287c"},
        {40, "dfa66747de9ae63030ca32611497c827"},
        {64, "51f0bebf7e3b9d92fc49741779363cfe"},
    };
    auto mac = CreateMAC_CMACAES128();
    EXPECT_EQ(mac->GetSize(), 16u);
    // One object serves all the lengths, so Begin also has to clear what the previous message left
    // behind.
    for (const auto& c : cases)
        EXPECT_EQ(ToHex(Mac(*mac, key, std::vector<u8>(m.begin(), m.begin() + c.length))), c.tag) << c.length;

    // After End the same key serves the next message without a new Begin.
    mac->Calc(m.data(), 16);
    mac->End();
    u8 again[16];
    mac->GetHash(again);
    EXPECT_EQ(ToHex(again, 16), "070a16b46b4d4144f79bdd9dd04a287c");
}

TEST(CryptoVectors, HMACPublishedExamples)
{
    // Keys range from 4 to 131 bytes. HMAC with SHA-256 works on 64-byte blocks, so the two
    // 131-byte keys are hashed before use and the shorter ones are filled up.
    const struct {
        std::vector<u8> key;
        std::vector<u8> data;
        const char* mac;
    } cases[] = {
        {Repeat(0x0b, 20), ToBytes("Hi There"), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {ToBytes("Jefe"), ToBytes("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {Repeat(0xaa, 20), Repeat(0xdd, 50), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {Counting(1, 25), Repeat(0xcd, 50), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {Repeat(0xaa, 131), ToBytes("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {Repeat(0xaa, 131),
         ToBytes("This is a test using a larger than block-size key and a larger than block-size data. The key "
                 "needs to be hashed before being used by the HMAC algorithm."),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    auto mac = CreateMAC_HMACSHA256();
    EXPECT_EQ(mac->GetSize(), 32u);
    for (const auto& c : cases) EXPECT_EQ(ToHex(Mac(*mac, c.key, c.data)), c.mac);
}

TEST(CryptoVectors, MACsAgreeWithOpenssl)
{
    // 1000 bytes are 62 AES blocks and 8 bytes, so the CMAC ends in a partial block.
    const std::vector<u8> message = Pattern(1000, 7);
    TempFile in(message);
    const std::vector<u8> cmacKey = Pattern(16, 8);
    const std::vector<u8> hmacKey = ToBytes("pw");

    auto cmac = CreateMAC_CMACAES128();
    std::string expected = RunTool("openssl mac -cipher AES-128-CBC -macopt hexkey:" + ToHex(cmacKey) + " -in " +
                                   in.path + " CMAC");
    // The first 32 characters are the tag without the line end. The way through FromHex and ToHex
    // gives both sides the same letter case.
    EXPECT_EQ(ToHex(Mac(*cmac, cmacKey, message)), ToHex(FromHex(expected.substr(0, 32))));

    auto hmac = CreateMAC_HMACSHA256();
    expected = RunTool("openssl dgst -sha256 -hmac pw -r " + in.path);
    // With -r the tool prints the digest first and the file name after it, so the 64 digits are
    // cut off the front.
    EXPECT_EQ(ToHex(Mac(*hmac, hmacKey, message)), expected.substr(0, 64));
}

TEST(CryptoVectors, PBKDF2)
{
    const struct {
        const char* password;
        const char* salt;
        s32 iterations;
        const char* key;
    } published[] = {
        {"passwd", "salt", 1,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b"
         "1e30bd509112041d3a19783"},
        {"password", "salt", 4096, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
    };
    auto kdf = CreateDeriveKey_PBKDF2SHA256();
    for (const auto& c : published) {
        // The requested length follows from the expected text, two digits per byte. The first key
        // has 64 bytes, which takes two SHA-256 outputs of 32 bytes; the second key needs just
        // one.
        std::vector<u8> key(std::string(c.key).size() / 2);
        const std::string salt = c.salt;
        kdf->GetKey(c.password, reinterpret_cast<const u8*>(salt.data()), salt.size(), key.data(), key.size(),
                    c.iterations);
        EXPECT_EQ(ToHex(key), c.key) << c.password;
    }

    // The encrypted file's parameters: 28 bytes, 1000 rounds, a binary salt.
    const std::vector<u8> salt = Pattern(16, 3);
    std::string expected = RunTool("openssl kdf -keylen 28 -kdfopt digest:SHA256 -kdfopt pass:pw -kdfopt hexsalt:" +
                                   ToHex(salt) + " -kdfopt iter:1000 PBKDF2");
    // The tool separates the bytes with colons and ends with a line break; both have to go before
    // the text can be read as hex.
    std::erase(expected, ':');
    std::erase(expected, '\n');
    std::vector<u8> key(28);
    kdf->GetKey("pw", salt.data(), salt.size(), key.data(), key.size(), 1000);
    EXPECT_EQ(ToHex(key), ToHex(FromHex(expected)));
}

// Counter blocks from `counter` on: the nonce, then the big-endian
// counter that advances by 16 per block and wraps at 2^32.
std::vector<u8> CounterBlocks(const std::vector<u8>& nonce, u32 counter, size_t blocks)
{
    std::vector<u8> out;
    for (size_t i = 0; i < blocks; ++i) {
        // The u32 sum wraps by itself: 0xFFFFFFE0 + 16 * 2 gives 0 for the third block, and
        // nothing is carried into the nonce.
        const u32 value = counter + static_cast<u32>(16 * i);
        out.insert(out.end(), nonce.begin(), nonce.end());
        // Appends the counter high byte first, so 0x100 becomes 00 00 01 00. With the 12-byte
        // nonce that makes one 16-byte block.
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<u8>(value >> shift));
    }
    return out;
}

TEST(CryptoVectors, CounterModeAgainstOpensslBlocks)
{
    const std::vector<u8> key = Pattern(16, 11);
    const std::vector<u8> nonce = Pattern(12, 12);
    const struct {
        u32 counter;
        size_t length;
    } cases[] = {
        {0, 40},             // counters 0, 16, 32; a short last block
        {0xFFFFFFE0, 48},    // wraps to 0 in the third block
        {0x100, 64 * 16 * 2 + 7},  // more blocks than one batch
    };
    auto ctr = CreateCipherCTR128_AES();
    for (const auto& c : cases) {
        const std::vector<u8> plain = Pattern(c.length, c.counter + 1);
        // The block count is rounded up: 40 bytes need 3 blocks, and 2055 bytes need 129. The
        // surplus of the last block is cut off further down.
        std::vector<u8> expected = OpensslECB(key, CounterBlocks(nonce, c.counter, (c.length + 15) / 16));
        ASSERT_GE(expected.size(), c.length);
        // Counter mode XORs the data with the encrypted counter blocks, so the plain text never
        // goes through AES itself.
        for (size_t i = 0; i < c.length; ++i) expected[i] ^= plain[i];
        expected.resize(c.length);

        std::vector<u8> data = plain;
        ctr->Begin(key.data(), key.size(), nonce.data(), nonce.size());
        ctr->Encrypt(data.data(), data.size(), c.counter);
        EXPECT_EQ(ToHex(data), ToHex(expected)) << c.counter;
        // No new Begin is needed, because the start counter is given with each call. The same
        // counter yields the same key stream and brings the plain text back.
        ctr->Decrypt(data.data(), data.size(), c.counter);
        EXPECT_EQ(data, plain);
    }
}

TEST(CryptoVectors, CounterStretchesAreIndependent)
{
    const std::vector<u8> key = Pattern(16, 1);
    const std::vector<u8> nonce = Pattern(12, 2);
    const std::vector<u8> plain = Pattern(32, 3);
    auto ctr = CreateCipherCTR128_AES();
    ctr->Begin(key.data(), key.size(), nonce.data(), nonce.size());

    std::vector<u8> whole = plain;
    ctr->Encrypt(whole.data(), whole.size(), 0);
    std::vector<u8> second(plain.begin() + 16, plain.end());
    // The second block is encrypted alone. Its counter is 16 and not 1, because the counter
    // advances by 16 per block; the result has to equal the second half of the whole run.
    ctr->Encrypt(second.data(), second.size(), 16);
    EXPECT_EQ(second, std::vector<u8>(whole.begin() + 16, whole.end()));

    // End forgets the key: the object needs a new Begin.
    ctr->End();
    EXPECT_THROW(ctr->Encrypt(second.data(), second.size(), 0), function_error);
    ctr->Begin(key.data(), key.size(), nonce.data(), nonce.size());
    // second still holds the cipher text, since the call that threw did not alter it. Encrypting
    // again with counter 16 applies the same XOR twice and restores the plain text.
    ctr->Encrypt(second.data(), second.size(), 16);
    EXPECT_EQ(second, std::vector<u8>(plain.begin() + 16, plain.end()));
}

TEST(CryptoVectors, ChainingModeAgainstOpenssl)
{
    const std::vector<u8> key = Pattern(32, 21);
    const std::vector<u8> iv = Pattern(16, 22);
    const std::vector<u8> plain = Pattern(64, 23);
    TempFile in(plain);
    const std::vector<u8> expected = ToBytes(RunTool("openssl enc -aes-256-cbc -nopad -K " + ToHex(key) + " -iv " +
                                                     ToHex(iv) + " -in " + in.path));

    auto cbc = CreateCipherCBC256_AES();
    cbc->Begin(key.data(), key.size(), iv.data(), iv.size());
    std::vector<u8> data = plain;
    // A call with length 0 is allowed. It must change neither the data nor the chaining value,
    // otherwise the comparison with openssl below fails.
    cbc->Encrypt(data.data(), 0);
    EXPECT_EQ(data, plain);
    // The chaining value carries over from one call to the next.
    cbc->Encrypt(data.data(), 16);
    cbc->Encrypt(data.data() + 16, 48);
    EXPECT_EQ(ToHex(data), ToHex(expected));
}

TEST(CryptoVectors, MiyaguchiPreneel)
{
    auto mp = CreateAesMP();
    EXPECT_EQ(mp->GetSize(), 16u);
    u8 h[16];
    const std::vector<u8> zero(16, 0);
    mp->Begin();
    mp->Calc(zero.data(), zero.size());
    mp->End();
    mp->GetHash(h);
    EXPECT_EQ(ToHex(h, 16), "66e94bd4ef8a2c3b884cfa59ca342b2e");

    // Two blocks: H1 = E_0(m1) ^ m1, H2 = E_H1(m2) ^ m2 ^ H1, each step by openssl.
    const std::vector<u8> m = Pattern(32, 31);
    const std::vector<u8> m1(m.begin(), m.begin() + 16), m2(m.begin() + 16, m.end());
    std::vector<u8> h1 = OpensslECB(zero, m1);
    for (int i = 0; i < 16; ++i) h1[i] ^= m1[i];
    // The 16 bytes of h1 serve as the key for the second block, so OpensslECB selects AES-128 here
    // too.
    std::vector<u8> h2 = OpensslECB(h1, m2);
    for (int i = 0; i < 16; ++i) h2[i] ^= m2[i] ^ h1[i];

    // Begin restarts the hash, so the block hashed above has no influence on this message.
    mp->Begin();
    mp->Calc(m.data(), m.size());
    // Fetched without End: after whole blocks the hash is already complete.
    mp->GetHash(h);
    EXPECT_EQ(ToHex(h, 16), ToHex(h2));
}

TEST(CryptoVectors, UnservableCallsThrowFunctionError)
{
    u8 buffer[64] = {};
    auto ctr = CreateCipherCTR128_AES();
    auto cbc = CreateCipherCBC256_AES();
    auto mp = CreateAesMP();
    auto hmac = CreateMAC_HMACSHA256();
    auto kdf = CreateDeriveKey_PBKDF2SHA256();
    // The order matters. The unkeyed calls rely on the refused Begin calls before them leaving the
    // object without a key. The 15-byte case does key cbc, so the decrypt after it is refused
    // although a key is set.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"ctr key 15", [&] { ctr->Begin(buffer, 15, buffer, 12); }},
        {"ctr nonce 16", [&] { ctr->Begin(buffer, 16, buffer, 16); }},
        {"ctr unkeyed", [&] { ctr->Encrypt(buffer, 16, 0); }},
        {"cbc key 16", [&] { cbc->Begin(buffer, 16, buffer, 16); }},
        {"cbc iv 12", [&] { cbc->Begin(buffer, 32, buffer, 12); }},
        {"cbc unkeyed", [&] { cbc->Encrypt(buffer, 16); }},
        {"cbc 15 bytes", [&] { cbc->Begin(buffer, 32, buffer, 16), cbc->Encrypt(buffer, 15); }},
        {"cbc decrypt", [&] { cbc->Decrypt(buffer, 16); }},
        {"mp 15 bytes", [&] { mp->Calc(buffer, 15); }},
        {"hmac unkeyed", [&] { hmac->Calc(buffer, 1); }},
        {"kdf 0 rounds", [&] { kdf->GetKey("pw", buffer, 8, buffer, 16, 0); }},
        {"kdf negative rounds", [&] { kdf->GetKey("pw", buffer, 8, buffer, 16, -1); }},
    };
    for (const auto& [name, call] : calls) {
        try {
            call();
            // Records the failure without leaving the loop, so the remaining calls are still
            // tried. An exception of another type is not caught here and fails the test.
            ADD_FAILURE() << name << " did not throw";
        } catch (const function_error& e) {
            EXPECT_STREQ(e.what(), "Unsupported function") << name;
        }
    }

    // The library's own refusal of a key length passes through unchanged.
    auto cmac = CreateMAC_CMACAES128();
    EXPECT_THROW(cmac->Begin(buffer, 15), CryptoPP::InvalidArgument);
}

} // namespace
