/*
 * Pins down OptBuffer, which stores option data by type number and applies a size and count rule
 * for each type. Data goes in through Write, or directly through Words and Ranges as a loader
 * would do it, and comes out through the Read, GetOption and Compare families. The outcome of most
 * calls is a result code, and Write also leaves it in the shared last result that GetResult
 * returns. Several tests depend on the difference between a known type that is absent and a number
 * that names no type.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api/core/Result.h"
#include "image/OptBuffer.h"

namespace {

std::vector<u8> Bytes(const OptBuffer& o, u32 type)
{
    return o.GetOptionData(type);
}

TEST(OptBufferTest, AvailableTypesFollowTheSlotOrder)
{
    OptBuffer o;
    EXPECT_TRUE(o.GetAvailableType().empty());
    // Written in the order 608, 1, 32 but listed as 32, 1, 608, so the list follows neither the
    // order of writing nor the numbers.
    ASSERT_EQ(o.Write(608, std::vector<u8>{1}), 0u);
    ASSERT_EQ(o.Write(1, std::vector<u32>{7}), 0u);
    ASSERT_EQ(o.Write(32, 0x5u), 0u);
    EXPECT_EQ(o.GetAvailableType(), (std::vector<u32>{32, 1, 608}));
}

TEST(OptBufferTest, EveryTypeNumberHasItsSlot)
{
    // The numbers are part of the exported interface, in this order.
    const std::vector<u32> types = {32,   48,   64,   65,   1,    2,    16,   17,   80,   96,   112,  113,  130, 131,
                                    135,  1025, 1026, 1027, 1040, 146,  1057, 1058, 1059, 1072, 147,  1089, 1090, 1091,
                                    1104, 512,  513,  528,  529,  576,  577,  593,  544,  545,  560,  768,  771,  772,
                                    773,  769,  848,  849,  850,  851,  784,  800,  816,  1280, 1553, 1554, 608};
    OptBuffer o;
    const u8 data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (u32 type : types) {
        const OptBuffer::TypeInfo* info = OptBuffer::FindType(type);
        ASSERT_NE(info, nullptr) << type;
        // A word takes 4 bytes, a plain byte 1, and the remaining element kind, an address range,
        // 8 for its start and end. A count of 0 means the type takes a free number of elements, so
        // one is written. Type 16 needs two words, which gives 4 * 2 = 8 bytes, all that the data
        // array holds.
        u32 width = info->element == OptBuffer::Element::Word ? 4 : info->element == OptBuffer::Element::Byte ? 1 : 8;
        EXPECT_EQ(o.Write(type, width * (info->count == 0 ? 1 : info->count), data), 0u) << type;
    }
    EXPECT_EQ(o.GetAvailableType(), types);
    EXPECT_EQ(OptBuffer::FindType(0), nullptr);
}

TEST(OptBufferTest, WritesFollowTheSizeAndCountRules)
{
    struct Case {
        u32 type;
        u32 size;
        u32 result;
        u32 storedAfter;
    };
    // Every case starts from a type holding its valid "before" data, so a
    // refused write must leave that data in place.
    const u8 data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (Case c : {
             Case{16, 4, 0xE2000004, 8},   // two words required
             Case{16, 8, 0, 8},
             Case{16, 12, 0xE2000004, 8},
             Case{16, 0, 0, 0},            // removes
             Case{576, 2, 0xE2000004, 1},  // one byte required
             Case{576, 1, 0, 1},
             Case{1, 6, 0xE2000004, 4},    // whole words only
             Case{1, 12, 0, 12},
             Case{32, 8, 0xE2000004, 4},
             Case{80, 12, 0xE2000004, 8},  // whole ranges only
             Case{48, 3, 0, 3},
         }) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " size " << c.size);
        OptBuffer o;
        // The starting size must itself satisfy the type's rule: 8 bytes are two words for type 16
        // or one range for type 80, and type 576 takes a single byte.
        u32 before = c.type == 16 || c.type == 80 ? 8 : c.type == 576 ? 1 : 4;
        ASSERT_EQ(o.Write(c.type, before, data), 0u);
        EXPECT_EQ(o.Write(c.type, c.size, data), c.result);
        // The last result must match the returned code on success too, so a success replaces an
        // earlier error.
        EXPECT_EQ(GetResult(), c.result);
        EXPECT_EQ(o.GetOptionSize(c.type), c.storedAfter);
    }

    OptBuffer o;
    // A number without a slot gets its own code, distinct from the one for a wrong size.
    EXPECT_EQ(o.Write(2000, 4, data), 0xE3000102u);
    ASSERT_EQ(o.Write(32, 4, data), 0u);
    EXPECT_EQ(o.Write(32, 4, nullptr), 0u);  // null data removes
    EXPECT_EQ(o.GetOptionSize(32), 0u);
}

TEST(OptBufferTest, ReadsHandOutExactlyTheStoredBytes)
{
    OptBuffer o;
    ASSERT_EQ(o.Write(576, std::vector<u8>{0xA5}), 0u);
    u8 two[2] = {0, 0};
    u32 size = 2;
    EXPECT_EQ(o.Read(576, size, two), 0xE2000004u);
    // A refused read must leave the caller's buffer as it was.
    EXPECT_EQ(two[0], 0);
    size = 1;
    EXPECT_EQ(o.Read(576, size, two), 0u);
    EXPECT_EQ(two[0], 0xA5);

    // The size is passed by reference and updated: 99 goes in and 0 comes out. With nothing to
    // copy, the null buffer is accepted.
    size = 99;
    EXPECT_EQ(o.Read(48, size, nullptr), 0u);  // absent: size 0
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(o.Read(2000, size, nullptr), 0xE3000102u);

    // Data placed by a loader that breaks the count rule is not handed out.
    *o.Words(16) = {1, 2, 3};
    u32 words[3];
    size = 12;
    EXPECT_EQ(o.Read(16, size, words), 0xE2000004u);
    // These getters have no result code to return, so they keep the stored length of 12 bytes but
    // give zeros in place of 1, 2, 3.
    EXPECT_EQ(o.GetOptionData(16), std::vector<u8>(12, 0));
    EXPECT_EQ(o.GetOptionDataUIntArray(16), (std::vector<u32>{0, 0, 0}));
    // Direct access gives null when the type holds another kind of element, as 48 does here, or is
    // unknown, as 2000 is.
    EXPECT_EQ(o.Words(48), nullptr);
    EXPECT_EQ(o.Bytes(2000), nullptr);
}

TEST(OptBufferTest, RangeListsAreKeptSortedAndMerged)
{
    OptBuffer o;
    std::vector<Address> lock = {{0x2000, 0x2FFF}, {0x1000, 0x1FFF}, {0x4000, 0x4FFF}};
    ASSERT_EQ(o.Write(80, 24, lock.data()), 0u);
    // Three ranges of 8 bytes go in. 0x1000-0x1FFF and 0x2000-0x2FFF touch and become one, so two
    // ranges, 16 bytes, remain and the stored size differs from the written one.
    EXPECT_EQ(o.GetOptionSize(80), 16u);
    AddressRange r = o.GetOption(80, 2);
    ASSERT_EQ(r.GetCount(), 2u);
    EXPECT_EQ(r.GetList()[0].start, 0x1000u);
    EXPECT_EQ(r.GetList()[0].end, 0x2FFFu);
    EXPECT_EQ(r.GetList()[1].start, 0x4000u);

    // Writing either list rebuilds both.
    *o.Ranges(80) = {{0x10, 0x1F}, {0x0, 0x10}};
    // The second range lies inside the first and both end at 0xFFFFFFFF, where end + 1 wraps to 0,
    // so a merge that compares against end + 1 has to allow for it.
    std::vector<Address> otp = {{0xFFFFFF00, 0xFFFFFFFF}, {0xFFFFFFF0, 0xFFFFFFFF}};
    ASSERT_EQ(o.Write(96, 16, otp.data()), 0u);
    // The list for 80 was assigned directly, unsorted and overlapping at 0x10. Writing type 96
    // merged it to 0x0-0x1F, one range of 8 bytes.
    EXPECT_EQ(o.GetOptionSize(80), 8u);
    EXPECT_EQ(o.GetOptionSize(96), 8u);
    EXPECT_EQ(o.GetOption(96, 1).GetList()[0].start, 0xFFFFFF00u);

    // A count other than the stored one gives no ranges.
    EXPECT_TRUE(o.GetOption(80, 2).IsEmpty());
    EXPECT_EQ(GetResult(), 0xE2000004u);
    EXPECT_TRUE(o.GetOption(80, -1).IsEmpty());
    // At 8 bytes a range this count needs more than 32 bits as a byte size, so a truncated product
    // must not pass for the stored one.
    EXPECT_TRUE(o.GetOption(80, 0x7FFFFFFF).IsEmpty());
}

TEST(OptBufferTest, SizeQueriesLeaveTheLastResult)
{
    OptBuffer o;
    // A marker result with a message is set first, because these queries answer 0 or false for
    // unknown and absent types and must not replace an error that a caller still wants to read.
    SetResult(0xE3000002, "kept");
    EXPECT_EQ(o.GetOptionSize(2000), 0u);
    EXPECT_EQ(o.GetOptionSize(48), 0u);
    EXPECT_EQ(o.GetOptionDataFlag(32), 0u);
    EXPECT_FALSE(o.HasFlag(32, 0x400000));
    EXPECT_EQ(GetResult(), 0xE3000002u);
    EXPECT_EQ(GetResultInternalMessage(), "kept");
    // The last result outlives the OptBuffer, so the marker is cleared for whatever runs next.
    SetResult(0);
}

TEST(OptBufferTest, DefaultsFillOnlyAbsentKnownTypes)
{
    OptBuffer o;
    u8 buffer[4] = {1, 2, 3, 4};
    // The last two arguments switch the default on and give its fill byte, so an absent type fills
    // the whole buffer and counts as success.
    EXPECT_EQ(o.GetOption(48, 4, buffer, true, 0xFF), 0u);
    EXPECT_EQ(std::vector<u8>(buffer, buffer + 4), std::vector<u8>(4, 0xFF));

    u8 untouched[4] = {1, 2, 3, 4};
    // An unknown type is refused even with the default on, and the buffer stays unchanged.
    EXPECT_EQ(o.GetOption(2000, 4, untouched, true, 0xFF), 0xE3000102u);
    EXPECT_EQ(untouched[0], 1);
    // Without the default, an absent type has size 0, which does not match the 4 bytes asked for.
    EXPECT_EQ(o.GetOption(48, 4, untouched, false, 0xFF), 0xE2000004u);

    ASSERT_EQ(o.Write(48, std::vector<u8>{9, 8}), 0u);
    EXPECT_EQ(o.GetOption(48, 4, untouched, true, 0xFF), 0xE2000004u);  // present: plain read
    EXPECT_EQ(o.GetOption(48, 2, untouched, true, 0xFF), 0u);
    EXPECT_EQ(untouched[0], 9);
}

TEST(OptBufferTest, FlagsAndPartialReads)
{
    OptBuffer o;
    // 0x400001 has bits 22 and 0 set, so the flag 0x400000 is found and 0x2 is not.
    ASSERT_EQ(o.Write(32, 0x400001u), 0u);
    EXPECT_TRUE(o.HasFlag(32, 0x400000));
    EXPECT_FALSE(o.HasFlag(32, 0x2));
    EXPECT_EQ(o.GetOptionDataFlag(32), 0x400001u);

    ASSERT_EQ(o.Write(130, std::vector<u8>{1, 2, 3, 4, 5}), 0u);
    EXPECT_FALSE(o.HasFlag(130, 0xFFFFFFFF));  // not one word
    // Five bytes become two little-endian words, the second padded with zeros: 01 02 03 04 gives
    // 0x04030201 and 05 gives 0x05.
    EXPECT_EQ(o.GetOptionDataUIntArray(130), (std::vector<u32>{0x04030201, 0x05}));
    u8 part[3] = {};
    EXPECT_EQ(o.GetOptionPartial(130, 3, part), 0u);
    EXPECT_EQ(std::vector<u8>(part, part + 3), (std::vector<u8>{1, 2, 3}));
    // A partial read may ask for less than is stored but not more: 3 of 5 bytes works, 6 does not.
    EXPECT_EQ(o.GetOptionPartial(130, 6, part), 0xE2000004u);
    const u8 head[2] = {1, 2};
    const u8 wrong[2] = {1, 3};
    EXPECT_EQ(o.CompareOptionPartial(130, 2, head), 0u);
    EXPECT_EQ(o.CompareOptionPartial(130, 2, wrong), 0xE300010Bu);
    // The head array has two bytes, so a length beyond the stored five must be refused before any
    // comparison reads that far.
    EXPECT_EQ(o.CompareOptionPartial(130, 0xFFFFFFFF, head), 0xE300010Bu);
}

TEST(OptBufferTest, ComparingWithValuesAndOtherImages)
{
    OptBuffer a;
    OptBuffer b;
    ASSERT_EQ(a.Write(32, 0x5u), 0u);
    EXPECT_EQ(a.CompareOption(32, 0x5u), 0u);
    EXPECT_EQ(a.CompareOption(32, 0x4u), 0xE300010Bu);
    EXPECT_EQ(a.CompareOption(48, 0, nullptr), 0u);  // absent equals nothing
    // Comparing an unknown type with nothing fails, whereas an absent known type matches it.
    EXPECT_EQ(a.CompareOption(2000, 0, nullptr), 0xE300010Bu);

    EXPECT_FALSE(a.CompareProtectionFlag(b, 0x1));
    EXPECT_FALSE(b.CompareProtectionFlag(OptBuffer(), 0x1));  // both absent: not equal
    ASSERT_EQ(b.Write(32, 0x4u), 0u);
    // The words 0x5 and 0x4 differ in bit 0 alone. The answer is true when the flag names that bit
    // and false when it names bit 1.
    EXPECT_TRUE(a.CompareProtectionFlag(b, 0x1));
    EXPECT_FALSE(a.CompareProtectionFlag(b, 0x2));

    EXPECT_TRUE(a.CompareOption(b, 48));  // both absent
    EXPECT_FALSE(a.CompareOption(b, 32));
    // Neither image holds type 2000, but an unknown type does not count as equal the way an absent
    // known one does.
    EXPECT_FALSE(a.CompareOption(b, 2000));
    ASSERT_EQ(b.Write(32, 0x5u), 0u);
    EXPECT_TRUE(a.CompareOption(b, 32));
}

TEST(OptBufferTest, CheckAndCompareUsesTheDefaultRule)
{
    struct Case {
        std::vector<u8> a;
        std::vector<u8> b;
        u32 size;
        bool useDefault;
        u32 result;
    };
    // The size is the length that both sides are expected to have. A length that does not fit
    // gives 0xE3000103, while data of the right length with different bytes gives 0xE300010B.
    for (const Case& c : {
             Case{{}, {}, 0, false, 0},                   // size 0 always matches
             Case{{1}, {2, 3}, 0, false, 0},
             Case{{}, {0xFF, 0xFF}, 2, true, 0},          // absent reads as fill
             Case{{}, {0xFF, 0xFE}, 2, true, 0xE300010B},
             Case{{}, {0xFF, 0xFF}, 2, false, 0xE3000103},
             Case{{1, 2, 3}, {1, 2}, 2, true, 0xE3000103},  // stored size differs
             Case{{1, 2}, {1, 2}, 2, false, 0},
         }) {
        OptBuffer a;
        OptBuffer b;
        // Writing an empty vector stores nothing, so {} in the table stands for an absent type.
        a.Write(64, c.a);
        b.Write(64, c.b);
        EXPECT_EQ(a.CheckAndCompareOption(b, 64, c.size, c.useDefault, 0xFF), c.result)
            << c.a.size() << "/" << c.b.size() << " size " << c.size;
    }
}

TEST(OptBufferTest, CopiesAreIndependent)
{
    OptBuffer a;
    a.Write(64, std::vector<u8>{1, 2});
    OptBuffer b = a;
    // Removing the data from the source after the copy would show up in b if the two shared
    // storage.
    a.Write(64, std::vector<u8>{});
    EXPECT_EQ(Bytes(b, 64), (std::vector<u8>{1, 2}));
}

}  // namespace
