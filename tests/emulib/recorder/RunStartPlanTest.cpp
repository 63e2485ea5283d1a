/*
 * Checks the steps planned for a run start without needing a device. The tests fill in the inputs
 * and plan the steps; where end values matter, they play the steps over a map of registers and
 * compare what is left. This keeps them independent of how many steps lead to a value. The last
 * test reads the step list itself, because order is its subject.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "recorder/RunStartPlan.h"

using namespace recorder;

namespace {

// Registers after a plan, from the given values (0 where not given); the
// configuration commands in order.
struct Applied {
    std::map<uint32_t, uint32_t> regs;
    std::vector<uint32_t> sent;
};

Applied Apply(const std::vector<RunStartStep>& steps, std::map<uint32_t, uint32_t> regs = {})
{
    Applied out{std::move(regs), {}};
    for (const RunStartStep& s : steps) {
        switch (s.kind) {
        case RunStartStep::Modify:
            // The set bits are applied after the clear, so a bit named in both ends up set. A
            // register not seen before starts from 0 and gains an entry, so a later count of 0
            // means that no step touched it.
            out.regs[s.address] = (out.regs[s.address] & ~s.clear) | s.set;
            break;
        case RunStartStep::Write:
            out.regs[s.address] = s.set;
            break;
        case RunStartStep::SendConfiguration:
            out.sent.push_back(s.set);
            break;
        case RunStartStep::ProgramPowerMonitor:
            break;
        }
    }
    return out;
}

RunStartInputs WithMode(uint32_t mode, uint32_t sources = 0)
{
    RunStartInputs in;
    in.configuration.mode = mode;
    in.samplingSources = sources;
    return in;
}

}  // namespace

TEST(RunStartPlan, ModesAndSamplingSources)
{
    struct Case {
        uint32_t mode;
        uint32_t sources;
        uint32_t sourceRegister;
        std::optional<uint32_t> modeValue;
        uint32_t startRegister;
    };
    // The sources go into both halves of their register: 0x17 becomes 0x00170017. Mode 0 expects 0
    // there although sources are given, and mode 4 has its own start register and no mode value.
    const Case cases[] = {
        {0, 0x17, 0, 1, 0x07001200},
        {1, 0x01, 0x00010001, 0, 0x07001200},
        {2, 0x17, 0x00170017, 1, 0x07001200},
        {3, 0x10, 0x00100010, 2, 0x07001200},
        {4, 0x02, 0x00020002, std::nullopt, 0x07001180},
    };
    for (const Case& c : cases) {
        Applied a = Apply(PlanRunStart(WithMode(c.mode, c.sources)));
        EXPECT_EQ(a.regs.at(0x07001120), c.sourceRegister) << c.mode;
        // A missing entry becomes nullopt, which tells mode 4, where nothing is written, from mode
        // 1, which writes 0.
        EXPECT_EQ(a.regs.count(0x07001208) != 0 ? std::optional(a.regs.at(0x07001208)) : std::nullopt, c.modeValue)
            << c.mode;
        // Indexing yields 0 for an absent register where at() would throw, so mode 4 passes with
        // the bit clear or the register untouched.
        EXPECT_EQ(a.regs[0x07001100] & 0x10000, c.mode == 4 ? 0u : 0x10000u) << c.mode;
        EXPECT_EQ(a.regs.at(c.startRegister) & 1, 1u) << c.mode;
        EXPECT_EQ(a.regs.at(0x07001170) & 1, 1u) << c.mode;
    }
}

TEST(RunStartPlan, NoSettingsStillProgramsTheFacility)
{
    const Applied a = Apply(PlanRunStart({}), {{0x07001000, 0x80000081}, {0x07000620, 0x00040004}});
    // Bits 2, 3 and 6 were set and cleared again, bit 7 cleared, bit 26 set;
    // bit 27 was pulsed; the other bits are kept.
    EXPECT_EQ(a.regs.at(0x07001000), 0x84000031u);
    // Equal to the seed: bits 2 and 18 survive, and no pulsed bit may stay set.
    EXPECT_EQ(a.regs.at(0x07000620), 0x00040004u);
    EXPECT_EQ(a.sent, std::vector<uint32_t>{1});
    EXPECT_EQ(a.regs.count(0x07001400), 0u);
    EXPECT_EQ(a.regs.at(0x07001304) & 1, 1u);
    EXPECT_EQ(a.regs.at(0x07001300) & 1, 1u);
}

TEST(RunStartPlan, RoutingKeepsTheOtherLanes)
{
    RunStartInputs in;
    in.actions[kBreakAction] = {1, kEitherType, uint64_t(1) << 11};
    in.actions[kTraceStopAction] = {1, kEitherType, uint64_t(1) << 3};
    // Lane 3 starts as 0x3E to show that old routing is replaced, not merged: trigger 3 gives 3 *
    // 2 + 1 = 0x07, and trigger 11 gives 11 * 2 + 1 = 0x17.
    const Applied a = Apply(PlanRunStart(in), {{0x07001408, 0x3E0000C1}});
    // Lane 2: trigger 11 in bits 1-5 and the enable; lane 3: trigger 3; lane 0 kept.
    EXPECT_EQ(a.regs.at(0x07001408), 0x07170000u | 0xC1u);
}

TEST(RunStartPlan, ConfigurationValueNamesMonitorPointsAndARoutedTrigger12)
{
    RunStartInputs in;
    in.monitorPointsSet = true;
    EXPECT_EQ(Apply(PlanRunStart(in)).sent, std::vector<uint32_t>{3});
    // Routing trigger 12 is not enough: the value stays 1 + 2 until the trigger is also enabled,
    // which adds 4.
    in.actions[6] = {1, kPulseType, uint64_t(1) << kTrigger12};
    EXPECT_EQ(Apply(PlanRunStart(in)).sent, std::vector<uint32_t>{3});
    in.trigger12Enabled = true;
    EXPECT_EQ(Apply(PlanRunStart(in)).sent, std::vector<uint32_t>{7});
}

TEST(RunStartPlan, ThePowerMonitorIsProgrammedAfterTheMonitorPulses)
{
    auto isPower = [](const RunStartStep& s) { return s.kind == RunStartStep::ProgramPowerMonitor; };
    const std::vector<RunStartStep> without = PlanRunStart({});
    EXPECT_EQ(std::count_if(without.begin(), without.end(), isPower), 0);
    RunStartInputs in;
    in.powerMonitorSet = true;
    const std::vector<RunStartStep> steps = PlanRunStart(in);
    const auto power = std::find_if(steps.begin(), steps.end(), isPower);
    // Has to end the test on failure, since the lines below dereference the iterator and its
    // neighbours.
    ASSERT_NE(power, steps.end());
    EXPECT_EQ(std::count_if(steps.begin(), steps.end(), isPower), 1);
    const RunStartStep before = *(power - 1);
    EXPECT_EQ(before.address, 0x07000620u);
    EXPECT_EQ(before.clear, 0x30000u);
    EXPECT_EQ((power + 1)->address, 0x07001030u) << "then the trigger inputs";
}
