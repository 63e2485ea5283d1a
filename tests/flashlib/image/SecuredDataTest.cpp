/*
 * Tests SecuredData, which keeps a secret encrypted in memory between Write and Read, together
 * with the helpers for erasing, comparing and random bytes. A small subclass exposes the stored
 * ciphertext so that it can be compared with the plain text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolRunner.h"
#include "image/CryptoHelpers.h"
#include "image/SecuredData.h"

namespace {

// Shows the encrypted content that the holder keeps.
class InspectedData : public SecuredData {
public:
    const std::vector<u8>& Content() const { return content; }
};

TEST(SecuredDataTest, ReadsBackWhatWasWritten)
{
    SecuredData data;
    // The old text shows that reading a holder never written to empties the output.
    std::string text = "stale";
    data.Read(text);
    EXPECT_EQ(text, "");

    data.Write(std::string("pass word"));
    data.Read(text);
    EXPECT_EQ(text, "pass word");

    const std::vector<u8> key = Pattern(100, 9);
    data.Write(key);
    std::vector<u8> back;
    data.Read(back);
    EXPECT_EQ(back, key);
    // A second read must give the same bytes, so decrypting may not use up or alter the stored
    // content.
    data.Read(back);
    EXPECT_EQ(back, key);
}

TEST(SecuredDataTest, KeepsTheSecretEncryptedUnderItsOwnKey)
{
    const std::string secret = "the same secret, long enough for two blocks";
    InspectedData a, b;
    a.Write(secret);
    b.Write(secret);
    // The secret has 43 characters, no multiple of a 16-byte block, so equal sizes mean that no
    // padding is stored.
    ASSERT_EQ(a.Content().size(), secret.size());
    EXPECT_NE(a.Content(), ToBytes(secret));
    EXPECT_NE(a.Content(), b.Content());
}

TEST(CryptoHelpersTest, EraseAndCompare)
{
    std::string text(40, 'k');
    // Taken before the erase, since the emptied string no longer gives access to its old
    // characters. The check starts at the second one because the first then holds the terminator.
    const char* chars = text.data();
    EraseData(text);
    EXPECT_TRUE(text.empty());
    // The buffer stays with the string; what it held is now spaces.
    EXPECT_EQ(std::string(chars + 1, 39), std::string(39, ' '));

    std::vector<u8> bytes = {1, 2, 3};
    EraseData(bytes);
    EXPECT_TRUE(bytes.empty());

    const u8 x[] = {1, 2, 3, 4};
    const u8 y[] = {1, 2, 3, 5};
    EXPECT_TRUE(ConstantTimeEqual(x, y, 3));
    EXPECT_FALSE(ConstantTimeEqual(x, y, 4));
    EXPECT_TRUE(ConstantTimeEqual(x, y, 0));

    u8 r1[32] = {}, r2[32] = {};
    SecureRandom(r1, sizeof r1);
    SecureRandom(r2, sizeof r2);
    EXPECT_NE(ToHex(r1, 32), ToHex(r2, 32));
}

} // namespace
