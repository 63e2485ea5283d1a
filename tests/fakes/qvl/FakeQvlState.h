#pragma once

// The scripted device and the call log of the stand-in flash-programming
// library. A test loads the stand-in, asks FakeQvl_State for this record,
// scripts the device and reads back the calls.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct FakeQvlState {
    // Device information by number (50 support, 200 AL code, 902 type code).
    std::map<std::uint32_t, std::uint32_t> deviceInfo{{50, 1}, {200, 2}, {902, 0x2A}};
    // Device options by number.
    std::map<std::uint32_t, std::vector<std::uint8_t>> options;
    // Target memory touched by range writes; unwritten bytes read 0xFF.
    std::map<std::uint32_t, std::uint8_t> memory;
    // Rate information.
    std::uint8_t rateSettable = 1;
    std::uint32_t defaultRate = 115200;
    std::vector<std::uint32_t> rates{9600, 115200, 1000000};
    // Voltages the emulator refuses.
    std::set<std::uint16_t> refusedVoltages;
    // A call fails with this result: key "Name", or "Name number" for the
    // option and information calls. QVL_Open and QVLHex_Create then give
    // no handle.
    std::map<std::string, std::uint32_t> failures;

    // One line per call: the name and its arguments.
    std::vector<std::string> calls;
    // Images alive now.
    int liveImages = 0;
    int openSessions = 0;
    std::uint32_t lastError = 0;
    std::string lastFailure;

    // Only the call names, in order.
    std::vector<std::string> callNames() const
    {
        std::vector<std::string> names;
        for (const std::string& call : calls) names.push_back(call.substr(0, call.find(' ')));
        return names;
    }
};

extern "C" typedef FakeQvlState* FakeQvl_State_t();

// A stand-in built with a definition of this is told of every call right
// after it is logged, before it answers: a program that loads the stand-in
// by itself can be scripted and observed that way.
extern "C" void FakeQvl_OnCall(FakeQvlState& state) __attribute__((weak));
