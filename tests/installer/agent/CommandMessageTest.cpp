/*
 * Checks the text side of the agent's commands without opening a pipe: raw bytes become text, text
 * becomes fields, and a result code becomes a reply. The tests share no state, so their order does
 * not matter.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "agent/CommandMessage.h"

namespace {

struct SplitCase {
    const wchar_t* text;
    CommandFields fields;
};

TEST(CommandMessageTest, CommaRunsSeparateFieldsThatAreNeverEmpty)
{
    // Only commas separate, so the blank before /q stays in its field and a lone blank is a field
    // of its own, while commas alone give no fields.
    const SplitCase cases[] = {
        {L"testConnection", {L"testConnection"}},
        {L",,,exit,,", {L"exit"}},
        {L"exe,C:\\a b\\p.exe, /q", {L"exe", L"C:\\a b\\p.exe", L" /q"}},
        {L"driver,,,D:\\pkg,,D:\\work,", {L"driver", L"D:\\pkg", L"D:\\work"}},
        {L"", {}},
        {L",,,,", {}},
        {L" , ", {L" ", L" "}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(splitCommandFields(c.text), c.fields) << "text: " << testing::PrintToString(std::wstring(c.text));
}

std::vector<std::uint8_t> utf16(const std::wstring& text)
{
    std::vector<std::uint8_t> bytes;
    for (const wchar_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

TEST(CommandMessageTest, OddLastByteIsDroppedAndTextEndsAtNul)
{
    // 511 units make 1022 bytes; the added 0x43 is half a unit and must not show in the text.
    std::vector<std::uint8_t> bytes = utf16(std::wstring(510, L'a') + L"\x4242");
    bytes.push_back(0x43);
    ASSERT_EQ(bytes.size(), 1023u);
    EXPECT_EQ(messageText(bytes.data(), bytes.size()), std::wstring(510, L'a') + L"\x4242");

    // The explicit length 11 keeps the NUL and the six characters after it, which a plain literal
    // would lose.
    const std::vector<std::uint8_t> withNul = utf16(std::wstring(L"exit\0,exe,x", 11));
    EXPECT_EQ(messageText(withNul.data(), withNul.size()), L"exit");
    EXPECT_EQ(messageText(withNul.data(), 1), L"");
}

TEST(CommandMessageTest, ResultCodesAreUnsignedDecimal)
{
    EXPECT_EQ(resultReply(0), L"ok:0");
    EXPECT_EQ(resultReply(7), L"ok:7");
    EXPECT_EQ(resultReply(0xFFFFFFFF), L"ok:4294967295");
    EXPECT_EQ(resultReply(0xE000022F), L"ok:3758096943");
}

TEST(CommandMessageTest, PipeNameCarriesTheSuffixUnchanged)
{
    EXPECT_EQ(agentPipeName(L"A b_1"), L"\\\\.\\pipe\\marlininstalleragent_A b_1");
}

} // namespace
