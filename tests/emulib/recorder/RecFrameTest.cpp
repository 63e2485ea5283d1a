/*
 * Tests the decoder that gathers 32-bit words into frames, one Feed call per word. Feed returns
 * true when a frame is complete, false when more words are needed, and throws a distinct exception
 * for each kind of bad sequence. FeedAll turns all of these into one Outcome, so a table can list
 * words and results side by side. The decoder keeps its state between words and needs a Reset
 * before the first one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "recorder/RecFrame.h"
#include "recorder/RecordErrors.h"

using namespace recorder;

namespace {

enum class Outcome { Complete, Incomplete, StartTwice, NoStart, Sequence, Size };

// Feeds the words and reports what the last one gave.
Outcome FeedAll(KtwQynRecFrame& d, const std::vector<uint32_t>& words)
{
    // An exception doesn't stop the loop: the next word is still fed, and only the last outcome is
    // reported.
    Outcome last = Outcome::Incomplete;
    for (const uint32_t w : words) {
        try {
            last = d.Feed(w) ? Outcome::Complete : Outcome::Incomplete;
        } catch (const fpga_start_bit_twice_err&) {
            last = Outcome::StartTwice;
        } catch (const none_fpga_start_bit_err&) {
            last = Outcome::NoStart;
        } catch (const illegal_fpga_data_sequence_err&) {
            last = Outcome::Sequence;
        } catch (const illegal_fpga_size_err&) {
            last = Outcome::Size;
        }
    }
    return last;
}

}  // namespace

TEST(RecFrame, WordsAndWhatTheyGive)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        Outcome outcome;
        uint32_t type;
        uint32_t size;
    };
    // Bit 0 is the start bit, bits 1-3 the size code and bits 4-7 the type, so 0x25 starts a
    // type-2 frame of size code 2. The fill word 0xFFFFFFFF is neither counted nor taken as a
    // start. After an error the type reads 16, which four bits can't hold, and the size 0.
    const Case cases[] = {
        {"high clock word, then a second start bit", {0x121, 0x21}, Outcome::StartTwice, 16, 0},
        {"high clock word, then its middle clock word", {0x121, 0x20}, Outcome::Incomplete, 2, 2},
        {"a lone size word of size code 1", {0x23}, Outcome::Complete, 2, 1},
        {"size code 2 with a fill word before its data", {0x25, 0xFFFFFFFF, 0x10000}, Outcome::Complete, 2, 2},
        {"a type-3 word inside a type-2 frame", {0x121, 0x32}, Outcome::Sequence, 16, 0},
        {"size code 6", {0x2D}, Outcome::Size, 16, 0},
        {"size code 0 could never end", {0x221}, Outcome::Size, 16, 0},
        {"a first word without start bit", {0x20}, Outcome::NoStart, 16, 0},
        {"a start bit where data is expected", {0x25, 0x23}, Outcome::StartTwice, 16, 0},
        {"a type-0 frame cuts a type-2 frame short", {0x29, 0x10, 0x03}, Outcome::Complete, 0, 1},
        {"all three clock words and five words of data", {0x123121, 0x456020, 0x12347828, 2, 4, 6, 8},
         Outcome::Complete, 2, 7},
    };
    for (const Case& c : cases) {
        KtwQynRecFrame d;
        d.Reset();
        EXPECT_EQ(FeedAll(d, c.words), c.outcome) << c.name;
        EXPECT_EQ(d.type, c.type) << c.name;
        EXPECT_EQ(d.SizeInWords(), c.size) << c.name;
    }
}

TEST(RecFrame, ClockPartsAndPayload)
{
    KtwQynRecFrame d;
    d.Reset();
    ASSERT_EQ(FeedAll(d, {0x123121, 0x456020, 0xBEEF7828, 2, 4, 6, 8}), Outcome::Complete);
    // The three parts join without a gap: the low part has 8 bits, the middle starts at bit 8 and
    // the high at bit 28.
    EXPECT_EQ(d.clk_hi, uint64_t(0x123) << 28);
    EXPECT_EQ(d.clk_mid, uint64_t(0x456) << 8);
    EXPECT_EQ(d.clk_low, 0x78u);
    EXPECT_TRUE(d.hasHigh && d.hasMiddle);
    // Payload word 0 is the word carrying the size code, not the first one fed; the two clock
    // words before it are skipped.
    EXPECT_EQ(d.PayloadWord(0), 0xBEEF7828u);
    EXPECT_EQ(d.PayloadWord(4), 8u);
    EXPECT_FALSE(d.sfifo_ovf);
}

TEST(RecFrame, OverflowMarkOnlyOutsideTypeZero)
{
    // Both words have size code 7 and complete a one-word frame; only the type differs, 0 against
    // 2.
    for (const auto& [word, mark] : {std::pair{0x0Fu, false}, std::pair{0x2Fu, true}}) {
        KtwQynRecFrame d;
        d.Reset();
        ASSERT_EQ(FeedAll(d, {word}), Outcome::Complete);
        EXPECT_EQ(d.SizeInWords(), 1u);
        EXPECT_EQ(d.sfifo_ovf, mark) << std::hex << word;
    }
}

TEST(RecFrame, AnErrorResetsSoTheNextWordStartsAFrame)
{
    KtwQynRecFrame d;
    d.Reset();
    EXPECT_EQ(FeedAll(d, {0x121, 0x32}), Outcome::Sequence);
    // No Reset comes between the two calls. Were the failed type-2 frame still open, this start
    // bit would give StartTwice.
    EXPECT_EQ(FeedAll(d, {0x23}), Outcome::Complete);
    EXPECT_EQ(d.type, 2u);
}
