#pragma once

#include <string>
#include <vector>

#include "fakes/FakeLink.h"

// A debug probe on an SWD target, seen from the target's side: the debug
// port's registers (SELECT, CTRL/STAT whose power acknowledges follow the
// requests, TARGETID in bank 2, ABORT and DPIDR) and the target's memory
// words. Once the target has left reset it speaks the serial boot protocol
// through the device given, as FakeLink does.
class FakeSwdPort : public FakeLink {
public:
    using FakeLink::FakeLink;

    u32 GetInterfaceType() const override { return 10; }
    u32 SetupSWD(u32 clock) override
    {
        swdClock = clock;
        return SetResult(0);
    }
    void ReleaseSWD() override { accesses.push_back("release"); }
    u32 SetReset(u8 level) override
    {
        accesses.push_back("reset " + std::to_string(level));
        return SetResult(0);
    }
    u32 WriteAPDP(u8 reg, bool accessPort, u32 value) override
    {
        accesses.push_back(Name("W", reg, accessPort) + " " + Hex(value));
        if (accessPort) return SetResult(0);
        if (reg == 0x8) select = value;
        if (reg == 0x4 && (select & 0xF) == 0) ctrlStat = (value & 0x5F00FFFF) | ((value & 0x50000000) << 1);
        return SetResult(0);
    }
    u32 ReadAPDP(u8 reg, bool accessPort, u32* value) override
    {
        accesses.push_back(Name("R", reg, accessPort));
        *value = 0;
        if (!accessPort && reg == 0x0) *value = 0x0BC11477;
        if (!accessPort && reg == 0x4) *value = (select & 0xF) == 2 ? targetId : ctrlStat;
        return SetResult(0);
    }
    u32 WriteMemory32(u32 address, u32 value) override
    {
        accesses.push_back("mem " + Hex(address) + " " + Hex(value));
        memoryWord = value;
        return SetResult(0);
    }
    u32 ReadMemory32(u32 address, u32* value) override
    {
        accesses.push_back("read " + Hex(address));
        *value = memoryWord;
        return SetResult(0);
    }

    u32 targetId = 0x1A2B3447;
    u32 swdClock = 0;
    u32 select = 0xFFFFFFFF;
    u32 ctrlStat = 0;
    u32 memoryWord = 0;
    std::vector<std::string> accesses;

private:
    static std::string Hex(u32 v)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", v);
        return text;
    }
    static std::string Name(const char* op, u8 reg, bool accessPort)
    {
        return std::string(op) + (accessPort ? " AP" : " DP") + std::to_string(reg);
    }
};
