/*
 * Drives the exported calls as a debugger host would and checks both the codes they return and the
 * registers they leave in the simulated facility. A test first gets the configuration accepted,
 * then sets inputs, outputs, channels or monitors, and starts the target. Some settings reach
 * their registers at once, others only at the run start, so tests read registers on both sides of
 * QMXMCUCmd_GO. Inputs and events act as numbered triggers, named by bits in 64-bit masks, and an
 * action that uses a trigger links it, which blocks clearing the source until the link goes.
 */
#include <gtest/gtest.h>

#include "emulib/recorder/ktw_exports/FacilityFixture.h"
#include "recorder/Configuration.h"
#include "recorder/FacilityRegs.h"
#include "recorder/Triggers.h"

// The external trigger pins, the performance channels and the CAN monitors
// through the library with the recorder, against the facility's registers.
namespace {

constexpr uint32_t kControl = 0x07001000;
// Four bits per pin: the low byte belongs to the two outputs, bits 8 to 11 to input 0 and bits 12
// to 15 to input 1.
constexpr uint32_t kPinFunctions = 0x0700101C;
constexpr uint32_t kTriggerPins = 0x07001030;
// One nibble per input, input 0 lowest, holding the kind passed to KTWQYN_SetExTriggerIn.
constexpr uint32_t kInputKinds = 0x07001034;
// Bit 0 is the inverted idle level, bit 1 is set for a pulse output, and the upper half holds the
// width. Output 1 has the same layout four bytes higher.
constexpr uint32_t kOutput0 = 0x07001038;

class Pins : public FacilitySession {
protected:
    // The switch must be on before the configuration is set, and the configuration must be
    // accepted before a pin or monitor can be. A failed ASSERT here leaves only this helper, so
    // the test body still runs on and may report follow-up failures.
    void SwitchOnWith(KtwQynConfiguration configuration)
    {
        ASSERT_EQ(QMXVeskaCmd_EXTPWR2(2, 33), 0u);
        ASSERT_EQ(KTWQYN_SetQynSwitch(1), 0u);
        ASSERT_EQ(KTWQYN_SetQynConfiguration(&configuration), 0u) << std::hex << Code();
    }
    // The export itself only answers 1; the reason comes from KTW_GetErrInfo. Pass the call
    // directly as the argument, so that no other export runs between the failure and the reading
    // of its code.
    void Refused(uint32_t result, uint32_t code)
    {
        EXPECT_EQ(result, 1u);
        EXPECT_EQ(Code(), code);
    }
    void TearDown() override
    {
        // The capabilities are shared by the whole process and a CAN test widens them, so they are
        // put back after each test or later ones would see CAN pins accepted.
        recorder::Facility().capabilities = recorder::kCapabilities;
        // On Windows the fixture declares no TearDown of its own, and this name then resolves to
        // the one of ::testing::Test.
        FacilitySession::TearDown();
    }
};

// Fills only the last two members. In pinsC, 0x200 gives input 0, 0x400 gives input 1 and 0x180
// covers both outputs, so 0x600 means both inputs and 0x780 all four pins.
KtwQynConfiguration WithPinsC(uint32_t pinsC, uint32_t functions = 0)
{
    return KtwQynConfiguration{0, 0, 0, 0, 0, pinsC, functions};
}

// Mode stays 0, a measurement from a start trigger to an end trigger. Tests change the mode or the
// limit afterwards for the other cases.
KtwQynPerfInfo StartEnd(uint64_t start, uint64_t end)
{
    KtwQynPerfInfo info{};
    info.startTriggers = start;
    info.endTriggers = end;
    info.limit = 1000;
    return info;
}

}  // namespace

