/*
 * Tests the helper functions shared by the library: waiting, hex and decimal text, string
 * handling, alignment, byte order, paths, error texts and folder listing. The functions are called
 * directly and mostly checked at their edges, such as empty or null text, zero sizes and sums
 * beyond 32 bits. Waits go through a fake clock, so they take no real time, and the folder test
 * works in a temporary directory that it removes.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "api/core/AddressRange.h"
#include "api/core/Utility.h"
#include "fakes/FakeClock.h"

namespace {

TEST(UtilityTest, WaitsGoThroughTheTimeSource)
{
    FakeClock clock;
    // A wait of zero must not reach the time source at all.
    Wait_us(0);
    Wait_ms(0);
    EXPECT_TRUE(clock.sleeps.empty());
    Wait_us(2500000);
    Wait_ms(1500);
    EXPECT_EQ(clock.sleeps, (std::vector<u64>{2500000, 1500000}));
    // Both waits are kept in microseconds, and 2500000 + 1500000 of them are 4000 ms.
    EXPECT_EQ(SteadyClockMs(), 4000u);
}

// The writers return the sum of the bytes they wrote, not a length: 0x1234 as two bytes gives 0x12
// + 0x34 = 0x46. Sizes outside 1 to 4 return 0 and leave the buffer as it was.
TEST(UtilityTest, HexText)
{
    char out[16] = {};
    EXPECT_EQ(UintToString(out, 0x1234, 0), 0u);
    EXPECT_EQ(UintToString(out, 0x1234, 5), 0u);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(UintToString(out, 0x1234, 2), 0x12u + 0x34u);
    EXPECT_STREQ(out, "1234");
    EXPECT_EQ(UintToString(out, 0xFFFFFFFF, 4), 4u * 0xFF);

    const u8 bytes[] = {0xA0, 0xFF, 0x01};
    char text[8] = {};
    // This sum is cut to eight bits: 0xA0 + 0xFF + 0x01 is 0x1A0, which leaves 0xA0.
    EXPECT_EQ(ByteToString(text, bytes, 3), static_cast<u8>(0xA0 + 0xFF + 0x01));
    EXPECT_STREQ(text, "A0FF01");
    EXPECT_EQ(ByteToString(text, bytes, 0), 0u);
    EXPECT_EQ(string_ToString(bytes, 3), "A0FF01");

    // The result is the number of bytes produced. An odd count of digits, a character that is not
    // hex and empty text all give 0.
    u8 bin[4] = {};
    EXPECT_EQ(str_ToBinary("abc", bin), 0u);
    EXPECT_EQ(str_ToBinary("0G", bin), 0u);
    EXPECT_EQ(str_ToBinary("", bin), 0u);
    EXPECT_EQ(str_ToBinary("a0ff", bin), 2u);
    EXPECT_EQ(bin[0], 0xA0);
    EXPECT_EQ(bin[1], 0xFF);

    u32 v = 0;
    // The text is read as hex without a prefix.
    EXPECT_TRUE(string_ToUint32("1f", v));
    EXPECT_EQ(v, 0x1Fu);
    EXPECT_FALSE(string_ToUint32("xyz", v));
}

// Decimal digits only, up to 4294967295. One more overflows and is refused, as are a sign,
// trailing letters, empty text and null.
TEST(UtilityTest, TryParseUInt)
{
    struct Case {
        const char* text;
        bool ok;
        u32 value;
    } cases[] = {
        {"4294967295", true, 4294967295u}, {"007", true, 7},       {"0", true, 0},
        {"4294967296", false, 0},          {"12a", false, 0},      {"", false, 0},
        {nullptr, false, 0},               {"99999999999", false, 0}, {"-1", false, 0},
    };
    for (const Case& c : cases) {
        u32 v = 12345;
        EXPECT_EQ(TryParseUInt(c.text, &v), c.ok) << (c.text ? c.text : "null");
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
    // The output may be null when the caller only wants to know whether the text is valid.
    EXPECT_TRUE(TryParseUInt("5", nullptr));
}

TEST(UtilityTest, TrimAndCase)
{
    char a[] = "AB \t\x1A";
    EXPECT_EQ(hex_TrimRight(a), 2u);
    EXPECT_STREQ(a, "AB");
    // A carriage return is not among the trimmed characters, unlike space, tab and 0x1A.
    char b[] = "AB\r";
    EXPECT_EQ(hex_TrimRight(b), 3u);
    char c[] = "aZ-q9";
    str_ToUpper(c);
    EXPECT_STREQ(c, "AZ-Q9");
    std::string s = "  \t x y \t";
    string_Trim(s);
    EXPECT_EQ(s, "x y");
    s = " \t ";
    string_Trim(s);
    EXPECT_EQ(s, "");
}

TEST(UtilityTest, SplitJoinAndSearch)
{
    using V = std::vector<std::string>;
    // The limit counts the cuts, not the parts: one cut gives two parts, and zero cuts return the
    // text whole.
    EXPECT_EQ(string_SplitN("a,b,c", ",", 1), (V{"a", "b,c"}));
    EXPECT_EQ(string_SplitN("a,b,c", ",", 0), (V{"a,b,c"}));
    EXPECT_EQ(string_Split("a,,b", ","), (V{"a", "", "b"}));
    EXPECT_EQ(string_Split("abc", ","), (V{"abc"}));
    // Splitting empty text gives one empty part, not an empty list.
    EXPECT_EQ(string_Split("", ","), (V{""}));
    EXPECT_EQ(string_Split("a::b", "::"), (V{"a", "b"}));
    EXPECT_EQ(string_Join({}), "");
    EXPECT_EQ(string_Join({"a", "b"}), "a,b");
    std::string list;
    string_AddWithComma(list, "x");
    string_AddWithComma(list, "y");
    EXPECT_EQ(list, "x,y");
    EXPECT_TRUE(string_Contains("Hello", "LL", true));
    EXPECT_FALSE(string_Contains("Hello", "LL", false));
    EXPECT_TRUE(string_StartsWith("Hello", "", false));
    EXPECT_FALSE(string_StartsWith("He", "Hello", true));
    EXPECT_TRUE(string_StartsWith("Hello", "hE", true));
    EXPECT_TRUE(string_IsNullOrEmpty(nullptr));
    EXPECT_TRUE(string_IsNullOrEmpty(""));
    EXPECT_FALSE(string_IsNullOrEmpty("a"));
    EXPECT_EQ(string_Format("%s-%04X", "a", 0x1F), "a-001F");
    EXPECT_EQ(string_Format("%s", ""), "");

    char buf[4];
    std::memset(buf, 'z', sizeof(buf));
    // The capacity includes the terminator, so four bytes hold three characters.
    string_CopyTo("abcdef", buf, 4, false);
    EXPECT_STREQ(buf, "abc");
    std::memset(buf, 'z', sizeof(buf));
    // With a capacity of 0 nothing may be written, not even a terminator.
    string_CopyTo("abc", buf, 0, true);
    EXPECT_EQ(buf[0], 'z');
    // The last argument asks for the rest of the buffer to be filled with zeros. buf[3] still held
    // 'z' and proves it.
    string_CopyTo("a", buf, 4, true);
    EXPECT_EQ(buf[1], 0);
    EXPECT_EQ(buf[3], 0);
}

// Ends are inclusive, so the block of 0x100 at 0x1000 ends at 0x10FF. An alignment of 0 leaves an
// address unchanged, while CheckAlign answers false for it.
TEST(UtilityTest, Alignment)
{
    EXPECT_EQ(AlignedEndAddress(0x1000, 0x100), 0x10FFu);
    EXPECT_EQ(AlignedEndAddress(0x10FF, 0x100), 0x10FFu);
    // 0xFFFFFF00 + 0x2FF does not fit into 32 bits, so the end is held at the highest address
    // instead of wrapping.
    EXPECT_EQ(AlignedEndAddress(0xFFFFFF00, 0x300), 0xFFFFFFFFu);
    EXPECT_EQ(AlignedEndAddress(0xFFFFFFFF, 0x100), 0xFFFFFFFFu);
    EXPECT_EQ(AlignedEndAddress(0x1234, 0), 0x1234u);
    EXPECT_EQ(AlignedStartAddress(0x10FF, 0x100), 0x1000u);
    EXPECT_EQ(AlignedStartAddress(0x10FF, 0), 0x10FFu);
    EXPECT_EQ(RoundUp(5, 4), 8u);
    EXPECT_EQ(RoundUp(8, 4), 8u);
    EXPECT_EQ(RoundUp(5, 0), 5u);
    // The end is inclusive here too, so it is the end plus one, 0x2000, that must be a multiple.
    EXPECT_TRUE(CheckAlign(0x1000, 0x1FFF, 0x1000));
    EXPECT_FALSE(CheckAlign(0x1000, 0x1FFE, 0x1000));
    EXPECT_FALSE(CheckAlign(0x1000, 0x1FFF, 0));
    EXPECT_TRUE(CheckAlign(AddressRange(), 4));
    EXPECT_FALSE(CheckAlign(AddressRange(), 0));
    EXPECT_TRUE(CheckAlign(u64{0x100000000}, 0x1000));
    EXPECT_FALSE(CheckAlign(u64{6}, 4));
    EXPECT_FALSE(CheckAlign(u64{0}, 0));
    EXPECT_EQ(Round(1.5), 2);
    // Halves go upwards, not away from zero as with std::round, which would give -2.
    EXPECT_EQ(Round(-1.5), -1);
    EXPECT_EQ(Round(2.49), 2);
}

TEST(UtilityTest, ByteOrder)
{
    u8 b[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(ByteToDwordLE(b), 0x04030201u);
    EXPECT_EQ(ByteToWordLE(b), 0x0201u);
    // Only whole groups of four are swapped, so the two bytes left over stay in place.
    SwapEndian4(b, 6);
    EXPECT_EQ(std::vector<u8>(b, b + 6), (std::vector<u8>{4, 3, 2, 1, 5, 6}));
    DwordToByteLE(b, 0xAABBCCDD);
    EXPECT_EQ(b[0], 0xDD);
    EXPECT_EQ(b[3], 0xAA);
    WordToByteLE(b, 0x1234);
    EXPECT_EQ(b[0], 0x34);
    EXPECT_EQ(b[1], 0x12);
}

TEST(UtilityTest, NamesAndSizes)
{
    const u8 record[16] = {' ', 'D', 'E', 'V', ' ', 0x01, 'A', 'B'};
    // Leading spaces go, an inner space stays, an unprintable byte becomes '_', and the name ends
    // at the first zero byte.
    EXPECT_EQ(GetSignatureDeviceName(record, 16), "DEV _AB");
    const u8 empty[16] = {0, 'A'};
    EXPECT_EQ(GetSignatureDeviceName(empty, 16), "");
    struct Case {
        u32 size;
        const char* text;
    } cases[] = {{1048576, "1.0 M"}, {1572864, "1.5 M"}, {1049600, "1025 K"}, {1025, "1.0 K"},
                 {1023, "1023"},     {512, "512"},       {1536, "1.5 K"},     {524288, "512 K"},
                 {2048, "2 K"},      {0, "0"}};
    // 1049600 is 1025 * 1024 and is shown as 1025 K even though it exceeds 1 M, while 1025 bytes
    // round to 1.0 K.
    for (const Case& c : cases) EXPECT_EQ(ConvertSizeString(c.size), c.text) << c.size;
}

TEST(UtilityTest, Paths)
{
    // The separator is added without looking for an existing one.
    EXPECT_EQ(JoinPath("a/", "b"), "a//b");
    // Cuts at the last separator of either kind; text without one is returned unchanged.
    EXPECT_EQ(RemoveLastPath("a/b\\c"), "a/b");
    EXPECT_EQ(RemoveLastPath("a\\b/c"), "a\\b");
    EXPECT_EQ(RemoveLastPath("abc"), "abc");
    EXPECT_EQ(CombinePath(std::vector<std::string>{}), "");
    EXPECT_EQ(CombinePath(std::vector<std::string>{"a"}), "a");
    EXPECT_EQ(CombinePath("a", "b", "c"), "a/b/c");
    std::string dir = GetCurrentExecutableDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    // Holds only while the test program is built under this name.
    EXPECT_TRUE(std::filesystem::exists(dir + "test_flashlib_api"));
}

TEST(UtilityTest, ErrorTexts)
{
    EXPECT_EQ(GetErrorMessage("", "m"), "m");
    EXPECT_EQ(GetErrorMessage("p", "m"), "p: m");
    // Error number 0 means no error, so even the prefix is left out.
    EXPECT_EQ(GetErrorNoMessage("p", 0), "");
    EXPECT_EQ(GetErrorNoMessage("", ENOENT), std::strerror(ENOENT));
    EXPECT_EQ(GetErrorNoMessage("open", ENOENT), std::string("open: ") + std::strerror(ENOENT));
    // The form without a number reads errno, so it has to be set right before the call.
    errno = EACCES;
    EXPECT_EQ(GetErrorNoMessage("x"), std::string("x: ") + std::strerror(EACCES));
}

TEST(UtilityTest, FolderListingHoldsRegularFilesOnly)
{
    namespace fs = std::filesystem;
    // The process id keeps runs at the same time out of each other's folders.
    fs::path dir = fs::temp_directory_path() / ("qvl_list_" + std::to_string(::getpid()));
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "a.txt") << "a";
    std::ofstream(dir / "b.bin") << "b";
    // The listing appends, so the entry already there must survive.
    std::vector<std::string> names{"kept"};
    EXPECT_TRUE(GetFileNamesInFolder(dir.string(), names));
    // Directory order is unspecified, so the new names are sorted before the comparison, leaving
    // the first entry in place.
    std::sort(names.begin() + 1, names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "a.txt", "b.bin"}));
    std::vector<std::string> none{"x"};
    EXPECT_FALSE(GetFileNamesInFolder((dir / "missing").string(), none));
    EXPECT_EQ(none, std::vector<std::string>{"x"});
    fs::remove_all(dir);
    EXPECT_EQ(GetCurrentLanguage(), 1033u);
}

}  // namespace
