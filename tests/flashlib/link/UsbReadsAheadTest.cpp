/*
 * Checks the arithmetic that decides how many USB reads should be waiting for an answer. The first
 * test covers the stateless count: the packets of the answer, rounded up, plus one. The second
 * walks a fresh object per case through Expect, Took and Refused and reads Wanted after each step.
 * The object remembers the bytes still to come and the bound set by a refusal, so the order of the
 * steps decides the result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/UsbReadsAhead.h"

namespace {

TEST(UsbReadsWaitingTest, AReadForEachPacketOfTheAnswerAndOneMoreUpTo1025)
{
    // 65 bytes fill two packets of 64, so three reads. The largest u32 shows that rounding up must
    // not wrap: adding 63 in 32 bits would leave 62, and so one read.
    const struct {
        u32 bytes, packetSize;
        size_t reads;
    } cases[] = {{0, 64, 1},      {1, 64, 2},          {64, 64, 2},          {65, 64, 3},
                 {4100, 64, 66},  {512, 512, 2},       {65536, 64, 1025},    {65537, 64, 1025},
                 {0xFFFFFFFFu, 64, 1025}};
    for (const auto& c : cases) {
        EXPECT_EQ(UsbReadsAhead::ReadsWaitingFor(c.bytes, c.packetSize), c.reads) << c.bytes << " in " << c.packetSize;
    }
}

// A refused read leaves the link with those that wait until the next answer
// is expected; with none waiting it fails the exchange.
TEST(UsbReadsAheadTest, ARefusalHoldsTheReadsToThoseWaitingUntilTheNextAnswer)
{
    enum Op { EXPECT, TOOK, REFUSED };
    struct Step {
        Op op;
        u32 value;     // bytes, or the reads waiting at the refusal
        size_t wanted;  // afterwards, in 64-byte packets
        bool goesOn;    // what a refusal returns
    };
    // In the first case 4100 - 64 = 4036 bytes want 65 reads but are held to 8; after 64 * 60
    // more, 196 bytes are left, four packets, and 5 reads fall below the bound.
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"refused at the ninth read of 65 packets",
         {{EXPECT, 4100, 66, true}, {REFUSED, 8, 8, true}, {TOOK, 64, 8, true}, {TOOK, 64 * 60, 5, true}}},
        {"the next answer asks for all its reads",
         {{EXPECT, 4100, 66, true}, {REFUSED, 2, 2, true}, {EXPECT, 640, 11, true}, {EXPECT, 0, 1, true}}},
        {"a refusal with fewer waiting lowers the bound, the next answer lifts it",
         {{EXPECT, 4100, 66, true}, {REFUSED, 8, 8, true}, {REFUSED, 3, 3, true}, {EXPECT, 4100, 66, true}}},
        {"none waiting", {{EXPECT, 64, 2, true}, {REFUSED, 0, 2, false}}},
        {"the cap holds no more than the answer needs",
         {{EXPECT, 4100, 66, true}, {REFUSED, 8, 8, true}, {TOOK, 4100, 1, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UsbReadsAhead ahead;
        int n = 0;
        for (const Step& step : c.steps) {
            ++n;
            bool goesOn = true;
            if (step.op == EXPECT) ahead.Expect(step.value);
            if (step.op == TOOK) ahead.Took(step.value);
            if (step.op == REFUSED) goesOn = ahead.Refused(step.value);
            EXPECT_EQ(goesOn, step.goesOn) << "step " << n;
            EXPECT_EQ(ahead.Wanted(64), step.wanted) << "step " << n;
        }
    }
}

}  // namespace