TEST_F(Pins, TriggerInputsWriteTheirPinsAtOnceAndRefuseWhatTheConfigurationLacks)
{
    // 0x580 is 0x400 plus 0x180: input 1 and the outputs, without input 0. Input 0 therefore fails
    // for its missing pin, while input 2 and kind 5 fail as bad arguments.
    SwitchOnWith(WithPinsC(0x580));
    Refused(KTWQYN_SetExTriggerIn(0, 1), 0x40501);
    Refused(KTWQYN_SetExTriggerIn(2, 1), 0x100);
    Refused(KTWQYN_SetExTriggerIn(1, 5), 0x100);
    uint8_t kind = 9;
    Refused(KTWQYN_GetExTriggerIn(1, &kind), 0x40502);
    Refused(KTWQYN_ClrExTriggerIn(1), 0x40502);

    // The seeded bits show what the call preserves: 0xC in input 0's nibble stays beside kind 3,
    // giving 0x3C, and the outputs' 0x21 stays below input 1's function, giving 0x1021. Bit 7 of
    // the control register has to be cleared by the call.
    facility.SetReg(0x07001034, 0x0000000C);
    facility.SetReg(kPinFunctions, 0x00000021);
    facility.SetReg(kControl, 0x80);
    ASSERT_EQ(KTWQYN_SetExTriggerIn(1, 3), 0u);
    EXPECT_EQ(facility.Reg(0x07001034), 0x3Cu);
    EXPECT_EQ(facility.Reg(kPinFunctions), 0x1021u);
    EXPECT_EQ(facility.Reg(kControl), 0u);
    ASSERT_EQ(KTWQYN_GetExTriggerIn(1, &kind), 0u);
    EXPECT_EQ(kind, 3u);

    // The input is routed at the run start, and nothing changes while the target runs.
    ASSERT_EQ(QMXMCUCmd_GO(1, 0), 0u);
    EXPECT_EQ(facility.Reg(kTriggerPins) & 1, 1u);
    Refused(KTWQYN_SetExTriggerIn(1, 0), 0x40000);
    Refused(KTWQYN_ClrExTriggerIn(1), 0x40000);
    Refused(KTWQYN_SetExTriggerOutLevel(0, 0), 0x40000);
    EXPECT_EQ(KTWQYN_GetExTriggerIn(1, &kind), 0u) << "the Get exports still answer";
    ASSERT_EQ(QMXMCUCmd_STOP(), 0u);

    ASSERT_EQ(KTWQYN_ClrExTriggerIn(1), 0u);
    EXPECT_EQ(facility.Reg(0x07001034), 0x0Cu);
    EXPECT_EQ(facility.Reg(kPinFunctions), 0x0021u);
    // The routing is written at a run start, so a second run is needed to see that the cleared
    // input is no longer routed.
    ASSERT_EQ(QMXMCUCmd_GO(1, 0), 0u);
    EXPECT_EQ(facility.Reg(kTriggerPins) & 1, 0u);
}

// Setting an input writes its kind and its pin function over the whole
// register: only the other input's nibble stays, and in the pin functions
// the outputs' byte. Clearing it clears only its nibbles.
TEST_F(Pins, ATriggerInputRewritesItsRegistersAroundTheOtherInput)
{
    SwitchOnWith(WithPinsC(0x600));
    struct Case {
        uint8_t input, kind;
        uint32_t kinds, pins, kindsCleared, pinsCleared;
    };
    // Starting from all ones, input 0 with kind 2 gives 0xF2: its own nibble is written, input 1's
    // is kept and everything above is zeroed. Its pin function 1 lands in bits 8 to 11, giving
    // 0xF1FF, and clearing turns that nibble to 0, giving 0xF0FF.
    const Case cases[] = {
        {0, 2, 0xF2, 0xF1FF, 0xF0, 0xF0FF},
        {1, 4, 0x4F, 0x1FFF, 0x0F, 0x0FFF},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(recorder::KtwQyn_WriteReg(kInputKinds, 0xFFFFFFFF), 0u);
        ASSERT_EQ(recorder::KtwQyn_WriteReg(kPinFunctions, 0xFFFFFFFF), 0u);
        ASSERT_EQ(KTWQYN_SetExTriggerIn(c.input, c.kind), 0u) << int(c.input);
        EXPECT_EQ(recorder::KtwQyn_RegValue(kInputKinds), c.kinds) << int(c.input);
        EXPECT_EQ(recorder::KtwQyn_RegValue(kPinFunctions), c.pins) << int(c.input);
        ASSERT_EQ(KTWQYN_ClrExTriggerIn(c.input), 0u) << int(c.input);
        EXPECT_EQ(recorder::KtwQyn_RegValue(kInputKinds), c.kindsCleared) << int(c.input);
        EXPECT_EQ(recorder::KtwQyn_RegValue(kPinFunctions), c.pinsCleared) << int(c.input);
    }
}

