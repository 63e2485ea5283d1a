/*
 * Keeps the monitor and event settings of two CAN channels and packs them into register words. The
 * workers only change the kept state and the event's trigger; the settings are fetched later
 * through CanMonitorSet and CanEventSet. An event needs its channel's monitor, so the monitor is
 * set first and cleared last, and changes are refused while the target runs. The channel indexes
 * the arrays unchecked and must be 0 or 1.
 */
#include "recorder/CanMonitors.h"

#include <cstring>

#include "mcu/RunState.h"
#include "recorder/Configuration.h"
#include "recorder/FacilityCode.h"
#include "recorder/FacilityRegs.h"
#include "recorder/Triggers.h"

namespace recorder {

namespace {

// Both indexes are the channel. The set marks are separate because zeroed settings do not show
// whether a channel is in use.
struct CanState {
    uint32_t monitorSet[2]{};
    uint32_t eventSet[2]{};
    KtwQynCanMonitor monitor[2]{};
    KtwQynCanEvent event[2]{};
};

CanState& State()
{
    static CanState state;
    return state;
}

constexpr uint32_t kBusyBit = 0x8;
constexpr uint32_t kLow11 = 0x7FF;

// Setting, checking and clearing an event all take the number from here, so they act on the same
// trigger.
uint32_t EventTrigger(uint8_t channel) { return channel == 0 ? 6 : 8; }

bool PinAssigned(uint8_t channel)
{
    const KtwQynConfiguration& c = Facility().configuration;
    return ((channel == 0 ? c.pinsA : c.pinsB) & 0x1) != 0;
}

uint64_t Le64(const uint8_t* bytes)
{
    uint64_t value = 0;
    // Byte 0 ends up least significant: 01 02 followed by zeros gives 0x0201.
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

// A 70-bit value: low bits below bit 6, then the 64-bit number, over three words.
std::array<uint32_t, 3> Spread(uint32_t low6, uint64_t number)
{
    // The number starts at bit 6: its low 26 bits go into word 0, the next 32 into word 1 and the
    // top 6 into word 2. A low part of 8 with the number 1 gives 0x48 in word 0.
    return {uint32_t(number << 6) | (low6 & 0x3F), uint32_t(number >> 26), uint32_t(number >> 58)};
}

}  // namespace

bool CanMonitorArgumentsValid(const KtwQynCanMonitor& m)
{
    const uint16_t rate = m.bitRate;
    return m.mode <= 1 && (rate == 120 || rate == 240 || rate == 480 || rate == 960) && m.samplePoint >= 1 &&
           m.samplePoint <= 100;
}

bool CanEventArgumentsValid(const KtwQynCanEvent& e)
{
    return e.kind == 0 && e.count != 0 && e.extended <= 1 && e.dataLength <= 15 && e.flagR <= 1 && e.flagS <= 1;
}

uint32_t CanUnitBase(uint8_t channel) { return freg::kCanUnit + 0x100u * channel; }

uint32_t CanSamplePosition(uint16_t bitRate, uint8_t samplePoint)
{
    // The fraction is cut off and 5 is the least result: 120 at 80 percent gives 96, while 120 at
    // 1 percent gives 1 and is raised to 5.
    const auto position = uint32_t(float(bitRate) * float(samplePoint) / 100.0f);
    return position < 5 ? 5 : position;
}

uint32_t CanIdentifierWord(const KtwQynCanEvent& e)
{
    // The low 11 identifier bits stay in place and flagR goes to bit 31. An extended identifier
    // adds flagS at bit 11, a 1 at bit 12 and its upper 18 bits from bit 13, so 0x800 becomes
    // 0x3000 with both flags 0.
    uint32_t word = (e.identifier & kLow11) | uint32_t(e.flagR) << 31;
    if (e.extended != 0) {
        word |= uint32_t(e.flagS) << 11 | 1u << 12 | ((e.identifier >> 11) & 0x3FFFF) << 13;
    }
    return word;
}

uint32_t CanIdentifierMaskWord(const KtwQynCanEvent& e)
{
    // Without an extended identifier, the 18 mask bits for its upper part are all set.
    const uint32_t high = e.extended != 0 ? ((e.identifierMask >> 11) & 0x3FFFF) << 13 : 0x7FFFE000;
    return (e.identifierMask & kLow11) | high;
}

std::array<uint32_t, 3> CanDataWords(const KtwQynCanEvent& e) { return Spread(e.dataLength, Le64(e.data)); }

std::array<uint32_t, 3> CanDataMaskWords(const KtwQynCanEvent& e)
{
    std::array<uint32_t, 3> words = Spread(0, Le64(e.dataMask));
    // Word 2 carries only six bits of the number; the bits above them are set to 1. An all-zero
    // data mask gives 0, 0 and 0xFFFFFFC0.
    words[2] |= 0xFFFFFFC0;
    return words;
}

uint32_t SetCanMonitorWorker(uint8_t channel, const KtwQynCanMonitor& monitor)
{
    if (GetMcuRunState() == 1) {
        return ktw::kErrRunning;
    }
    if (!PinAssigned(channel)) {
        return ktw::kErrCanDisabled;
    }
    State().monitorSet[channel] = 1;
    State().monitor[channel] = monitor;
    return ktw::kOk;
}

uint32_t GetCanMonitorWorker(uint8_t channel, KtwQynCanMonitor* monitor)
{
    if (State().monitorSet[channel] == 0) {
        return ktw::kErrCanUnused;
    }
    *monitor = State().monitor[channel];
    return ktw::kOk;
}

uint32_t ClearCanMonitorWorker(uint8_t channel)
{
    if (GetMcuRunState() == 1) {
        return ktw::kErrRunning;
    }
    if (State().monitorSet[channel] == 0) {
        return ktw::kErrCanUnused;
    }
    // An event depends on this monitor and has to be cleared first.
    if (State().eventSet[channel] != 0) {
        return ktw::kErrTriggerLinked;
    }
    State().monitor[channel] = {};
    State().monitorSet[channel] = 0;
    return ktw::kOk;
}

uint32_t SetCanEventWorker(uint8_t channel, const KtwQynCanEvent& event)
{
    if (GetMcuRunState() == 1) {
        return ktw::kErrRunning;
    }
    if (State().monitorSet[channel] == 0) {
        return ktw::kErrCanUnused;
    }
    State().eventSet[channel] = 1;
    State().event[channel] = event;
    KtwQyn_EnableTrigger(EventTrigger(channel), kPulseType);
    return ktw::kOk;
}

uint32_t GetCanEventWorker(uint8_t channel, KtwQynCanEvent* event)
{
    if (State().eventSet[channel] == 0) {
        return ktw::kErrCanUnused;
    }
    *event = State().event[channel];
    return ktw::kOk;
}

uint32_t ClearCanEventWorker(uint8_t channel)
{
    if (GetMcuRunState() == 1) {
        return ktw::kErrRunning;
    }
    if (State().eventSet[channel] == 0) {
        return ktw::kErrCanUnused;
    }
    // The event's trigger is asked about as a bit, 0x40 for channel 0 and 0x100 for channel 1. A
    // nonzero answer returns before anything is cleared, so event and trigger stay together.
    if (const uint32_t r = KtwQyn_CheckTrigger(1, uint64_t(1) << EventTrigger(channel), 0, 0)) {
        return r;
    }
    State().event[channel] = {};
    State().eventSet[channel] = 0;
    KtwQyn_DisableTrigger(EventTrigger(channel));
    return ktw::kOk;
}

bool CanMonitorSet(uint8_t channel, KtwQynCanMonitor* monitor)
{
    // The copy is made even when no monitor is set, so the result decides whether it means
    // anything.
    if (monitor != nullptr) {
        *monitor = State().monitor[channel];
    }
    return State().monitorSet[channel] != 0;
}

bool CanEventSet(uint8_t channel, KtwQynCanEvent* event)
{
    if (event != nullptr) {
        *event = State().event[channel];
    }
    return State().eventSet[channel] != 0;
}

bool CanChannelsIdle()
{
    // With no monitor set the channels count as idle and no register is read.
    if (!CanMonitorSet(0) && !CanMonitorSet(1)) {
        return true;
    }
    // One monitor is enough to have both channels' busy bits looked at.
    for (uint8_t c = 0; c < 2; ++c) {
        if ((KtwQyn_RegValue(CanUnitBase(c)) & kBusyBit) != 0) {
            return false;
        }
    }
    return true;
}

// Only the kept settings go; unlike ClearCanEventWorker, this leaves the triggers alone.
void ResetCanMonitors() { State() = CanState(); }

}  // namespace recorder
