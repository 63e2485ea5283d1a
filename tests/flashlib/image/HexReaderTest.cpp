#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "image/HexReader.h"
#include "image/TextReader.h"

namespace {

// What one ReadRecord call gave.
struct Step {
    bool more;
    bool ok;
    u32 address;
    std::vector<u8> data;
    u32 line;
    std::string error;

    bool operator==(const Step&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Step& s)
{
    os << (s.more ? "record" : "stop") << " ok=" << s.ok << " line=" << s.line << " addr=0x" << std::hex << s.address
       << std::dec << " n=" << s.data.size() << " '" << s.error << "'";
    return os;
}

// Reads until the reader stops; the last step is the stop.
template <class Reader>
std::vector<Step> ReadAll(const std::string& text, u32 offset = 0, u32 capacity = 1024)
{
    Reader reader(TextReader(text.data(), static_cast<u32>(text.size())), offset);
    std::vector<Step> steps;
    for (int guard = 0; guard < 100; ++guard) {
        Step s{};
        u32 length = 0;
        std::vector<u8> buffer(1024, 0xEE);
        s.more = reader.ReadRecord(s.address, buffer.data(), capacity, length, s.line, s.ok);
        s.data.assign(buffer.begin(), buffer.begin() + length);
        s.error = reader.GetErrorText();
        if (!s.more) s.address = 0;
        steps.push_back(s);
        if (!s.more) break;
    }
    return steps;
}

template <class Reader>
Step Last(const std::string& text, u32 offset = 0)
{
    return ReadAll<Reader>(text, offset).back();
}

TEST(IntelHexReaderTest, DataThenEnd)
{
    const auto steps = ReadAll<IntelHexReader>(":021000000102EB\r\n:00000001FF\r\n");
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0], (Step{true, true, 0x1000, {1, 2}, 1, ""}));
    EXPECT_TRUE(steps[1].more);
    EXPECT_EQ(steps[2], (Step{false, true, 0, {}, 3, ""}));
}

TEST(IntelHexReaderTest, ExtendedAddressesCommentsCaseAndTrailingBlanks)
{
    const std::string text =
        "; comment\n"
        ":020000040001f9  \t\x1A\n"
        "\n"
        ":021000000102eb\n"
        ":020000022000DC\n"  // a segment base replaces the linear base
        ":021000000102EB\n"
        ":00000001FF\n";
    const auto steps = ReadAll<IntelHexReader>(text);
    ASSERT_EQ(steps.size(), 7u);
    EXPECT_EQ(steps[0], (Step{true, true, steps[0].address, {}, 1, ""}));
    EXPECT_EQ(steps[2], (Step{true, true, 0x11000, {1, 2}, 4, ""}));
    EXPECT_EQ(steps[4], (Step{true, true, 0x21000, {1, 2}, 6, ""}));
    EXPECT_EQ(steps.back(), (Step{false, true, 0, {}, 8, ""}));
}

TEST(IntelHexReaderTest, RefusedLines)
{
    struct Case {
        const char* text;
        u32 offset;
        u32 line;
        const char* error;
    } cases[] = {
        {":021000000102EB\n", 0, 2, ""},                             // no end record
        {":00000001FF\n:021000000102EB\n", 0, 2, ""},                // data after the end
        {":0300000400010000F8\n:00000001FF\n", 0, 1, ""},            // type 04 with three bytes
        {":021000000102EC\n", 0, 1, "Checksum Error"},               // checksum off by one
        {":00000006FA\n", 0, 1, ""},                                 // unknown type
        {"021000000102EB\n", 0, 1, ""},                              // no colon
        {":0210000001G2EB\n", 0, 1, ""},                             // no hex digit
        {":021000000102E\n", 0, 1, ""},                              // odd digit count
        {":\n", 0, 1, ""},                                           // no digits
        {":020000FE\n", 0, 1, ""},                                   // too short for its fields
        // The length byte claims more bytes than the line holds (the
        // checksum fits): refused instead of delivering stale bytes.
        {":021000000102EB\n:0410000002EA\n", 0, 2, ""},
        {":020000040000FA\n:02000004FFFFFC\n:01FF000042BE\n", 0x100, 3, "Exceeds 32-bit address by offset setting"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Last<IntelHexReader>(c.text, c.offset), (Step{false, false, 0, {}, c.line, c.error})) << c.text;
    }
}