// The power monitor set again to start on another trigger links that one
// and leaves the first linked, as the break event does, until sampling is
// set to start without a trigger.
TEST_F(Pins, ThePowerMonitorSetAgainKeepsItsFirstTriggerLinked)
{
    SwitchOnWith(WithPinsC(0x600, 0x8000));
    ASSERT_EQ(KTWQYN_SetExTriggerIn(0, 0), 0u);
    ASSERT_EQ(KTWQYN_SetExTriggerIn(1, 1), 0u);
    // Mask 0x4 is trigger 2, which input 0 raises, and 0x8 is trigger 3, which input 1 raises.
    const KtwQynPowerMonitor onInput0{0, 1, 0x4, 0, 0, 0xFFFF};
    const KtwQynPowerMonitor onInput1{0, 1, 0x8, 0, 0, 0xFFFF};
    ASSERT_EQ(KTWQYN_SetPowerMonitor(&onInput0), 0u);
    ASSERT_EQ(KTWQYN_SetPowerMonitor(&onInput1), 0u);
    Refused(KTWQYN_ClrExTriggerIn(0), 0x4050A);
    Refused(KTWQYN_ClrExTriggerIn(1), 0x4050A);
    // The all-zero setting starts sampling without a trigger, which drops both links at once, so
    // both inputs can be cleared afterwards.
    const KtwQynPowerMonitor plain{};
    ASSERT_EQ(KTWQYN_SetPowerMonitor(&plain), 0u);
    ASSERT_EQ(KTWQYN_ClrExTriggerIn(0), 0u);
    ASSERT_EQ(KTWQYN_ClrExTriggerIn(1), 0u);
}

