/*
 * Keeps the settings of both channels in one static state and mirrors each into trigger users,
 * action links, the channel's own trigger and the result-clear register. Setting, clearing and
 * reading results are refused while the run state is 1, and every worker except the setting one
 * needs a channel that was set before. A channel owns three consecutive actions: start and end for
 * pulse mode, the third for level mode. Callers must pass channel 0 or 1, because it indexes the
 * state and scales the register offsets.
 */
#include "recorder/Performance.h"

#include <bit>

#include "mcu/RunState.h"
#include "recorder/CodeMap.h"
#include "recorder/FacilityCode.h"
#include "recorder/FacilityRegs.h"
#include "recorder/Triggers.h"

namespace recorder {

namespace {

struct PerfState {
    uint32_t set[2]{};
    KtwQynPerfInfo info[2]{};
};

PerfState& State()
{
    static PerfState state;
    return state;
}

constexpr uint64_t kMaxCounts = 0xFFFFFFFFFFFF;
// What CountsToTime gives for kMaxCounts: (281474976710655 * 100 + 6) / 12 = 2345624805922125.
// TimeToCounts turns it back into kMaxCounts, so the two limits match.
constexpr uint64_t kMaxTime = 0x855555555554D;
constexpr uint32_t kOverflowBit = 0x10000;

bool LevelMode(uint8_t mode) { return (mode & 0x1) != 0; }
uint32_t FirstAction(uint8_t channel) { return 3u * channel; }
// One user bit per action of the channel: 0x7 for channel 0, 0x38 for channel 1.
uint64_t ChannelUsers(uint8_t channel) { return uint64_t(0x7) << FirstAction(channel); }
uint32_t Lowest(uint64_t mask) { return uint32_t(std::countr_zero(mask)); }

// High word, then low word, of a 48-bit value.
uint32_t ReadPair(uint32_t low, uint64_t* value)
{
    // The caller's value is written only after both reads succeed; a failure returns the unmapped
    // code.
    uint32_t hi = 0, lo = 0;
    if (const uint32_t r = KtwQyn_ReadReg(low + 4, &hi)) {
        return r;
    }
    if (const uint32_t r = KtwQyn_ReadReg(low, &lo)) {
        return r;
    }
    *value = uint64_t(hi) << 32 | lo;
    return 0;
}

}  // namespace

// Twelve counts are 100 time units, and adding half the divisor rounds: 1 count gives 106 / 12 =
// 8, and 8 gives (96 + 50) / 100 = 1 again. The range check also keeps the product within 64 bits.
uint64_t CountsToTime(uint64_t counts) { return counts <= kMaxCounts ? (counts * 100 + 6) / 12 : kMaxTime; }
uint64_t TimeToCounts(uint64_t time) { return time <= kMaxTime ? (time * 12 + 50) / 100 : kMaxCounts; }

uint32_t SetPerformanceWorker(uint8_t channel, const KtwQynPerfInfo& info)
{
    if (GetMcuRunState() == 1) {
        return ktw::kErrRunning;
    }
    // Both channels are checked against the columns of channel 0's actions.
    if (LevelMode(info.mode)) {
        // Triggers are checked before anything changes, so a refusal leaves the previous setting
        // intact.
        if (const uint32_t r = KtwQyn_CheckTrigger(0, info.levelTriggers, kLevelType, 2)) {
            return r;
        }
    } else {
        if (const uint32_t r = KtwQyn_CheckTrigger(0, info.startTriggers, kPulseType, 0)) {
            return r;
        }
        if (const uint32_t r = KtwQyn_CheckTrigger(0, info.endTriggers, kPulseType, 1)) {
            return r;
        }
    }
    PerfState& state = State();
    const uint32_t a = FirstAction(channel);
    if (state.set[channel] != 0) {
        // The old user bits must go first, since the new masks may name other triggers. Actions
        // are cleared only when the mode changes; in the same mode the same slots are written
        // again below.
        KtwQyn_RemoveTriggerUsers(ChannelUsers(channel));
        if (LevelMode(state.info[channel].mode) != LevelMode(info.mode)) {
            if (LevelMode(info.mode)) {
                KtwQyn_ClearAction(a);
                KtwQyn_ClearAction(a + 1);
            } else {
                KtwQyn_ClearAction(a + 2);
            }
        }
    }
    state.info[channel] = info;
    state.set[channel] = 1;
    if (LevelMode(info.mode)) {
        // The user bit is filed under the lowest trigger of the mask: 0x14 counts for trigger 2.
        KtwQyn_AddTriggerUsers(Lowest(info.levelTriggers), uint64_t(1) << (a + 2));
        KtwQyn_SetAction(a + 2, kLevelType, info.levelTriggers);
    } else {
        KtwQyn_AddTriggerUsers(Lowest(info.startTriggers), uint64_t(1) << a);
        KtwQyn_AddTriggerUsers(Lowest(info.endTriggers), uint64_t(1) << (a + 1));
        KtwQyn_SetAction(a, kPulseType, info.startTriggers);
        KtwQyn_SetAction(a + 1, kPulseType, info.endTriggers);
    }
    KtwQyn_EnableTrigger(channel, kPulseType);
    KtwQyn_ModifyReg(freg::kPerfResultClear, 1u << channel, 0);
    return ktw::kOk;
}

uint32_t GetPerformanceWorker(uint8_t channel, KtwQynPerfInfo* info)
{
    if (State().set[channel] == 0) {
        return ktw::kErrChannelUnused;
    }
    *info = State().info[channel];
    return ktw::kOk;
}

uint32_t ClearPerformanceWorker(uint8_t channel)
{
    if (GetMcuRunState() == 1) {
        return ktw::kErrRunning;
    }
    if (State().set[channel] == 0) {
        return ktw::kErrChannelUnused;
    }
    // The channel's own trigger has the channel's number. A nonzero answer ends the call before
    // any setting or link is touched.
    if (const uint32_t r = KtwQyn_CheckTrigger(1, uint64_t(1) << channel, 0, 0)) {
        return r;
    }
    State().info[channel] = {};
    State().set[channel] = 0;
    KtwQyn_RemoveTriggerUsers(ChannelUsers(channel));
    const uint32_t a = FirstAction(channel);
    for (uint32_t i = a; i < a + 3; ++i) {
        KtwQyn_ClearAction(i);
    }
    KtwQyn_DisableTrigger(channel);
    KtwQyn_ModifyReg(freg::kPerfResultClear, 1u << channel, 0);
    return ktw::kOk;
}

uint32_t GetPerformanceDataWorker(uint8_t channel, KtwQynPerfData* data)
{
    if (GetMcuRunState() == 1) {
        return ktw::kErrRunning;
    }
    if (State().set[channel] == 0) {
        return ktw::kErrChannelUnused;
    }
    uint32_t status = 0;
    if (const uint32_t r = KtwQyn_ReadReg(freg::kMeasureControl2, &status)) {
        return KtwQyn_MapEmulatorCode(r);
    }
    // An overflow zeroes the whole result, while a failed register read leaves the caller's data
    // as it was.
    if ((status & kOverflowBit) != 0) {
        *data = {};
        return ktw::kErrOverflow;
    }
    // The 48-bit values take two 4-byte registers per channel, hence 8 here and 4 for the count.
    const uint32_t step = 8 * channel;
    uint64_t first = 0, second = 0, third = 0;
    uint32_t count = 0;
    for (const auto& [reg, value] : {std::pair{freg::kPerfFirst, &first}, {freg::kPerfSecond, &second}, {freg::kPerfThird, &third}}) {
        if (const uint32_t r = ReadPair(reg + step, value)) {
            return KtwQyn_MapEmulatorCode(r);
        }
    }
    if (const uint32_t r = KtwQyn_ReadReg(freg::kPerfCount + 4 * channel, &count)) {
        return KtwQyn_MapEmulatorCode(r);
    }
    // The first counter reads all ones until the channel has measured.
    data->first = first == kMaxCounts ? 0 : CountsToTime(first);
    data->second = CountsToTime(second);
    data->count = count;
    data->third = CountsToTime(third);
    return ktw::kOk;
}

uint32_t ClearPerformanceDataWorker(uint8_t channel)
{
    if (GetMcuRunState() == 1) {
        return ktw::kErrRunning;
    }
    if (State().set[channel] == 0) {
        return ktw::kErrChannelUnused;
    }
    KtwQyn_ModifyReg(freg::kPerfResultClear, 1u << channel, 0);
    return ktw::kOk;
}

bool PerformanceSet(uint8_t channel, KtwQynPerfInfo* info)
{
    // The record is copied even for a channel that is not set; it then holds the defaults, with a
    // limit of all ones.
    if (info != nullptr) {
        *info = State().info[channel];
    }
    return State().set[channel] != 0;
}

void ResetPerformance() { State() = PerfState(); }

}  // namespace recorder
