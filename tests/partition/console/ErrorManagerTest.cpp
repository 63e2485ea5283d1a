/*
 * Pins the one-line messages that ErrorManager builds from an error code, a language and a word
 * typed by the user. A table covers wording, language choice and how the word is filled in, and
 * the other tests cover the encoding, the 255-byte limit and codes without a text.
 */
#include <gtest/gtest.h>

#include "Utf8Check.h"
#include "console/ErrorManager.h"

namespace {

using namespace TessaroElectronics::HALOConsole;

class ErrorManagerTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so tests do not share this object, though all
    // rows of one loop do.
    ErrorManager errors;
};

TEST_F(ErrorManagerTest, Lines)
{
    const struct {
        HALOCS_ERROR_CODE code;
        // Kept as a plain number so that a row can hold a value outside the enum, such as 7; it is
        // cast only at the call.
        std::uint32_t language;
        const char* text;
        const char* line;
    } cases[] = {
        {HALOCS_ERR_UNSUPPORTED_COMMAND, 0, "-foo", "[Invalid command] Unsupported command named -foo."},
        {HALOCS_ERR_NO_ARGUMENT, 1, "-pltarget",
         "「引数不足」このコマンドの引数が指定されませんでした。コマンド名：-pltarget"},
        {HALOCS_ERR_MISSING_COMPULSORY_COMMANDS, 0, "",
         "[Insufficient commands] Compulsory commands -action and -emuType must both be included."},
        {HALOCS_ERR_SUCCESS, 0, "", "Operation is successful."},
        {HALOCS_ERR_SUCCESS, 1, "", "正常に完了しました。"},
        {HALOCS_ERR_MISSING_ARGUMENT_AFTER_SEPARATOR, 1, "", "「無効な引数」\",\"の後に、有効な引数がありません。"},
        {HALOCS_ERR_REDUNDANT_ARGUMENT, 0, "extra",
         "[Invalid argument] Redundant argument found. Missing command for argument \"extra\"."},
        {HALOCS_ERR_REDUNDANT_ARGUMENT, 1, "extra",
         "「無効な引数」冗長な引数が見つかりました。 この引数にはコマンドが指定されていません。引数名：extra"},
        // Any language but Japanese is English.
        {HALOCS_ERR_DUPLICATED_COMMAND, 7, "-action", "[Invalid command] Duplicated commands found for -action."},
        // A word is data: format directives in it are shown as typed.
        {HALOCS_ERR_UNSUPPORTED_COMMAND, 0, "-a%sb%d%n", "[Invalid command] Unsupported command named -a%sb%d%n."},
        // Texts without a placeholder ignore a word.
        {HALOCS_ERR_MISSING_PL_TARGET, 0, "-x",
         "[Insufficient commands] Target PL not found. -action PL command must be used together with the -plTarget "
         "command."},
        // Without a word the texts are joined and nothing is filled in.
        {HALOCS_ERR_REDUNDANT_ARGUMENT, 0, "",
         "[Invalid argument] Redundant argument found. Missing command for argument \"%s\"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(errors.getErrorMessage(c.code, static_cast<HALOCS_LANG_TYPE>(c.language), c.text), c.line);
    }
}

TEST_F(ErrorManagerTest, JapaneseLinesAreValidUtf8)
{
    // The loop ends at 12 because 13 is the value the last test uses as an unknown code.
    for (std::uint32_t code = 0; code <= 12; ++code) {
        const std::string line =
            errors.getErrorMessage(static_cast<HALOCS_ERROR_CODE>(code), HALOCS_LANG_JAPANESE, "-pltarget");
        EXPECT_TRUE(isValidUtf8ByIconv(line)) << code;
    }
}

TEST_F(ErrorManagerTest, LongLineIsCutTo255Bytes)
{
    const std::string english = errors.getErrorMessage(HALOCS_ERR_UNSUPPORTED_COMMAND, HALOCS_LANG_ENGLISH,
                                                       "-" + std::string(300, 'x'));
    // The fixed part up to and including the dash is 45 bytes long, so 210 of the 300 x characters
    // fit into 255.
    EXPECT_EQ(english, "[Invalid command] Unsupported command named -" + std::string(255 - 45, 'x'));
}

TEST_F(ErrorManagerTest, CutFallsAtByte255EvenInsideACharacter)
{
    // Word lengths that put byte 255 at each offset inside a three-byte character.
    for (std::size_t pad = 0; pad < 3; ++pad) {
        // Every character before the word takes three bytes, as does each one after the padding.
        // With no padding byte 255 falls on a character boundary (255 = 3 * 85); with one x the
        // line ends in two bytes of a character (254 = 3 * 84 + 2), and with two in one byte (253
        // = 3 * 84 + 1).
        std::string word = std::string(pad, 'x');
        for (int i = 0; i < 100; ++i) word += "あ";
        const std::string line = errors.getErrorMessage(HALOCS_ERR_UNSUPPORTED_COMMAND, HALOCS_LANG_JAPANESE, word);
        const std::string whole = "「無効なコマンド」指定されたコマンドには対応していません。コマンド名：" + word;
        SCOPED_TRACE(pad);
        // substr counts bytes, so the expected text is cut at the same place, even inside a
        // character.
        EXPECT_EQ(line, whole.substr(0, 255));
    }
}

TEST_F(ErrorManagerTest, UnknownCodeGivesAnEmptyText)
{
    // The word is dropped as well: an unknown code gives nothing at all, not a line with only the
    // word.
    EXPECT_EQ(errors.getErrorMessage(static_cast<HALOCS_ERROR_CODE>(13), HALOCS_LANG_ENGLISH, "-x"), "");
}

}  // namespace