TEST_F(Pins, AnOutputNeedsItsIdleLevelAndReachesTheRoutingAtTheRunStart)
{
    SwitchOnWith(WithPinsC(0x180, 0x1000));
    ASSERT_EQ(KTWQYN_SetMonitorEventFactor(1, 5, 0), 0u);  // trigger 14, pulse type
    KtwQynTriggerOut pulse{1, 3, uint64_t(1) << 14, 0xABCDEF01};
    Refused(KTWQYN_SetExTriggerOut(0, &pulse), 0x40534);
    uint8_t level = 7;
    Refused(KTWQYN_GetExTriggerOutLevel(0, &level), 0x40502);

    // Bit 1 is set beforehand to prove that setting the idle level of output 0 leaves it alone.
    facility.SetReg(kTriggerPins, 0x2);
    ASSERT_EQ(KTWQYN_SetExTriggerOutLevel(0, 0), 0u);
    EXPECT_EQ(facility.Reg(kOutput0) & 1, 1u) << "level 0 is the inverted idle level";
    EXPECT_EQ(facility.Reg(kPinFunctions) & 0xF, 1u);
    EXPECT_EQ(facility.Reg(kTriggerPins) & 0x2, 0x2u);
    ASSERT_EQ(KTWQYN_GetExTriggerOutLevel(0, &level), 0u);
    EXPECT_EQ(level, 0u);

    ASSERT_EQ(KTWQYN_SetExTriggerOut(0, &pulse), 0u);
    // Width 3 in the upper half, then bit 1 for pulse and bit 0 for the idle level 0 set earlier.
    EXPECT_EQ(facility.Reg(kOutput0), 0x00030003u);
    KtwQynTriggerOut stored{};
    ASSERT_EQ(KTWQYN_GetExTriggerOut(0, &stored), 0u);
    EXPECT_EQ(std::memcmp(&stored, &pulse, sizeof pulse), 0);
    ASSERT_EQ(QMXMCUCmd_GO(1, 0), 0u);
    // The lane holds the trigger number shifted up by one with the low bit set: 14 becomes 0x1D,
    // here in bits 16 to 23.
    EXPECT_EQ(facility.Reg(0x07001404) & 0xFF0000, uint32_t(14 << 1 | 1) << 16) << "action 6 in lane 2";
    ASSERT_EQ(QMXMCUCmd_STOP(), 0u);

    // A level output with width 0 is accepted and keeps width 1; the register takes the host's width.
    recorder::KtwQyn_EnableTrigger(11, recorder::kLevelType);
    ASSERT_EQ(KTWQYN_SetExTriggerOutLevel(1, 1), 0u);
    EXPECT_EQ(facility.Reg(0x0700103C) & 1, 0u);
    KtwQynTriggerOut levelOut{0, 0, uint64_t(1) << 11, 5};
    ASSERT_EQ(KTWQYN_SetExTriggerOut(1, &levelOut), 0u);
    ASSERT_EQ(KTWQYN_GetExTriggerOut(1, &stored), 0u);
    EXPECT_EQ(stored.pulseWidth, 1u);
    EXPECT_EQ(facility.Reg(0x0700103C), 0u);
    // Width 0 passes for a level output but not for a pulse. The refused call must not link
    // trigger 14 either, as its user count is expected to reach 0 once output 0 is cleared.
    KtwQynTriggerOut noWidth{1, 0, uint64_t(1) << 14, 0};
    Refused(KTWQYN_SetExTriggerOut(1, &noWidth), 0x100);

    ASSERT_EQ(KTWQYN_ClrExTriggerOut(0), 0u);
    // Clearing puts the width back to 1 and drops the pulse bit, but the idle level stays.
    EXPECT_EQ(facility.Reg(kOutput0), 0x00010001u);
    Refused(KTWQYN_GetExTriggerOut(0, &stored), 0x40502);
    EXPECT_EQ(recorder::KtwQyn_GetTrigger(14).users, 0u);

    // The clear command forgets the idle levels; switching off keeps them.
    ASSERT_EQ(KTWQYN_SetQynSwitch(0), 0u);
    ASSERT_EQ(KTWQYN_GetExTriggerOutLevel(1, &level), 0u);
    EXPECT_EQ(level, 1u);
    ASSERT_EQ(QMXMCUCmd_CLR(), 0u);
    Refused(KTWQYN_GetExTriggerOutLevel(1, &level), 0x40502);
}