TEST(IntelHexReaderTest, AcceptedEdgeRecords)
{
    // Start records after the end, and an end record whose length byte is
    // not examined.
    auto steps = ReadAll<IntelHexReader>(":01000001FE\n:0400000300001000E9\n");
    EXPECT_EQ(steps.back(), (Step{false, true, 0, {}, 3, ""}));
    // Without an offset a record at 0xFFFFFF00 fits the address space.
    steps = ReadAll<IntelHexReader>(":02000004FFFFFC\n:01FF000042BE\n:00000001FF\n");
    EXPECT_EQ(steps[1], (Step{true, true, 0xFFFFFF00, {0x42}, 2, ""}));
    EXPECT_TRUE(steps.back().ok);
    // The offset moves the data.
    steps = ReadAll<IntelHexReader>(":021000000102EB\n:00000001FF\n", 0x20000);
    EXPECT_EQ(steps[0].address, 0x21000u);
}

// A length byte below the number of data bytes on the line takes that many;
// the bytes after them are no data, and the checksum still covers the line.
TEST(IntelHexReaderTest, LengthByteBelowTheLineTakesItsCount)
{
    auto steps = ReadAll<IntelHexReader>(":01100000010203E9\n:00000001FF\n");
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0], (Step{true, true, 0x1000, {0x01}, 1, ""}));
    EXPECT_TRUE(steps.back().ok);
    // An extended linear address of length 2 with one byte more.
    steps = ReadAll<IntelHexReader>(":02000004000155A4\n:021000000102EB\n:00000001FF\n");
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[1], (Step{true, true, 0x11000, {1, 2}, 2, ""}));
    EXPECT_TRUE(steps.back().ok);
}

TEST(IntelHexReaderTest, RecordLongerThanCapacityIsRefused)
{
    const Step s = ReadAll<IntelHexReader>(":021000000102EB\n", 0, 1).back();
    EXPECT_EQ(s, (Step{false, false, 0, {}, 1, ""}));
}

TEST(SRecReaderTest, DataOfEveryAddressWidth)
{
    const std::string text =
        "S0060000616263D3\n"
        "S10510000102e7\n"
        "S205012345AAE7\t \n"
        "S307000010000102E5\n"
        "S9030000FC\n";
    const auto steps = ReadAll<SRecReader>(text, 0x10);
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps[0], (Step{true, true, 0x10, {}, 1, ""}));
    EXPECT_EQ(steps[1], (Step{true, true, 0x1010, {1, 2}, 2, ""}));
    EXPECT_EQ(steps[2], (Step{true, true, 0x12355, {0xAA}, 3, ""}));
    EXPECT_EQ(steps[3], (Step{true, true, 0x1010, {1, 2}, 4, ""}));
    EXPECT_EQ(steps[5], (Step{false, true, 0, {}, 6, ""}));
}

TEST(SRecReaderTest, RefusedLines)
{
    struct Case {
        const char* text;
        u32 offset;
        u32 line;
        const char* error;
    } cases[] = {
        {"S307000010000102E5\n", 0, 2, ""},                       // no end record
        {"S9030000FC\nS307000010000102E5\n", 0, 2, ""},           // data after the end
        {"S308000010000102E5\n", 0, 1, "Checksum Error"},         // count one too high
        {"S307000010000102E6\n", 0, 1, "Checksum Error"},         // checksum off by one
        {"X307000010000102E5\n", 0, 1, ""},                       // no S
        {"s307000010000102E5\n", 0, 1, ""},                       // lower-case s
        {"S1\n", 0, 1, ""},                                       // no digits
        {"SX07000010000102E5\n", 0, 1, ""},                       // type is no digit
        {"S30201FC\n", 0, 1, ""},                                 // too short for its address
        {"S705FFFFFF00FD\nS9030000FC\n", 0x100, 1, "Exceeds 32-bit address by offset setting"},
        {"S309FFFFFFFF01020304F0\n", 0, 1, ""},                   // runs past 2^32
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Last<SRecReader>(c.text, c.offset), (Step{false, false, 0, {}, c.line, c.error})) << c.text;
    }
}

