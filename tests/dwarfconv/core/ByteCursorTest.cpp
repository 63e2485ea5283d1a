/*
 * Checks a cursor over a fixed run of bytes: reads and writes in either byte order, skips in both
 * directions, and clones. The cases hold it to one rule, that an access or skip that doesn't fit
 * leaves both the position and the bytes as they were.
 */
#include "core/ByteCursor.h"

#include <gtest/gtest.h>

namespace dwc {
namespace {

TEST(ByteCursorTest, ReadsAndWritesInTheFilesByteOrder)
{
    for (bool big : {false, true}) {
        uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE};
        ByteCursor cursor(bytes, sizeof bytes, big);
        EXPECT_EQ(cursor.read8(), 0x12);
        EXPECT_EQ(cursor.read16(), big ? 0x3456 : 0x5634);
        EXPECT_EQ(cursor.read32(), big ? 0x789ABCDEu : 0xDEBC9A78u);
        EXPECT_EQ(cursor.remaining(), 0);
        // Back from 7 to 3, so the write covers bytes 3 to 6, exactly where read32 just read.
        ASSERT_TRUE(cursor.skip(-4));
        cursor.write32(0x01020304);
        EXPECT_EQ(bytes[3], big ? 0x01 : 0x04);
        EXPECT_EQ(bytes[6], big ? 0x04 : 0x01);
        // Reading up to the very end, with nothing remaining, doesn't count as an overrun.
        EXPECT_FALSE(cursor.overrun());
    }
}

TEST(ByteCursorTest, SkipMovesOnlyWithinTheBytes)
{
    uint8_t bytes[8] = {};
    struct Case {
        int from;
        int64_t by;
        // The last case, 2^33, has low 32 bits of zero: cut to 32 bits it would pass as a skip by
        // nothing.
        bool moves;
    } cases[] = {{0, -1, false}, {0, 9, false}, {0, 8, true}, {4, -4, true}, {4, 5, false}, {8, 0, true},
                 {0, int64_t(1) << 33, false}};
    for (const Case& c : cases) {
        ByteCursor cursor(bytes, sizeof bytes, false);
        cursor.skip(c.from);
        EXPECT_EQ(cursor.skip(c.by), c.moves) << c.from << " by " << c.by;
        EXPECT_EQ(cursor.position(), c.moves ? c.from + c.by : c.from);
    }
}

TEST(ByteCursorTest, AnAccessPastTheEndTouchesNothingAndIsMarked)
{
    uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    ByteCursor cursor(bytes, 5, false);  // the sixth byte is not the cursor's
    cursor.skip(2);
    EXPECT_EQ(cursor.read32(), 0u);
    EXPECT_TRUE(cursor.overrun());
    EXPECT_EQ(cursor.position(), 2);
    // Three bytes are left at position 2, so a partial write would show in bytes[2] and an
    // unchecked one in bytes[5].
    cursor.write32(0xFFFFFFFF);
    EXPECT_EQ(bytes[5], 6);
    EXPECT_EQ(bytes[2], 3);
    EXPECT_EQ(cursor.read16(), 0x0403);  // what fits is still read
}

TEST(ByteCursorTest, CloneCopiesTheBytesAndKeepsThePosition)
{
    uint8_t bytes[] = {0, 0, 0xAB, 0xCD};
    ByteCursor cursor(bytes, sizeof bytes, true);
    cursor.skip(2);
    std::vector<uint8_t> copy;
    ByteCursor clone = cursor.cloneInto(copy);
    EXPECT_EQ(clone.position(), 2);
    // The bytes before the position are copied too, so positions mean the same in both cursors.
    EXPECT_EQ(clone.length(), 4);
    EXPECT_TRUE(clone.swap());
    EXPECT_EQ(clone.read16(), 0xABCD);
    EXPECT_NE(clone.data(), cursor.data());
}

}  // namespace
}  // namespace dwc