TEST_F(Pins, TriggerTypesFollowTheActionsThatUseThem)
{
    SwitchOnWith(WithPinsC(0x780));
    ASSERT_EQ(KTWQYN_SetExTriggerIn(0, 2), 0u);
    ASSERT_EQ(KTWQYN_SetExTriggerIn(1, 2), 0u);
    KtwQynPerfInfo info = StartEnd(0x4, 0x8);
    ASSERT_EQ(KTWQYN_SetPerformanceInfo(0, &info), 0u);
    // Kind 0 makes the input level type, which a start and end measurement cannot use. Kind 4 is
    // accepted under the same link because the trigger stays pulse type.
    Refused(KTWQYN_SetExTriggerIn(0, 0), 0x4050C);
    ASSERT_EQ(KTWQYN_SetExTriggerIn(0, 4), 0u);
    Refused(KTWQYN_ClrExTriggerIn(0), 0x4050A);

    // Level measurement on a level-type input.
    ASSERT_EQ(KTWQYN_ClrPerformanceInfo(0), 0u);
    ASSERT_EQ(KTWQYN_SetExTriggerIn(0, 0), 0u);
    KtwQynPerfInfo levelInfo = StartEnd(0, 0);
    levelInfo.mode = 1;
    levelInfo.levelTriggers = 0x4;
    ASSERT_EQ(KTWQYN_SetPerformanceInfo(0, &levelInfo), 0u);
    // The opposite case: a level measurement holds the input at level type, so a pulse kind is
    // refused with a code of its own.
    Refused(KTWQYN_SetExTriggerIn(0, 3), 0x4050B);
    ASSERT_EQ(KTWQYN_ClrPerformanceInfo(0), 0u);

    ASSERT_EQ(KTWQYN_SetBreakEvent(0x4, 0), 0u);
    Refused(KTWQYN_ClrExTriggerIn(0), 0x4050A);
    // A pin in use cannot be dropped from the configuration.
    KtwQynConfiguration fewer = WithPinsC(0x380);
    // 0x380 lacks input 1's 0x400. No action uses input 1 at this point, so being set is enough to
    // hold its pin.
    Refused(KTWQYN_SetQynConfiguration(&fewer), 0x40516);

    // The event set again on input 1 keeps input 0 linked until it is cleared.
    ASSERT_EQ(KTWQYN_SetBreakEvent(0x8, 0), 0u);
    Refused(KTWQYN_ClrExTriggerIn(0), 0x4050A);
    ASSERT_EQ(KTWQYN_ClrBreakEvent(), 0u);
    ASSERT_EQ(KTWQYN_ClrExTriggerIn(0), 0u);
    ASSERT_EQ(KTWQYN_ClrExTriggerIn(1), 0u);
}

