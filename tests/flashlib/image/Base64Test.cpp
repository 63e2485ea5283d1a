/*
 * Checks Base64 in both directions: short texts with known encodings, a longer pattern against
 * openssl, then the limits of fixed buffers. The string and vector forms replace their output,
 * while the pointer forms take a capacity and report lack of room as false. Decoding uses one
 * argument for the capacity going in and the length coming out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ToolRunner.h"
#include "image/Base64.h"

namespace {

TEST(Base64Test, EncodesPublishedExamples)
{
    const struct {
        std::vector<u8> bytes;
        const char* text;
    } cases[] = {
        {{}, ""},
        {ToBytes("f"), "Zg=="},
        {ToBytes("fo"), "Zm8="},
        {ToBytes("foo"), "Zm9v"},
        {ToBytes("foob"), "Zm9vYg=="},
        {ToBytes("foobar"), "Zm9vYmFy"},
        {ToBytes("abc"), "YWJj"},
        {{0xFF}, "/w=="},
    };
    for (const auto& c : cases) {
        std::string text = "old";
        BinaryToString_Base64(c.bytes, text);
        EXPECT_EQ(text, c.text);

        // Both outputs start with old contents, so a conversion that appends instead of replacing
        // fails.
        std::vector<u8> back = {1, 2, 3};
        EXPECT_TRUE(StringToBinary_Base64(c.text, back)) << c.text;
        EXPECT_EQ(back, c.bytes) << c.text;
    }
}

TEST(Base64Test, AgreesWithOpenssl)
{
    // 1001 bytes are 333 groups of three and two bytes over, so the text ends in a padded group.
    const std::vector<u8> data = Pattern(1001, 5);
    TempFile in(data);
    std::string expected = RunTool("openssl base64 -A -in " + in.path);
    std::string text;
    BinaryToString_Base64(data, text);
    EXPECT_EQ(text, expected);

    // openssl's own line breaks are skipped on decoding.
    const std::string wrapped = RunTool("openssl base64 -in " + in.path);
    ASSERT_GT(std::count(wrapped.begin(), wrapped.end(), '\n'), 1);
    std::vector<u8> back;
    EXPECT_TRUE(StringToBinary_Base64(wrapped, back));
    EXPECT_EQ(back, data);
}

TEST(Base64Test, EncodingStopsAtTheCapacity)
{
    const u8 abc[] = {'a', 'b', 'c'};
    const struct {
        // Room for the closing zero counts: "YWJj" needs 5. With 4, all the letters are written
        // but the result is false.
        u64 capacity;
        bool ok;
        const char* written;
    } cases[] = {
        {0, false, ""}, {3, false, "YWJ"}, {4, false, "YWJj"}, {5, true, "YWJj"}, {9, true, "YWJj"},
    };
    for (const auto& c : cases) {
        // Zero-filled, so the text compares as a string even where no closing zero was written.
        char text[16] = {};
        EXPECT_EQ(BinaryToString_Base64(abc, 3, text, c.capacity), c.ok) << c.capacity;
        EXPECT_STREQ(text, c.written) << c.capacity;
    }
    char text[4] = {'x', 'x', 'x', 0};
    EXPECT_TRUE(BinaryToString_Base64(abc, 0, text, 1));
    EXPECT_STREQ(text, "");
}

TEST(Base64Test, DecodingSkipsSpacingAndRefusesOtherCharacters)
{
    const struct {
        const char* text;
        u64 capacity;
        bool ok;
        // Lack of room leaves the capacity here, a bad character gives 0.
        u64 length;  // after the call
        // Compared on success only. "YW\xC1J" reads as "YWAJ", values 24, 22, 0, 9, which gives
        // 0x61, 0x60, 0x09.
        const char* bytes;
    } cases[] = {
        {"/w==", 2, true, 1, "\xFF"},
        {"/w\n==", 2, true, 1, "\xFF"},
        {"/ w = =\t\r", 2, true, 1, "\xFF"},
        {"/w==", 1, false, 1, ""},      // ends inside a group: one byte of room more
        {"YWJj", 3, true, 3, "abc"},    // whole group: exactly the decoded bytes
        {"YWJj", 2, false, 2, ""},
        {"YW=Jj", 3, true, 3, "abc"},   // "=" counts as spacing wherever it stands
        {"YW*J", 8, false, 0, ""},
        {"YW\xC1J", 8, true, 3, "a`\t"},  // looked up by its low seven bits: 'A'
        {"/\xF7\x8A==", 2, true, 1, "\xFF"},  // 'w', then a line feed
        {"YW\x80J", 8, false, 0, ""},   // a zero byte in seven bits is no letter
        {"", 0, true, 0, ""},
    };
    for (const auto& c : cases) {
        u8 out[8] = {};
        u64 length = c.capacity;
        EXPECT_EQ(StringToBinary_Base64(c.text, out, length), c.ok) << c.text;
        EXPECT_EQ(length, c.length) << c.text;
        if (c.ok) {
            EXPECT_EQ(std::memcmp(out, c.bytes, length), 0) << c.text;
        }
    }

    std::vector<u8> bytes = {1, 2};
    // The valid first group "Zm9v" is dropped too.
    EXPECT_FALSE(StringToBinary_Base64("Zm9v*", bytes));
    EXPECT_TRUE(bytes.empty());
}

} // namespace
