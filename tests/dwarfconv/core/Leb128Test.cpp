/*
 * Checks reading and writing of LEB128 numbers, seven bits to a byte with the lowest first,
 * through a ByteCursor. Reading is tried on padded, oversized and cut input, writing on values
 * around the points where one more byte is needed. Encoded values are also read back, so the two
 * directions must agree.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/ByteCursor.h"
#include "core/Leb128.h"

namespace dwc {
namespace {

// A number of more than 32 bits is read over all its bytes and keeps its
// low 32 bits: the higher ones are lost, never folded into the low ones.
// Only a number that runs past the end is refused.
TEST(Leb128Test, ReadsEveryNumberOverItsBytesKeepingItsLow32Bits)
{
    struct Case {
        std::vector<uint8_t> bytes;
        bool isSigned;
        // Wide enough for both 0xffffffff unsigned and -1 signed, which would be the same 32 bits.
        int64_t value;
        bool refused;
        int32_t end;  // position after the read
    };
    // 89 cf 95 9a 12 holds the groups 09, 4f, 15, 1a and 12, shifted by 0, 7, 14, 21 and 28 bits:
    // 0x123456789, of which 0x23456789 stays. Signed numbers are cut the same way, so 2^31 reads
    // as INT32_MIN, and -0x987654321 leaves 0x789ABCDF, which is 2023406815. A refused number
    // gives 0 and leaves the position at 0.
    const Case cases[] = {
        {{0x80, 0x01}, false, 128, false, 2},
        {{0xff, 0xff, 0xff, 0xff, 0x0f}, false, 0xffffffff, false, 5},
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, false, 0, false, 6},  // padded zero
        {{0x80, 0x80, 0x80, 0x80, 0x10}, false, 0, false, 5},        // bit 32 alone
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, false, 0, false, 6},  // bit 35: never folded into bit 3
        {{0xff, 0xff, 0xff, 0xff, 0x7f}, false, 0xffffffff, false, 5},
        {{0x89, 0xcf, 0x95, 0x9a, 0x12}, false, 0x23456789, false, 5},  // 0x123456789
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, false, 0xffffffff, false, 10},
        {{0x80, 0x80}, false, 0, true, 0},                            // runs past the end
        {{0x7f}, true, -1, false, 1},
        {{0xc0, 0x00}, true, 64, false, 2},
        {{0x80, 0x80, 0x80, 0x80, 0x78}, true, INT32_MIN, false, 5},
        {{0xff, 0xff, 0xff, 0xff, 0x07}, true, INT32_MAX, false, 5},
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}, true, -1, false, 6},  // sign repeated
        {{0x80, 0x80, 0x80, 0x80, 0x08}, true, INT32_MIN, false, 5},  // 2^31
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, true, 0, false, 6},    // 2^35
        {{0xdf, 0xf9, 0xea, 0xc4, 0xe7, 0x7e}, true, 2023406815, false, 6},  // -0x987654321
    };
    for (const Case& c : cases) {
        // The cursor takes writable bytes, so the const case is copied first.
        std::vector<uint8_t> bytes = c.bytes;
        ByteCursor cursor(bytes.data(), int32_t(bytes.size()), false);
        // Each result is widened from its own type: the signed one keeps its sign, the unsigned
        // one stays positive.
        const int64_t value = c.isSigned ? int64_t(readSleb128(cursor)) : int64_t(readUleb128(cursor));
        EXPECT_EQ(cursor.overrun(), c.refused) << ::testing::PrintToString(c.bytes);
        EXPECT_EQ(value, c.value) << ::testing::PrintToString(c.bytes);
        EXPECT_EQ(cursor.position(), c.end) << ::testing::PrintToString(c.bytes);
    }
}

TEST(Leb128Test, EncodingsReadBackAndAreShortest)
{
    struct Case {
        int64_t value;
        bool isSigned;
        std::vector<uint8_t> bytes;
    };
    // Bit 6 of the last byte is the sign in the signed form. So 64 fits one byte unsigned (0x40),
    // but needs c0 00 signed, because 0x40 alone means -64. Likewise -65 needs a second byte.
    const Case cases[] = {
        {0, false, {0x00}},          {127, false, {0x7F}},        {128, false, {0x80, 0x01}},
        {64, false, {0x40}},         {0xFFFFFFFF, false, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
        {-2, true, {0x7E}},          {63, true, {0x3F}},          {64, true, {0xC0, 0x00}},
        {-64, true, {0x40}},         {-65, true, {0xBF, 0x7F}},   {INT32_MIN, true, {0x80, 0x80, 0x80, 0x80, 0x78}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        if (c.isSigned) appendSleb128(out, int32_t(c.value));
        else appendUleb128(out, uint32_t(c.value));
        EXPECT_EQ(out, c.bytes) << c.value;
        ByteCursor cursor(out.data(), int32_t(out.size()), false);
        const int64_t back = c.isSigned ? int64_t(readSleb128(cursor)) : int64_t(readUleb128(cursor));
        EXPECT_EQ(back, c.value);
        // The reader must use up exactly the bytes that were written.
        EXPECT_EQ(cursor.remaining(), 0);
    }
}

TEST(Leb128Test, ACutNumberOverrunsAndLeavesTheCursorInPlace)
{
    // Both bytes say that another follows, so the number has no last byte.
    std::vector<uint8_t> cut = {0x80, 0x80};
    ByteCursor short_(cut.data(), int32_t(cut.size()), false);
    readSleb128(short_);
    EXPECT_TRUE(short_.overrun());
    EXPECT_EQ(short_.position(), 0);
}

TEST(Leb128Test, WritesTheShortestForm)
{
    struct Case {
        int32_t value;
        std::vector<uint8_t> sleb;
    };
    const Case cases[] = {{-1, {0x7f}}, {64, {0xc0, 0x00}}, {-2, {0x7e}}, {63, {0x3f}}, {-64, {0x40}},
                          {-65, {0xbf, 0x7f}}, {INT32_MIN, {0x80, 0x80, 0x80, 0x80, 0x78}}};
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        appendSleb128(out, c.value);
        EXPECT_EQ(out, c.sleb) << c.value;
        ByteCursor back(out.data(), int32_t(out.size()), false);
        EXPECT_EQ(readSleb128(back), c.value);
    }
    std::vector<uint8_t> out;
    appendUleb128(out, 128);
    EXPECT_EQ(out, (std::vector<uint8_t>{0x80, 0x01}));
    // The computed size must match the two bytes just appended.
    EXPECT_EQ(ulebSize(128), 2);
}

}  // namespace
}  // namespace dwc
