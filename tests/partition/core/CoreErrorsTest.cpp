/*
 * Pins the error texts of the library, the numbers they belong to and the record of the last
 * error. Some tests walk errorList directly to check the table as a whole; the others go through
 * an ErrorHandler. Asking a handler for a text has a side effect, as it also records that code as
 * the last error, and several tests depend on this. Codes are mostly given as plain numbers, so
 * renumbering the enumeration fails here just as a changed wording does.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "TempDir.h"
#include "core/ErrorHandler.h"

using namespace TessaroElectronics::TessaroTrustZoneDebug;

namespace {

// Lets a test use any number, including 77, the first one past the table.
HALOAPI_ERROR_CODE code(std::uint32_t value)
{
    return static_cast<HALOAPI_ERROR_CODE>(value);
}

// The size test has to come first: with a text shorter than the ending the subtraction would wrap
// round and compare would throw. The comparison is by bytes, so the Japanese full stop, three
// bytes in UTF-8, works as well.
bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

TEST(CoreErrors, TableHasOneRowPerCodeWithBothTexts)
{
    std::set<std::uint32_t> codes;
    for (const HALOAPI_ERROR& row : errorList) {
        codes.insert(static_cast<std::uint32_t>(row.code));
        EXPECT_FALSE(row.englishText.empty()) << static_cast<std::uint32_t>(row.code);
        EXPECT_FALSE(row.japaneseText.empty()) << static_cast<std::uint32_t>(row.code);
    }
    // 77 different values with 0 as the lowest and 76 as the highest leave no number out.
    EXPECT_EQ(codes.size(), 77u);
    EXPECT_EQ(*codes.begin(), 0u);
    EXPECT_EQ(*codes.rbegin(), 76u);
}

// English texts end in a full stop except 66 and 67; Japanese ones in "。"
// except 19. Nothing may add or drop one.
TEST(CoreErrors, SentenceEndsAreKept)
{
    ErrorHandler handler;
    for (std::uint32_t value = 0; value < 77; ++value) {
        const std::string english = handler.getErrorMessage(code(value), HALO_LANGUAGE::ENGLISH);
        const std::string japanese = handler.getErrorMessage(code(value), HALO_LANGUAGE::JAPANESE);
        EXPECT_EQ(endsWith(english, "."), value != 66 && value != 67) << value << " " << english;
        EXPECT_EQ(endsWith(japanese, "。"), value != 19) << value << " " << japanese;
    }
}

TEST(CoreErrors, JapaneseTextsAreValidUtf8)
{
    TempDir dir;
    std::string all;
    // The line feed also keeps rows apart: a character cut off at the end of one text cannot be
    // completed by the first bytes of the next.
    for (const HALOAPI_ERROR& row : errorList) all += row.japaneseText + "\n";
    const std::string path = dir.write("ja.txt", all);
    const std::string command = "iconv -f UTF-8 -t UTF-16 '" + path + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(CoreErrors, TextsByLanguage)
{
    struct Case {
        std::uint32_t code;
        std::uint32_t language;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "Operation is successful."},
        {0, 1, "操作は正常に完了しました。"},
        {0, 7, "Operation is successful."},  // an unknown language reads English
        {19, 1, "指定したPLへの遷移はサポートされていません"},
        {39, 1, "このデバイスはZuTaPOKコマンドをサポートしていません。"},
        {42, 1, "Brisaは、このデバイスのDLMおよびPLの遷移をサポートしていません。Quillon (QVL)を使用してください。"},
        {43, 0, "COM port not specified. Please provide a valid serial port name."},
        {43, 1, "COMポートに接続できません。有効なシリアルポートを指定してください。"},
        {44, 1, "このQVLライブラリのバージョンでは、Provisioning Softwareをロードできません。"},
        {54, 1, "デバイスでFlash制御エラーが発生しました。"},
        {59, 0, "A timeout error has occurred while receiving packet."},
        {59, 1, "タイムアウトエラーが発生しました。"},
        {66, 0, "UART didn't write expected number of Bytes"},
        {67, 0, "UART didn't read expected number of Bytes"},
        {76, 0, "SWD boot mode entry failed. JBMDR register's value did not become 0."},
    };
    for (const Case& c : cases) {
        // A new handler for each row, so the recorded code checked below can only come from this
        // lookup.
        ErrorHandler handler;
        EXPECT_EQ(handler.getErrorMessage(code(c.code), static_cast<HALO_LANGUAGE>(c.language)), c.text) << c.code;
        EXPECT_EQ(handler.getLastErrorCode(), code(c.code));
    }
}

TEST(CoreErrors, LastErrorCodeFollowsTextsAndExplicitRecords)
{
    ErrorHandler handler;
    EXPECT_EQ(handler.getLastErrorCode(), HALOAPI_ERROR_CODE::SUCCESS);
    handler.setLastErrorCode(HALOAPI_ERROR_CODE::DEVICE_PROTECTION);
    EXPECT_EQ(static_cast<std::uint32_t>(handler.getLastErrorCode()), 47u);
    // Called for its side effect: the lookup replaces the code that was recorded explicitly.
    handler.getErrorMessage(HALOAPI_ERROR_CODE::DLL_UNLOAD_FAILED, HALO_LANGUAGE::ENGLISH);
    EXPECT_EQ(static_cast<std::uint32_t>(handler.getLastErrorCode()), 3u);
    // Only formats its number. The last code stays 3 and does not become 5.
    handler.additionalMessage(5);
    EXPECT_EQ(static_cast<std::uint32_t>(handler.getLastErrorCode()), 3u);
}

TEST(CoreErrors, ValueOutsideTheTableGivesEmptyText)
{
    ErrorHandler handler;
    EXPECT_EQ(handler.getErrorMessage(code(77), HALO_LANGUAGE::ENGLISH), "");
    // Recorded even though no text was found, so an empty text does not mean that the last error
    // is unchanged.
    EXPECT_EQ(handler.getLastErrorCode(), code(77));
}

TEST(CoreErrors, DebugIdentifierSuffix)
{
    const ErrorHandler handler;
    EXPECT_EQ(handler.additionalMessage(21), " (Debug ID: 21)");
    EXPECT_EQ(handler.additionalMessage(0), " (Debug ID: 0)");
    // The largest 32-bit value; formatted as a signed number it would read -1.
    EXPECT_EQ(handler.additionalMessage(4294967295u), " (Debug ID: 4294967295)");
}

TEST(CoreErrors, CopiesAreIndependent)
{
    ErrorHandler original;
    original.setLastErrorCode(HALOAPI_ERROR_CODE::CORRUPTED_DATA);
    ErrorHandler copy = original;
    // Changes the record of the original only. The copy must keep the code it took over and still
    // be able to look up texts.
    original.getErrorMessage(HALOAPI_ERROR_CODE::SUCCESS, HALO_LANGUAGE::ENGLISH);
    EXPECT_EQ(copy.getLastErrorCode(), HALOAPI_ERROR_CODE::CORRUPTED_DATA);
    EXPECT_EQ(copy.getErrorMessage(HALOAPI_ERROR_CODE::CORRUPTED_DATA, HALO_LANGUAGE::ENGLISH),
              "Data received from the device is corrupted.");
    EXPECT_EQ(original.getLastErrorCode(), HALOAPI_ERROR_CODE::SUCCESS);
}
