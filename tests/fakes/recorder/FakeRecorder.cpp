/*
 * Answers the recorder's hooks from one shared record, which a test fills and reads back through
 * FakeRecorder_State. Hooks that start, stop or clear something only append their name to the
 * record's call text; those that ask for something use its flags and event rows and leave no note.
 * No hook clears the record, so events and names last until the test resets them.
 */
#include "fakes/recorder/FakeRecorder.h"

#include <cstring>

#include "base/RecorderServices.h"

// The facility recorder's hooks as the calling code relies on them, over a
// record the test sets; every call is noted by name.
namespace {

FakeRecorderState s_state;

// Each name is followed by a space, the last one too: "StartOnGo StopOnBreak ".
void Note(const char* name)
{
    std::strncat(s_state.calls, name, sizeof s_state.calls - std::strlen(s_state.calls) - 2);
    std::strncat(s_state.calls, " ", sizeof s_state.calls - std::strlen(s_state.calls) - 1);
}

// Bytes 0x34, 0x12, 0, 0 give 0x1234; the upper four address bytes are not looked at.
uint32_t AddressOf(const uint8_t* entry)
{
    return uint32_t(entry[1]) | uint32_t(entry[2]) << 8 | uint32_t(entry[3]) << 16 | uint32_t(entry[4]) << 24;
}

}  // namespace

extern "C" __declspec(dllexport) FakeRecorderState* FakeRecorder_State() { return &s_state; }

namespace recorder {

int32_t KtwQyn_IsSwitchOn() { return s_state.switchOn; }
uint32_t KtwQyn_StartOnGo()
{
    Note("StartOnGo");
    return 0;
}
void KtwQyn_StopOnBreak() { Note("StopOnBreak"); }
// When several rows match, the lowest one wins. 0 can mean "none" because it also marks an unset
// row.
uint8_t KtwQyn_FindMonitorEvent(uint32_t address, uint8_t kind)
{
    for (const auto& entry : s_state.events) {
        if (entry[0] != 0 && entry[13] == kind && AddressOf(entry) == address) {
            return entry[0];
        }
    }
    return 0;
}
int32_t KtwQyn_HasMonitorEvents(uint8_t channel)
{
    if (channel != 0) {
        return 0;
    }
    for (const auto& entry : s_state.events) {
        if (entry[0] != 0 && entry[13] == 1) {
            return 1;
        }
    }
    return 0;
}
// Hands out the live rows, not a copy.
uint8_t (*KtwQyn_GetMonitorEventTable())[16] { return s_state.events; }
uint32_t KtwQyn_GetMonitorEventEntry(uint8_t eventNumber, uint8_t entry[16])
{
    // Numbers run from 0xE0 to 0xFF, so 0xE2 is row 2. For an unset row the caller's entry stays
    // untouched.
    const uint8_t* held = s_state.events[eventNumber - 0xE0];
    if (held[0] == 0) {
        return 0x40521;
    }
    std::memcpy(entry, held, 16);
    return 0;
}
uint32_t KtwQyn_CountMonitorEvents(uint8_t kind)
{
    uint32_t n = 0;
    for (const auto& entry : s_state.events) {
        n += entry[0] != 0 && entry[13] == kind;
    }
    return n;
}
int32_t KtwQyn_IsPowerMonitorSet() { return s_state.powerMonitorSet; }
void KtwQyn_InitConfiguration() { Note("InitConfiguration"); }
void KtwQyn_ClrMonitorEvents() { Note("ClrMonitorEvents"); }
void KtwQyn_DropPointsWithoutBreak() { Note("DropPointsWithoutBreak"); }
void KtwQyn_ResetSettings() { Note("ResetSettings"); }
void KtwQyn_ClrExTriggerOutLevels() { Note("ClrExTriggerOutLevels"); }
void KtwQyn_ClrPowerCalibState() { Note("ClrPowerCalibState"); }
void KtwQyn_InitPowerCalib() { Note("InitPowerCalib"); }

}  // namespace recorder