TEST(SRecReaderTest, S4GivesTheOffsetAndCountsAreAccepted)
{
    const auto steps = ReadAll<SRecReader>("S4030000FC\nS5030001FB\nS804000000FB\n", 0x500);
    EXPECT_EQ(steps[0], (Step{true, true, 0x500, {}, 1, ""}));
    EXPECT_TRUE(steps[1].more);
    EXPECT_EQ(steps.back(), (Step{false, true, 0, {}, 4, ""}));
}

// The text holds the record of 01 02 at 0x1000 on line 1 and an end record
// on line 2.
template <class Reader>
void ExpectRecordThenEnd(const std::string& text)
{
    const auto steps = ReadAll<Reader>(text);
    EXPECT_EQ(steps[0], (Step{true, true, 0x1000, {1, 2}, 1, ""}));
    EXPECT_EQ(steps.back(), (Step{false, true, 0, {}, 3, ""}));
}

// Lines are judged as if read through a 1024-byte buffer: what lies past
// the 1023rd byte or after a zero byte is not part of the record.
TEST(HexReaderTest, LinesEndAtTheLineBufferAndAtAZeroByte)
{
    const std::string beyond = std::string(1100, ' ') + "X";
    const std::string zero(1, '\0');
    ExpectRecordThenEnd<IntelHexReader>(":021000000102EB" + beyond + "\n:00000001FF\n");
    ExpectRecordThenEnd<IntelHexReader>(":021000000102EB" + zero + "zz\n:00000001FF\n");
    ExpectRecordThenEnd<SRecReader>("S10510000102E7" + beyond + "\r\nS9030000FC\r\n");
    ExpectRecordThenEnd<SRecReader>("S10510000102E7" + zero + "S9\r\nS9030000FC\r\n");
    // A line that is blank up to its zero byte is passed over like an empty one.
    EXPECT_EQ(Last<IntelHexReader>(zero + ":00000001FF\n:00000001FF\n"), (Step{false, true, 0, {}, 3, ""}));
}

// Every digit pair of every byte value decodes, in either case, and any
// other character anywhere in the record refuses it.
TEST(HexReaderTest, EveryByteValueAndEveryNonDigit)
{
    std::string upper = ":";
    std::string lower;
    std::vector<u8> bytes;
    auto record = [](u32 address, const std::vector<u8>& data) {
        std::vector<u8> all = {static_cast<u8>(data.size()), static_cast<u8>(address >> 8), static_cast<u8>(address), 0};
        all.insert(all.end(), data.begin(), data.end());
        u8 sum = 0;
        for (u8 b : all) sum = static_cast<u8>(sum + b);
        all.push_back(static_cast<u8>(-sum));
        std::string line = ":";
        char digits[3];
        for (u8 b : all) {
            std::snprintf(digits, sizeof digits, "%02X", b);
            line += digits;
        }
        return line;
    };
    std::string text;
    for (u32 row = 0; row < 16; ++row) {
        std::vector<u8> data;
        for (u32 i = 0; i < 16; ++i) data.push_back(static_cast<u8>(row * 16 + i));
        std::string line = record(row * 16, data);
        if (row % 2 != 0)
            for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        text += line + "\n";
    }
    const auto steps = ReadAll<IntelHexReader>(text + ":00000001FF\n");
    ASSERT_EQ(steps.size(), 18u);
    for (u32 row = 0; row < 16; ++row) {
        ASSERT_EQ(steps[row].data.size(), 16u);
        for (u32 i = 0; i < 16; ++i) EXPECT_EQ(steps[row].data[i], row * 16 + i);
    }
    EXPECT_TRUE(steps.back().ok);

    const std::string good = record(0x1000, {0x01, 0x02});
    for (int c = 0; c < 256; ++c) {
        if (std::isxdigit(c) || c == '\r' || c == '\n' || c == 0) continue;
        for (size_t at = 1; at < good.size(); at += 5) {
            std::string bad = good;
            bad[at] = static_cast<char>(c);
            const Step s = ReadAll<IntelHexReader>(bad + "\n:00000001FF\n")[0];
            EXPECT_EQ(s, (Step{false, false, 0, {}, 1, ""})) << "character " << c << " at " << at;
        }
    }
}

}  // namespace