TEST_F(Pins, PerformanceChannelsLinkTheirActionsAndReadTheirCounters)
{
    SwitchOnWith(WithPinsC(0x600));
    ASSERT_EQ(KTWQYN_SetExTriggerIn(0, 2), 0u);
    ASSERT_EQ(KTWQYN_SetExTriggerIn(1, 2), 0u);
    // A count lasts 25/3 time units, as the readings below show with 12 counts for 100. 2^48
    // counts come to 0x8555555555555 rounded down, the largest limit accepted, and this one is one
    // higher.
    KtwQynPerfInfo tooLong = StartEnd(0x4, 0x8);
    tooLong.limit = 0x8555555555556;
    Refused(KTWQYN_SetPerformanceInfo(0, &tooLong), 0x100);
    KtwQynPerfInfo info = StartEnd(0x4, 0x8);
    info.limit = 0x8555555555555;
    facility.SetReg(0x07001324, 0);
    ASSERT_EQ(KTWQYN_SetPerformanceInfo(0, &info), 0u);
    EXPECT_EQ(facility.Reg(0x07001324), 1u) << "the channel's results are cleared at once";
    EXPECT_EQ(recorder::KtwQyn_GetAction(0).triggers, 0x4u);
    EXPECT_EQ(recorder::KtwQyn_GetAction(1).triggers, 0x8u);

    // From start and end to a level measurement: actions 0 and 1 go, action 2 comes.
    recorder::KtwQyn_EnableTrigger(10, recorder::kLevelType);
    // Trigger 10 was enabled directly in the recorder, so the level measurement needs no pin.
    // Changing the mode must release triggers 2 and 3, or the inputs would stay locked.
    KtwQynPerfInfo level = StartEnd(0, 0);
    level.mode = 1;
    level.levelTriggers = uint64_t(1) << 10;
    ASSERT_EQ(KTWQYN_SetPerformanceInfo(0, &level), 0u) << std::hex << Code();
    EXPECT_EQ(recorder::KtwQyn_GetAction(0).set, 0u);
    EXPECT_EQ(recorder::KtwQyn_GetAction(1).set, 0u);
    EXPECT_EQ(recorder::KtwQyn_GetAction(2).triggers, uint64_t(1) << 10);
    EXPECT_EQ(recorder::KtwQyn_GetTrigger(2).users, 0u);
    ASSERT_EQ(KTWQYN_SetPerformanceInfo(0, &info), 0u);

    // Any limit past the largest time the counter holds gives all ones in counts.
    KtwQynPerfInfo second = StartEnd(0x4, 0x8);
    second.mode = 2;
    // The 48-bit counter holds at most 0xFFFFFFFFFFFF counts, which is 0x855555555554D in time.
    // This limit is one above that and is still accepted, so it is held at the counter's maximum.
    second.limit = 0x855555555554E;
    ASSERT_EQ(KTWQYN_SetPerformanceInfo(1, &second), 0u);
    // Bit 4 belongs to channel 1 and is set beforehand so that its clearing can be seen.
    facility.SetReg(0x0700132C, 0x10);
    ASSERT_EQ(QMXMCUCmd_GO(1, 0), 0u);
    // Each channel's limit takes two registers, the low 32 bits and then the upper 16.
    for (uint32_t reg : {0x07001330u, 0x07001338u}) {
        EXPECT_EQ(facility.Reg(reg), 0xFFFFFFFFu);
        EXPECT_EQ(facility.Reg(reg + 4), 0xFFFFu);
    }
    EXPECT_EQ(facility.Reg(0x0700132C), 0x1u) << "channel 0 sets its bit, channel 1 (mode bit 1) clears it";
    EXPECT_EQ(facility.Reg(0x07001320), 0x03030003u);
    KtwQynPerfData data{};
    Refused(KTWQYN_GetPerformanceData(0, &data), 0x40000);
    ASSERT_EQ(QMXMCUCmd_STOP(), 0u);

    // All 48 bits set means that the counter has not moved from its start value, so it must be
    // reported as 0 and not as a huge time. The count of 7 is passed on unconverted.
    facility.SetReg(0x07001350, 0xFFFFFFFF);
    facility.SetReg(0x07001354, 0xFFFF);
    facility.SetReg(0x07001360, 12);
    facility.SetReg(0x07001370, 7);
    facility.SetReg(0x07001380, 24);
    facility.SetReg(0x07001384, 0);
    ASSERT_EQ(KTWQYN_GetPerformanceData(0, &data), 0u);
    EXPECT_EQ(data.first, 0u) << "the counter's start value";
    EXPECT_EQ(data.second, 100u);
    EXPECT_EQ(data.count, 7u);
    EXPECT_EQ(data.third, 200u);
    // With this bit set the call is refused, yet it still overwrites the caller's structure:
    // second was 100 and must now read 0.
    facility.SetReg(0x07001304, 0x10000);
    Refused(KTWQYN_GetPerformanceData(0, &data), 0x40532);
    EXPECT_EQ(data.second, 0u);
    EXPECT_EQ(data.count, 0u);

    Refused(KTWQYN_GetPerformanceData(0, nullptr), 0x100);
    ASSERT_EQ(KTWQYN_ClrPerformanceInfo(1), 0u);
    Refused(KTWQYN_GetPerformanceInfo(1, &second), 0x40504);
    Refused(KTWQYN_ClrPerformanceData(1), 0x40504);
}

TEST_F(Pins, CanMonitorsNeedPinsTheShippedMasksRefuse)
{
    ASSERT_EQ(QMXVeskaCmd_EXTPWR2(2, 33), 0u);
    ASSERT_EQ(KTWQYN_SetQynSwitch(1), 0u);
    KtwQynConfiguration can{0, 0, 0, 1, 0, 0, 0};
    Refused(KTWQYN_SetQynConfiguration(&can), 0x40533);
    KtwQynCanMonitor monitor{};
    // The refused configuration was not taken, so the monitor fails for its missing pins.
    Refused(KTWQYN_SetCANMonitor(0, &monitor), 0x40519);
}

