/*
 * Checks the conversions between stored option data and its text form, and the big-endian reader
 * PackedData. Flag words turn into comma-separated names and back, and a lifecycle key is written
 * as its byte count, a comma and Base64. Text or words that cannot be converted raise
 * invalid_format, while PackedData raises std::range_error when a request goes beyond its data.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "image/OptionText.h"
#include "image/PackedData.h"

namespace {

TEST(OptionTextTest, FlagWordsToNames)
{
    struct Case {
        u32 type;
        std::vector<u32> words;
        const char* text;  // null: refused
    };
    // For type 17 the value 1 is PR and 2 is INV, so 3 lists INV first although its bit is higher.
    // The value 5 keeps PR and drops the unnamed 4.
    for (const Case& c : {
             Case{17, {3}, "INV,PR"},  // table order, not bit order
             Case{17, {5}, "PR"},      // unnamed bit beside a named one is dropped
             Case{17, {4}, nullptr},   // only unnamed bits
             Case{17, {0}, ""},
             Case{513, {}, ""},
             Case{513, {1, 1}, nullptr},
             Case{1280, {3}, "CPU1,NOSECEX"},
             Case{2000, {1}, nullptr},
         }) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        if (c.text == nullptr) {
            EXPECT_THROW(FlagsToString(c.type, c.words), invalid_format);
        } else {
            EXPECT_EQ(FlagsToString(c.type, c.words), c.text);
        }
    }
}

TEST(OptionTextTest, NamesToFlagWords)
{
    struct Case {
        u32 type;
        const char* text;
        std::vector<u32> words;
        bool refused;
    };
    // Spaces and tabs around a name are trimmed, empty entries are skipped and case matters. Empty
    // text gives no word at all, whereas a lone comma gives one word of 0.
    for (const Case& c : {
             Case{593, " WPOFF \t, WPON ", {3}, false},
             Case{593, ",", {0}, false},
             Case{593, "", {}, false},
             Case{593, "wpon", {}, true},
             Case{593, "WPON,PR", {}, true},  // a name of another type
             Case{17, "PR,,INV", {3}, false},
         }) {
        SCOPED_TRACE(c.text);
        // The 99 shows that the output is replaced and not appended to.
        std::vector<u32> words{99};
        if (c.refused) {
            EXPECT_THROW(StringToFlags(c.type, c.text, words), invalid_format);
        } else {
            StringToFlags(c.type, c.text, words);
            EXPECT_EQ(words, c.words);
        }
    }
}

TEST(OptionTextTest, LifecycleKeyText)
{
    EXPECT_EQ(MakeDLMKeyString({}), "");
    EXPECT_EQ(MakeDLMKeyString({'a', 'b', 'c'}), "3,YWJj");
    std::vector<u8> bytes{9};
    MakeDLMKeyOptionData("3,YWJj", bytes);
    EXPECT_EQ(bytes, (std::vector<u8>{'a', 'b', 'c'}));
    // The count is still read as 3 despite the trailing x, and the blanks around both fields are
    // ignored.
    MakeDLMKeyOptionData(" 3x \t,  YWJj ", bytes);  // leading digits suffice
    EXPECT_EQ(bytes.size(), 3u);
    MakeDLMKeyOptionData("", bytes);
    EXPECT_TRUE(bytes.empty());
    // Refused are a count that differs from the decoded length, a missing or non-numeric count, a
    // third field, empty data and a character outside Base64.
    for (const char* text : {"2,YWJj", "YWJj", "3,YWJj,x", "3,", "3, ", "x,YWJj", "3,YW*j", ","}) {
        SCOPED_TRACE(text);
        bytes = {7};
        EXPECT_THROW(MakeDLMKeyOptionData(text, bytes), invalid_format);
        // A failure also clears the output, so the earlier 7 cannot be taken for a key.
        EXPECT_TRUE(bytes.empty());
    }
}

TEST(PackedDataTest, ReadsBigEndianAndNeverPassesTheEnd)
{
    const u8 bytes[] = {0x12, 0x34, 0x56, 0x78, 0xAA, 0xBB};
    PackedData p(bytes, sizeof bytes);
    EXPECT_EQ(p.ReadUInt32B(), 0x12345678u);
    // The exception is caught by hand because its message is checked as well as its type.
    try {
        p.ReadUInt32B();
        FAIL() << "read past the end";
    } catch (const std::range_error& e) {
        EXPECT_STREQ(e.what(), "Not enough data");
    }
    // A skip past the end is refused too and leaves the position.
    EXPECT_THROW(p.Skip(3), std::range_error);
    // The largest size_t added to position 4 wraps to 3, which a check of the sum against the
    // length 6 would accept.
    EXPECT_THROW(p.Skip(static_cast<size_t>(-1)), std::range_error);
    std::vector<u8> rest;
    p.ReadDataTo(2, rest);
    EXPECT_EQ(rest, (std::vector<u8>{0xAA, 0xBB}));
    EXPECT_THROW(p.ReadDataTo(1, rest), std::range_error);
    // Skipping nothing is allowed even at the very end.
    p.Skip(0);

    PackedData q(bytes, sizeof bytes);
    q.Skip(5);
    EXPECT_THROW(q.ReadUInt32B(), std::range_error);
}

}  // namespace
