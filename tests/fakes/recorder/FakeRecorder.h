#pragma once

#include <cstdint>

// What a test sets in the stand-in facility recorder linked into a test
// build of the emulator DLL, and what it saw. The DLL hands the record out
// through FakeRecorder_State.
struct FakeRecorderState {
    int32_t switchOn = 0;
    int32_t powerMonitorSet = 0;
    // Monitor events by number minus 0xE0: byte 0 the number (0: not set),
    // bytes 1 to 8 the program address (least significant byte first),
    // byte 13 the kind.
    uint8_t events[32][16] = {};
    // The hooks called, in order, as their names separated by spaces.
    char calls[4096] = {};
};

extern "C" {
typedef FakeRecorderState* (*FakeRecorder_StateFn)();
}

// Sets monitor event `number` at `address` with `kind`.
inline void SetMonitorEvent(FakeRecorderState& state, uint8_t number, uint32_t address, uint8_t kind)
{
    uint8_t* entry = state.events[number - 0xE0];
    entry[0] = number;
    for (int i = 0; i < 8; ++i) {
        entry[1 + i] = i < 4 ? uint8_t(address >> (8 * i)) : 0;
    }
    entry[13] = kind;
}
