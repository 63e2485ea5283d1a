/*
 * Checks the decisions behind the option words as plain functions of their arguments, with no
 * simulator or target involved. The tables cover the choice of reset mode, the verdict on a
 * user-boot code under its change record, and the choice of voltage-detection check. Rows that
 * differ in a single input show which bits or bytes decide the outcome.
 */
#include <gtest/gtest.h>

#include <array>

#include "memory/OptionWords.h"

namespace {

using Code = std::array<uint8_t, 16>;
using Record = std::array<uint8_t, 12>;

TEST(OptionWordsTest, ResetModeFollowsBankModeAndStartupBit)
{
    struct Case {
        uint32_t bankMode, startup, resetMode;
    };
    // Only bit 0 of the start-up value counts: 0xFFFE has every other bit set and still gives 13,
    // the result for a clear bit in bank mode 0.
    for (const Case c : {Case{1, 0x0001, 16}, Case{1, 0x0100, 19}, Case{0, 0x0101, 12}, Case{0, 0xFFFE, 13}}) {
        SCOPED_TRACE(c.startup);
        EXPECT_EQ(ResetModeOfOptions(c.bankMode, c.startup), c.resetMode);
    }
}

// The target holds the code words as they arrive, each most significant byte
// first; the host's code has every 4-byte group the other way round.
Code Arrived(const Code& host)
{
    Code t{};
    for (uint32_t i = 0; i < 16; ++i) {
        // i & ~3 is the start of the group and 3 - (i & 3) the mirrored place in it, so byte 5
        // goes to 4 + 3 - 1 = 6. Doing this twice restores the original order.
        t[(i & ~3u) + 3 - (i & 3)] = host[i];
    }
    return t;
}

TEST(OptionWordsTest, UserBootCodeComparedWordReversedAndGuardedByTheChangeRecord)
{
    const Code target = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                         0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
    const Code same = target;
    Code otherB = target;
    otherB[15] = 0x00;
    // The first eight bytes name a code A and the last byte permits a change. A differing code is
    // refused only when the named code A matches and the last byte is 0; in the refused case
    // differs stays false, so callers must look at the result as well.
    const Record guardA = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0, 0, 0, 0};
    Record permitting = guardA;
    permitting[11] = 1;
    Record otherA = guardA;
    otherA[0] = 0xEE;
    struct Case {
        const char* name;
        Code code;
        Record record;
        bool differs;
        uint32_t result;
    };
    const Case cases[] = {
        {"equal code", same, guardA, false, 0},
        {"change forbidden by the record", otherB, guardA, false, kErrUbcodeChange},
        {"record permits the change", otherB, permitting, true, 0},
        {"record names another code A", otherB, otherA, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UbcodeVerdict v = JudgeUbcode(Arrived(target), c.code, c.record);
        EXPECT_EQ(v.differs, c.differs);
        EXPECT_EQ(v.result, c.result);
    }
    // Bytes compared in arrival order would see a difference in equal codes.
    EXPECT_TRUE(JudgeUbcode(target, same, permitting).differs);
}

}  // namespace

namespace {

TEST(OptionWordsTest, VoltageDetectionJudgedOnlyWhenTheMaskedByteLeavesTheValue)
{
    struct Case {
        uint8_t requested;
        uint32_t rule;
        LvdCheck check;
    };
    // The MCU wants bit 2 set under the mask 0x06.
    for (const Case c : {Case{0x04, 1, LvdCheck::kNone}, Case{0xFD, 2, LvdCheck::kNone}, Case{0x02, 1, LvdCheck::kByVoltage},
                         Case{0x00, 2, LvdCheck::kAlways}, Case{0x00, 0, LvdCheck::kNone}}) {
        SCOPED_TRACE(testing::Message() << int(c.requested) << " rule " << c.rule);
        EXPECT_EQ(Ofs1LvdCheck(c.requested, 0x04, 0x06, c.rule), c.check);
    }
}

}  // namespace