TEST_F(Pins, CanMonitorsProgramTheirUnitsAtTheRunStart)
{
    // This must come before the configuration is set, which is checked against these masks.
    recorder::Facility().capabilities.c1 |= 0x1;
    SwitchOnWith(KtwQynConfiguration{0, 0, 0, 1, 1, 0, 0});
    KtwQynCanMonitor monitor{};
    KtwQynCanEvent event{};
    event.count = 9;
    // An event needs its channel's monitor first, and the monitor cannot be cleared while the
    // event exists, so teardown runs in the reverse order.
    Refused(KTWQYN_SetCANMonitorEvent(1, &event), 0x4051A);
    KtwQynCanMonitor badRate{0, 125, 0, 50};
    Refused(KTWQYN_SetCANMonitor(0, &badRate), 0x100);
    ASSERT_EQ(KTWQYN_SetCANMonitor(0, &monitor), 0u);
    KtwQynCanMonitor other{1, 960, 0x1234, 100};
    ASSERT_EQ(KTWQYN_SetCANMonitor(1, &other), 0u);
    ASSERT_EQ(KTWQYN_SetCANMonitorEvent(0, &event), 0u);
    Refused(KTWQYN_ClrCANMonitor(0), 0x4050A);
    Refused(KTWQYN_SetBreakEvent(uint64_t(1) << 6, 0), 0x40505);
    // Drops channel 0's pins and keeps channel 1's, which is refused because channel 0's monitor
    // is set.
    KtwQynConfiguration dropped{0, 0, 0, 0, 1, 0, 0};
    Refused(KTWQYN_SetQynConfiguration(&dropped), 0x40516);

    // Seeded with other values to show that the run start rewrites the whole register and clears
    // bit 5 of the control register.
    facility.SetReg(0x07001018, 0x00001111);
    facility.SetReg(kControl, 0x20);
    ASSERT_EQ(QMXMCUCmd_GO(1, 0), 0u);
    EXPECT_EQ(facility.Reg(0x07001600), 0x35u) << "mode 0, started";
    EXPECT_EQ(facility.Reg(0x07001604), 120u);
    EXPECT_EQ(facility.Reg(0x07001608), 5u) << "1.2 truncated and raised to 5";
    EXPECT_EQ(facility.Reg(0x07001638), 9u);
    EXPECT_EQ(facility.Reg(0x07001634), 8u);
    EXPECT_EQ(facility.Reg(0x07001630), 1u);
    EXPECT_EQ(facility.Reg(0x07001664), 0xFFFFFFFFu);
    // Channel 1's registers lie 0x100 above those of channel 0.
    EXPECT_EQ(facility.Reg(0x07001700), 0x135u);
    EXPECT_EQ(facility.Reg(0x07001708), 960u);
    EXPECT_EQ(facility.Reg(0x07001738), 0u) << "channel 1 has no event";
    EXPECT_EQ(facility.Reg(0x07001018), 0x66666666u);
    EXPECT_EQ(facility.Reg(kControl) & 0x20, 0u);

    // The stop hook waits while a CAN unit is busy, even once the samples have drained.
#ifndef _WIN32
    WaitClock clock;
    qmx::SetShimClock(&clock);
#endif
    facility.SetReg(0x0700120C, 0x80000000);
    // 0x13D is the running value 0x135 with bit 3 added, which marks the unit busy. Nothing clears
    // it here, so the stop waits out its full time, at least 1000 ms on the test's clock, and then
    // still succeeds.
    facility.SetReg(0x07001700, 0x13D);
    ASSERT_EQ(QMXMCUCmd_STOP(), 0u);
#ifndef _WIN32
    EXPECT_GE(clock.now, 1000u);
#endif

    ASSERT_EQ(KTWQYN_ClrCANMonitor(1), 0u);
    KtwQynCanMonitor stored{};
    Refused(KTWQYN_GetCANMonitor(1, &stored), 0x4051A);
    ASSERT_EQ(KTWQYN_GetCANMonitor(0, &stored), 0u);
    EXPECT_EQ(std::memcmp(&stored, &monitor, sizeof monitor), 0);
    ASSERT_EQ(KTWQYN_ClrCANMonitorEvent(0), 0u);
    ASSERT_EQ(KTWQYN_ClrCANMonitor(0), 0u);
}
