#include "core/Leb128.h"

#include <gtest/gtest.h>

namespace dwc {
namespace {

TEST(Leb128Test, EncodingsReadBackAndAreShortest)
{
    struct Case {
        int64_t value;
        bool isSigned;
        std::vector<uint8_t> bytes;
    };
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
        EXPECT_EQ(cursor.remaining(), 0);
    }
}

TEST(Leb128Test, BitsBeyond32AreDroppedAndACutNumberOverruns)
{
    // 2^35 + 5: the high bits must not fold into the low ones.
    std::vector<uint8_t> wide = {0x85, 0x80, 0x80, 0x80, 0x80, 0x01};
    ByteCursor cursor(wide.data(), int32_t(wide.size()), false);
    EXPECT_EQ(readUleb128(cursor), 5u);
    EXPECT_FALSE(cursor.overrun());

    std::vector<uint8_t> cut = {0x80, 0x80};
    ByteCursor short_(cut.data(), int32_t(cut.size()), false);
    readSleb128(short_);
    EXPECT_TRUE(short_.overrun());
}

}  // namespace
}  // namespace dwc
