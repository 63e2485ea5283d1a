/*
 * Tests the record of the last result, which holds a code and a detail text for each thread, and
 * the table that turns codes into English or Japanese messages. Setters store a code with a
 * formatted detail and hand the code back, so that a function can return it directly. Two switches
 * decide whether a new result is stored at all and whether it may replace an earlier failure.
 * qvl_exception carries the same pair of code and detail and can write it into the record.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>

#include "api/core/Result.h"
#include "api/core/ResultTable.h"

namespace {

class ResultTest : public ::testing::Test {
protected:
    // Recording must be on before SetResult(0), or the reset itself would not be stored.
    void SetUp() override
    {
        EnableLastError(true);
        SetResult(0);
    }
};

TEST_F(ResultTest, TableHoldsUniqueCodesWithBothTexts)
{
    std::set<u32> codes;
    for (const ResultTextEntry& e : s_errorstrings) {
        // insert().second is false when the code is already in the set, which catches duplicate
        // entries.
        EXPECT_TRUE(codes.insert(e.code).second) << std::hex << e.code;
        EXPECT_GT(std::strlen(e.english), 0u) << std::hex << e.code;
        EXPECT_GT(std::strlen(e.japanese), 0u) << std::hex << e.code;
        EXPECT_LT(std::strlen(e.japanese), 256u);
    }
    EXPECT_EQ(s_errorstrings[0].code, 0u);
}

// Only 1041 selects Japanese; the other languages tried, such as 1036, fall back to English. A
// code missing from the table yields its eight hex digits, padded with zeros, in English for
// either language.
TEST_F(ResultTest, TextOfACodeByLanguage)
{
    struct Case {
        u32 code;
        u32 language;
        const char* text;
    } cases[] = {
        {0xE2000002, 1041, "不正なハンドルが指定されました。"},
        {0xE2000002, 1033, "The handle is invalid."},
        {0xE2000002, 0, "The handle is invalid."},
        {0xE2000002, 1036, "The handle is invalid."},
        {0, 1041, "正常に終了しました。"},
        {0xEF000001, 1041, "メモリが不足しています。"},
        {0xE2000108, 1041, "バッファがROMモードのためこの操作に失敗しました。"},
        {0xE3000001, 1041, "処理がキャンセルされました。"},
        {0xE1000014, 1041, "デバイスでDirtyエラーが発生しました。"},
        {0xE6000101, 1041, "フラッシュ書き換えファームウェアのアップロードに失敗しました。"},
        {0xE1000002, 1033, "A fatal error occured during the handling of flash memory."},
        {0x12345678, 1033, "Unknown Error (12345678)"},
        {0x12345678, 1041, "Unknown Error (12345678)"},
        {0xE3000003, 0, "Unknown Error (E3000003)"},
        {0x0000ABCD, 1041, "Unknown Error (0000ABCD)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetQVLErrorString(c.code, c.language), c.text) << std::hex << c.code << " " << std::dec << c.language;
    }
}

// An empty detail adds no parentheses at all.
TEST_F(ResultTest, MessageAppendsTheDetailInParentheses)
{
    SetResultAddress(0xE2000005, 0x1000);
    EXPECT_EQ(GetLastErrorMessage(1033), "The address is invalid. (Address: 0x00001000)");
    SetResult(0xE3000002, "");
    EXPECT_EQ(GetLastErrorMessage(1033), "Cannot find the file specified.");
}

TEST_F(ResultTest, DetailFormats)
{
    SetResultU8(0xE1000001, 0x0A);
    EXPECT_EQ(GetResultInternalMessage(), "0x0A");
    SetResultLine(0xE3000008, 12, "");
    EXPECT_EQ(GetResultInternalMessage(), "Line: 12");
    SetResultLine(0xE3000008, 12, "abc");
    EXPECT_EQ(GetResultInternalMessage(), "Line: 12 (abc)");
    SetResultFileLine(0xE3000008, "a.hex", 7);
    EXPECT_EQ(GetResultInternalMessage(), "a.hex, Line: 7");
    // Replaces the code and leaves the detail alone, so a caller can reclassify a failure without
    // losing where it happened.
    ChangeResultCode(0xE3000007);
    EXPECT_EQ(GetResult(), 0xE3000007u);
    EXPECT_EQ(GetResultInternalMessage(), "a.hex, Line: 7");
}

// While recording is off the setters still return the code given to them, so return statements
// built on them keep working. The end of the scope turns recording on again.
TEST_F(ResultTest, RecordingOffKeepsTheEarlierResult)
{
    SetResult(0xE2000001, "first");
    {
        ResultRecordingOff quiet;
        EXPECT_EQ(SetResult(0xE4000003, "second"), 0xE4000003u);
        EXPECT_EQ(ChangeResultCode(0xE4000004), 0xE4000004u);
        EXPECT_EQ(GetResult(), 0xE2000001u);
    }
    EXPECT_EQ(GetResultInternalMessage(), "first");
    EXPECT_TRUE(EnableLastError(true));
}

TEST_F(ResultTest, OverwriteOffKeepsTheFirstFailure)
{
    EnableErrorOverwrite(false);
    SetResult(0xE2000001);
    SetResult(0xE2000004);
    EXPECT_EQ(GetResult(), 0xE2000001u);
    // SetUp restores the recording switch but not this one, so the test turns it back on itself.
    EnableErrorOverwrite(true);
    SetResult(0xE2000004);
    EXPECT_EQ(GetResult(), 0xE2000004u);
}

TEST_F(ResultTest, ExceptionsCarryTheirCode)
{
    EXPECT_NO_THROW(CheckResult(0));
    try {
        CheckResult(0xE300010A);
        FAIL();
    } catch (const qvl_exception& e) {
        EXPECT_EQ(e.code, 0xE300010Au);
        EXPECT_TRUE(e.detail.empty());
        EXPECT_STREQ(e.what(), "");
    }
    EXPECT_EQ(qvl_exception().code, 0xEF00FFFFu);

    // The outer code becomes the recorded one, and the inner code moves into the text ahead of its
    // detail.
    EXPECT_EQ(qvl_exception(0xE3000008, "Line: 3").SetResultWithInner(0xE3000205), 0xE3000205u);
    EXPECT_EQ(GetResultInternalMessage(), "Code: E3000008, Line: 3");
    qvl_exception(0xE4000003, "").SetResultWithInner(0xE3000206);
    EXPECT_EQ(GetResultInternalMessage(), "Code: E4000003");
}

TEST_F(ResultTest, EachThreadHasItsOwnRecord)
{
    SetResult(0xE2000002);
    // Starts at 1 so that the 0 seen later must have been read inside the thread.
    u32 seen = 1;
    std::string message;
    std::thread([&] {
        seen = GetResult();
        message = GetLastErrorMessage(1033);
        SetResult(0xE2000001);
    }).join();
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(message, "Operation completed successfully.");
    EXPECT_EQ(GetResult(), 0xE2000002u);
}

}  // namespace
