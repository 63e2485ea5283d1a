/*
 * Feeds hand-made pointer values and entry words to Cls2LastCycle and Cls2Record. The first gives
 * the number of the last cycle, which bounds the cycles that can be asked for; the second turns
 * the entry of one cycle into the same record layout that the packet decoder fills. Entries have
 * two or four words, and both functions have to be told the same size.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "firstgen/trace/TrcCls2.h"

// A class-2 MCU's small trace buffer: the last cycle from the buffer
// pointer, and each entry's record.
namespace {

using fgtrc::Cls2LastCycle;
using fgtrc::Cls2Record;

// kFour is entry-size code 1; codes 2 and 3 at the same bits also mean four words.
constexpr uint32_t kNone = 0xFFFFFFFF, kFour = 1u << 26;

TEST(Cls2LastCycle, FromThePointerTheWrapAndTheEntrySize)
{
    // Unwrapped, the last cycle is the pointer's distance from 0x85000 divided by the entry bytes,
    // minus one: 0x200 / 8 - 1 = 63. Wrapped, the pointer no longer matters and the capacity
    // decides. In the small buffer 0x180 / 8 - 1 = 47 is capped to 31.
    const struct {
        const char* name;
        fgtrc::Cls2CountInput in;
        uint32_t want;
    } cases[] = {
        {"empty buffer", {64, 0, false, 0x85000, false}, kNone},
        {"one two-word entry", {64, 0, false, 0x85008, false}, 0},
        {"full two-word buffer", {64, 0, false, 0x85200, false}, 63},
        {"one four-word entry", {64, kFour, false, 0x85010, false}, 0},
        {"entry-size code 2 also counts four words", {64, 2u << 26, false, 0x85020, false}, 1},
        {"wrapped two-word", {64, 0, true, 0x85010, false}, 63},
        {"wrapped four-word halves the cycles", {64, 3u << 26, true, 0x85010, false}, 31},
        {"no class-2 trace unit", {0, 0, false, 0x85010, false}, kNone},
        {"wrapped without trace unit", {0, 0, true, 0x85010, false}, kNone},
        {"small buffer at its end", {32, 0, false, 0x85100, true}, 31},
        {"small buffer pointer past its cycles is capped", {32, 0, false, 0x85180, true}, 31},
        {"other buffers are not capped", {64, 0, false, 0x85400, false}, 127},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cls2LastCycle(c.in), c.want) << c.name;
    }
}

struct Want {
    uint8_t type;
    std::array<uint32_t, 8> word;
};

void ExpectRecord(const QMXORV_RD_DATA& rd, const Want& want, const char* name)
{
    EXPECT_EQ(rd.type, want.type) << name;
    for (size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(rd.word[k], want.word[k]) << name << " word " << k;
    }
}

constexpr fgtrc::Cls2Events kEvents{0x1000, 0x2000};

TEST(Cls2Record, TwoWordEntriesByKind)
{
    // The low three bits select the kind, but 4 and 2 mean a branch just when no other bit is set;
    // 0x0C is therefore a word read. Bits 4 and 5 select the event, whose address goes to word 4:
    // 0x23 is a byte write at event 2, address 0x2000.
    const struct {
        const char* name;
        uint32_t v0, v1;
        Want want;
    } cases[] = {
        {"branch source", 4, 0xFFFF0010, {7, {3, 0xFFFF0010, 0, 1, 0, 0, 0, 0}}},
        {"branch destination", 2, 0xFFFF0100, {8, {4, 0xFFFF0100, 0, 1, 0, 0, 0, 0}}},
        {"byte read at event 1", 0x12, 0xAB, {9, {6, 0, 1, 2, 0x1000, 0xAB, 0, 1}}},
        {"byte write at event 2", 0x23, 0xCD, {12, {6, 1, 1, 3, 0x2000, 0xCD, 0, 1}}},
        {"word read, selector 3 names event 1", 0x34, 0x1234, {10, {6, 0, 2, 2, 0x1000, 0x1234, 0, 1}}},
        {"long write without event", 0x07, 0x89ABCDEF, {14, {6, 1, 4, 0, 0, 0x89ABCDEF, 0, 1}}},
        {"kind 4 with other bits is a word read", 0x0C, 7, {10, {6, 0, 2, 0, 0, 7, 0, 1}}},
        {"kind 1 holds no cycle", 0x01, 5, {0, {8, 1, 0, 0, 0, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        const uint32_t copy[2] = {c.v0, c.v1};
        ExpectRecord(Cls2Record(copy, 2, 0, false, 0, kEvents), c.want, c.name);
    }
}

TEST(Cls2Record, FourWordEntriesCarryTheirStampOnlyWhenBothFlagsAreSet)
{
    // Three entries of four words. The third word holds the flags 6, 2 and 4, so both flag bits
    // are set just in the first, and its fourth word 0x55 becomes the stamp.
    const std::vector<uint32_t> copy = {4, 0x10, 6, 0x55, 0x12, 0xEE, 2, 0x66, 0x06, 0x77, 4, 0x88};
    ExpectRecord(Cls2Record(copy.data(), copy.size(), 0, true, 0, kEvents), {7, {3, 0x10, 0x55, 1, 0, 0, 0, 0}},
                 "stamped branch");
    ExpectRecord(Cls2Record(copy.data(), copy.size(), 1, true, 0, kEvents),
                 {9, {6, 0, 1, 2, 0x1000, 0xEE, 0, 1}}, "flag bit 1 only: no stamp");
    ExpectRecord(Cls2Record(copy.data(), copy.size(), 2, true, 0, kEvents), {11, {6, 0, 4, 0, 0, 0x77, 0, 1}},
                 "flag bit 2 only: no stamp");
}

TEST(Cls2Record, AnEntryOutsideTheCopyIsEmptyAndTwoWordEntriesFollowEachOther)
{
    const uint32_t copy[4] = {4, 0x10, 2, 0x20};
    ExpectRecord(Cls2Record(copy, 4, 1, false, 0, kEvents), {8, {4, 0x20, 0, 1, 0, 0, 0, 0}}, "second entry");
    ExpectRecord(Cls2Record(copy, 4, 2, false, 0, kEvents), {0, {8, 1, 0, 0, 0, 0, 0, 0}}, "beyond the copy");
    // In 32 bits, twice 0xFFFFFFFF plus the two words of an entry wraps to 0, so a bound checked
    // on that sum would let this cycle through.
    ExpectRecord(Cls2Record(copy, 4, 0xFFFFFFFF, false, 0, kEvents), {0, {8, 1, 0, 0, 0, 0, 0, 0}},
                 "last possible cycle");
}

}  // namespace
