/*
 * Lets tests run device code without hardware: a probe link backed by a sparse byte map, a clock
 * that advances when read, and the parts of a session. Code under test reads and writes the map
 * through the link, while a test plays the target's program in `onRun`, which finishes inside the
 * run call and can change the same map before the caller looks again. The link also records
 * writes, resets and probe commands for later assertions.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/FlashSession.h"
#include "api/core/Result.h"
#include "api/core/TimeSource.h"
#include "fakes/FakeLink.h"
#include "families/mrl/MRLDevice.h"

// A clock that moves 1 ms each time it is read, so that polling loops reach
// their time-outs without real waiting.
class TickingClock : public TimeSource {
public:
    TickingClock() { SetTimeSource(this); }
    ~TickingClock() override { SetTimeSource(nullptr); }
    void SleepUs(u64 microseconds) override { nowUs += microseconds; }
    u64 SteadyMs() override
    {
        // Time moves before it is reported: from 0, SleepUs(5000) and then one read gives 6, not
        // 5.
        nowUs += 1000;
        return nowUs / 1000;
    }
    u64 nowUs = 0;
};

// A probe link to a target whose memory is a byte map; `onRun` plays the
// program that runs when the host lets the core go.
class FakeDebugLink : public FakeLink {
public:
    u32 GetInterfaceType() const override { return 10; }
    u32 Debugger_ReadMemory(u32 address, u32 count, u8* bytes) override
    {
        ++memoryReads;
        // A failed read is still counted, and leaves the caller's buffer untouched.
        if (readFails) return SetResult(0xE3000204);
        for (u32 i = 0; i < count; ++i) {
            auto it = memory.find(address + i);
            // Addresses nobody wrote read as 0, so a test needs to plant only the bytes it cares
            // about.
            bytes[i] = it == memory.end() ? 0 : it->second;
        }
        return SetResult(0);
    }
    u32 Debugger_WriteMemory(u32 address, u32 count, const u8* bytes) override
    {
        writes.push_back({address, std::vector<u8>(bytes, bytes + count)});
        for (u32 i = 0; i < count; ++i) memory[address + i] = bytes[i];
        return SetResult(0);
    }
    u32 JLink_ExecuteCommand(const char* command, char* answer, s32 size) override
    {
        jlinkCommands.push_back(command);
        // strncpy fills the rest of `answer` with zeros; keep `jlinkAnswer` shorter than `size`,
        // since it adds no terminator otherwise.
        std::strncpy(answer, jlinkAnswer.c_str(), static_cast<size_t>(size));
        return SetResult(0);
    }
    u32 Debugger_Reset(s32 kind) override
    {
        resets.push_back(kind);
        return SetResult(0);
    }
    u32 Debugger_ConnectDevice() override { return SetResult(0); }
    u32 Debugger_Halt() override { return SetResult(0); }
    bool Debugger_IsHalted() override { return halted; }
    u32 Debugger_Step() override { return SetResult(0); }
    u32 Debugger_Run() override
    {
        // Calling an empty std::function throws, so a test without a target program may leave
        // `onRun` unset.
        if (onRun) onRun();
        return SetResult(0);
    }
    u32 Debugger_ClearAllBreakPoint() override { return SetResult(0); }

    u32 Word(u32 address) const
    {
        u32 v = 0;
        for (u32 i = 0; i < 4; ++i) {
            auto it = memory.find(address + i);
            // Little-endian: bytes 78 56 34 12 at rising addresses give 0x12345678. PutWord stores
            // them in the same order.
            v |= u32{it == memory.end() ? u8{0} : it->second} << (8 * i);
        }
        return v;
    }
    void PutWord(u32 address, u32 value)
    {
        for (u32 i = 0; i < 4; ++i) memory[address + i] = static_cast<u8>(value >> (8 * i));
    }

    struct Write {
        u32 address;
        std::vector<u8> bytes;
    };
    std::map<u32, u8> memory;
    std::vector<Write> writes;
    std::vector<std::string> jlinkCommands;
    std::string jlinkAnswer;
    std::vector<s32> resets;
    std::function<void()> onRun;
    bool halted = true;
    bool readFails = false;
    u32 memoryReads = 0;
};

// The session parts an MRL command layer works with, over either link.
class MrlFixture : public ::testing::Test {
protected:
    void SetUp() override { SetResult(0); }

    // The session is built from pointers to the fixture's members and to `link`, so both must
    // outlive it.
    FlashSession Core(AbstractDriver& link) { return FlashSession{&events, &link, &device, &settings}; }

    EventControl events;
    DeviceInfo device;
    FlashSettings settings;
    MRLDeviceState state;
};
