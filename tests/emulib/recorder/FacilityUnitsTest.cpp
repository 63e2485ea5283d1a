/*
 * Tests the arithmetic that turns user settings into register values, then the order in which a
 * run start applies them. The first tests cover time and count conversion, CAN sample positions,
 * packed CAN words and argument ranges. The last fills a RunStartInputs, gets a list of steps from
 * PlanRunStart and checks both the values written and the positions of the steps. Nothing is sent
 * anywhere: the plan is plain data, so order is tested by comparing indices.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "recorder/CanMonitors.h"
#include "recorder/Performance.h"
#include "recorder/RunStartPlan.h"

using namespace recorder;

// Twelve counts make 100 units of time. One count is 8.33 and gives 8; a time of 4 is 0.48 counts
// and gives 0, while 5 is 0.6 and gives 1. Counts stop at 48 bits, so 0x1000000000000 converts
// like 0xFFFFFFFFFFFF.
TEST(PerformanceConversion, RoundsToNearestAndSaturates)
{
    struct Case {
        uint64_t counts, time;
    };
    // counts to time
    for (const Case& c : {Case{0, 0}, Case{12, 100}, Case{1, 8}, Case{0xFFFFFFFFFFFF, 0x855555555554D},
                          Case{0x1000000000000, 0x855555555554D}}) {
        EXPECT_EQ(CountsToTime(c.counts), c.time) << c.counts;
    }
    // time to counts: the largest accepted limit and the default both give all ones
    for (const Case& c : {Case{0, 0}, Case{12, 100}, Case{0, 4}, Case{1, 5}, Case{0xFFFFFFFFFFFF, 0x8555555555555},
                          Case{0xFFFFFFFFFFFF, ~uint64_t(0)}, Case{0xFFFFFFFFFFFF, 0x855555555554E}}) {
        // 0x8555555555555 would round to 2^48, one more than 48 bits hold, and is held at all
        // ones. The same limit applies to ~0, where multiplying by 12 first would not fit in 64
        // bits.
        EXPECT_EQ(TimeToCounts(c.time), c.counts) << std::hex << c.time;
    }
}

// The position is rate x point / 100, cut and then raised to at least 5. 240 x 3 / 100 = 7.2 gives
// 7; 480 x 1 / 100 = 4.8 is cut to 4 and raised to 5.
TEST(CanUnit, SamplePositionIsTruncatedAndAtLeastFive)
{
    struct Case {
        uint16_t rate;
        uint8_t point;
        uint32_t position;
    };
    for (const Case& c : {Case{120, 1, 5}, Case{120, 50, 60}, Case{960, 100, 960}, Case{240, 3, 7}, Case{480, 1, 5}}) {
        EXPECT_EQ(CanSamplePosition(c.rate, c.point), c.position) << c.rate << " " << int(c.point);
    }
}

TEST(CanUnit, IdentifierAndDataWords)
{
    KtwQynCanEvent standard{};
    standard.identifier = 0x1FFFFFFF;
    standard.flagR = 1;
    standard.flagS = 1;
    standard.identifierMask = 0x12345678;
    // The standard format keeps identifier bits 0-10, so 0x1FFFFFFF becomes 0x7FF, and flag R is
    // bit 31.
    EXPECT_EQ(CanIdentifierWord(standard), 0x800007FFu) << "flag S only in the extended format";
    // 0x678 is the low 11 bits of the mask. Bits 13-30, where an extended identifier has its upper
    // part, are all set for a standard one.
    EXPECT_EQ(CanIdentifierMaskWord(standard), 0x7FFFE678u);

    KtwQynCanEvent extended = standard;
    extended.extended = 1;
    extended.flagR = 0;
    extended.identifier = 0x12345678;
    // Bits 0-10, flag S, the format bit, then bits 11-28 from bit 13.
    EXPECT_EQ(CanIdentifierWord(extended), 0x48D15E78u);
    // The same number as the identifier word without 0x1800: flag S (bit 11) and the format bit
    // (bit 12) do not appear in the mask.
    EXPECT_EQ(CanIdentifierMaskWord(extended), 0x48D14678u);

    KtwQynCanEvent frame{};
    // 15 is the largest length the argument check accepts, and it goes into the word unchanged
    // although only eight data bytes follow.
    frame.dataLength = 15;
    for (uint8_t i = 0; i < 8; ++i) {
        frame.data[i] = uint8_t(0x11 * (i + 1));
        frame.dataMask[i] = 0xFF;
    }
    frame.data[8] = 0xEE;  // beyond byte 7: never reaches the emulator
    const uint64_t data = 0x8877665544332211;
    // The 64 data bits start at bit 6, above the length, and so spread over three words as 26 + 32
    // + 6 bits. Byte 0 is the lowest.
    EXPECT_EQ(CanDataWords(frame), (std::array<uint32_t, 3>{uint32_t(data << 6) | 15, uint32_t(data >> 26),
                                                           uint32_t(data >> 58)}));
    // The length bits stay 0 in the first mask word. The third is all ones, although only its low
    // six bits hold data.
    EXPECT_EQ(CanDataMaskWords(frame), (std::array<uint32_t, 3>{0xFFFFFFC0, 0xFFFFFFFF, 0xFFFFFFFF}));
}

TEST(CanUnit, ArgumentChecks)
{
    KtwQynCanMonitor monitor{};
    // The default monitor must pass while a sample point of 0 is refused below, so the type's own
    // default for that field can't be 0.
    EXPECT_TRUE(CanMonitorArgumentsValid(monitor));
    // The plus sign turns each lambda into a plain function pointer; without it the list would
    // hold different types and auto could not be deduced.
    for (auto change : {+[](KtwQynCanMonitor& m) { m.bitRate = 125; }, +[](KtwQynCanMonitor& m) { m.samplePoint = 0; },
                        +[](KtwQynCanMonitor& m) { m.samplePoint = 101; }, +[](KtwQynCanMonitor& m) { m.mode = 2; }}) {
        KtwQynCanMonitor bad{};
        change(bad);
        EXPECT_FALSE(CanMonitorArgumentsValid(bad));
    }
    monitor.samplePoint = 100;
    monitor.bitRate = 960;
    EXPECT_TRUE(CanMonitorArgumentsValid(monitor));

    KtwQynCanEvent event{};
    event.count = 1;
    EXPECT_TRUE(CanEventArgumentsValid(event));
    for (auto change : {+[](KtwQynCanEvent& e) { e.count = 0; }, +[](KtwQynCanEvent& e) { e.kind = 1; },
                        +[](KtwQynCanEvent& e) { e.extended = 2; }, +[](KtwQynCanEvent& e) { e.dataLength = 16; },
                        +[](KtwQynCanEvent& e) { e.flagR = 2; }, +[](KtwQynCanEvent& e) { e.flagS = 2; }}) {
        // Starts from the event that just passed, so the one changed field is the only reason for
        // the refusal.
        KtwQynCanEvent bad = event;
        change(bad);
        EXPECT_FALSE(CanEventArgumentsValid(bad));
    }
}

namespace {

// Keeps one entry per step, so an index here is also an index into steps. The configuration
// command is entered as 0, which lets IndexOf find it like an address.
std::vector<uint32_t> Addresses(const std::vector<RunStartStep>& steps)
{
    std::vector<uint32_t> out;
    for (const RunStartStep& s : steps) {
        out.push_back(s.kind == RunStartStep::SendConfiguration ? 0 : s.address);
    }
    return out;
}

// Gives the first position of the address, or the list's size when it does not occur, which lies
// behind every real position.
size_t IndexOf(const std::vector<uint32_t>& addresses, uint32_t address)
{
    return size_t(std::find(addresses.begin(), addresses.end(), address) - addresses.begin());
}

}  // namespace

TEST(RunStartPlan, PerformanceCanAndMonitorPointsInTheirOrder)
{
    RunStartInputs in;
    KtwQynPerfInfo levelWithBit1{};
    levelWithBit1.mode = 3;
    levelWithBit1.limit = 100;
    in.performance[1] = levelWithBit1;
    KtwQynCanMonitor monitor{};
    monitor.mode = 1;
    monitor.bitRate = 240;
    monitor.samplePoint = 50;
    in.canMonitors[0] = monitor;
    KtwQynCanEvent event{};
    event.count = 7;
    in.canEvents[0] = event;
    in.triggerInputSet = true;
    in.monitorPointsSet = true;
    in.monitorFactors = {1, 2, 3, 4, 5, 6};

    const std::vector<RunStartStep> steps = PlanRunStart(in);
    const std::vector<uint32_t> a = Addresses(steps);
    // Holds the last value written to each address. Modify steps are left out, because their set
    // bits are not the whole register value.
    std::map<uint32_t, uint32_t> regs;
    for (const RunStartStep& s : steps) {
        if (s.kind == RunStartStep::Write) {
            regs[s.address] = s.set;
        }
    }
    // count() is used for absent registers because operator[] would insert the address with the
    // value 0.
    EXPECT_EQ(regs.count(0x07001330), 0u) << "channel 0 is not set";
    // The limit of 100 is 12 counts by the conversion tested above, and the word after it is 0.
    EXPECT_EQ(regs[0x07001338], 12u);
    EXPECT_EQ(regs[0x0700133C], 0u);
    EXPECT_EQ(regs[0x07001600], 0x134u);
    // 240 x 50 / 100, the sample position.
    EXPECT_EQ(regs[0x07001608], 120u);
    EXPECT_EQ(regs[0x07001638], 7u);
    EXPECT_EQ(regs.count(0x07001700), 0u);
    // One factor per byte with the first lowest: 1 to 4 fill this word, and 5 and 6 start the
    // next.
    EXPECT_EQ(regs[0x07000604], 0x04030201u);
    EXPECT_EQ(regs[0x07000608], 0x0605u);

    // Performance, then CAN (the event's count, 8 and 1 last, the start after
    // bit 5), then the trigger pins and the monitor-point unit before the
    // configuration command.
    EXPECT_LT(IndexOf(a, 0x07001338), IndexOf(a, 0x07001600));
    EXPECT_LT(IndexOf(a, 0x07001664), IndexOf(a, 0x07001638));
    EXPECT_LT(IndexOf(a, 0x07001638), IndexOf(a, 0x07001634));
    EXPECT_LT(IndexOf(a, 0x07001634), IndexOf(a, 0x07001630));
    // The start shares address 0x07001600 with the earlier write of 0x134, so it has to be found
    // by its kind and set bit, not by address.
    const auto start = std::find_if(steps.begin(), steps.end(), [](const RunStartStep& s) {
        return s.address == 0x07001600 && s.kind == RunStartStep::Modify && s.set == 1;
    });
    ASSERT_NE(start, steps.end());
    const auto bit5 = std::find_if(steps.begin(), steps.end(), [](const RunStartStep& s) {
        return s.address == 0x07001000 && s.clear == 0x20;
    });
    // A missing bit 5 step would give end(), which is not before start, so this also checks that
    // the step exists.
    EXPECT_LT(bit5, start);
    EXPECT_LT(size_t(start - steps.begin()), IndexOf(a, 0x07001030));
    EXPECT_LT(IndexOf(a, 0x07000600), IndexOf(a, 0));
    const auto modes = std::find_if(steps.begin(), steps.end(), [](const RunStartStep& s) {
        return s.address == 0x0700132C;
    });
    EXPECT_EQ(modes->clear, 0x10u) << "mode bit 1 clears the channel's bit";
}
