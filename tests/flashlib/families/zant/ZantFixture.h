/*
 * Gives tests a simulated device, the link to it and the event, device and settings objects that
 * make up a session. SetUp connects these parts, so a frame sent on the link goes straight to the
 * simulator and its answer comes back the same way. The simulator has its own area table, and the
 * device description starts without it: a test gets the areas there through a connect, through
 * Describe or by adding them one by one.
 */
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/FlashSession.h"
#include "api/core/Result.h"
#include "fakes/CallbackRecorder.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeLink.h"
#include "sim/ZantSim.h"

// A Drov or ZANT Gen2 device behind an in-memory link, and the session parts
// the command layer, tasks and engines work with.
class ZantFixture : public ::testing::Test {
protected:
    using Bytes = std::vector<u8>;
    using Span = std::pair<u32, u32>;

    // The end addresses are inclusive, so the code flash holds CODE_END - CODE + 1 = 0x10000
    // bytes.
    static constexpr u32 CODE = 0x00000000, CODE_END = 0x0000FFFF;
    static constexpr u32 DATA = 0x00100000, DATA_END = 0x00101FFF;
    static constexpr u32 CONFIG = 0x0FFF0000, CONFIG_END = 0x0FFF00FF;

    void SetUp() override
    {
        // The result lives outside the fixture, so a code left by an earlier test would otherwise
        // carry over.
        SetResult(0);
        events.SetCallback(nullptr, &CallbackRecorder::OnInformation, &CallbackRecorder::OnQuery);
        // Behind the addresses the erase unit comes before the write unit: the code flash erases
        // 0x2000 bytes and writes 0x80.
        sim.areas = {{0x00, CODE, CODE_END, 0x2000, 0x80, 4, 4},
                     {0x20, DATA, DATA_END, 0x100, 4, 4, 4},
                     {0x40, CONFIG, CONFIG_END, 0x100, 0x10, 0x10, 0x10}};
        link.SetDevice([this](const Bytes& chunk) { return sim.Feed(chunk); });
    }

    void UseGen2(u8 deviceType)
    {
        sim.gen2 = true;
        sim.deviceType = deviceType;
    }

    // The areas of the simulated table, as a connect enters them.
    void Describe(u32 protocolCode)
    {
        // Has to come before the loop, because AddArea builds an area from this code.
        device.protocolCode = protocolCode;
        for (const auto& a : sim.areas) {
            // Kinds other than 0x00 and 0x20 become configuration, which is enough for the table
            // above; a new kind there needs its own case here.
            const u32 type = a.kind == 0x00 ? AREA_CODE_FLASH_1 : a.kind == 0x20 ? AREA_DATA_FLASH_1 : AREA_CONFIG;
            // The write unit is passed before the erase unit, the reverse of the order in the
            // table.
            AddArea(type, a.start, a.end - a.start + 1, a.writeUnit, a.eraseUnit);
        }
    }

    void AddArea(u32 type, u32 start, u32 size, u32 write, u32 erase)
    {
        tag_QVL_MemoryAreaInfo a = MemoryInfo::CreateMemoryArea(type, device.protocolCode);
        a.start = start;
        a.size = size;
        a.writeUnit = write;
        a.eraseUnit = erase;
        // The checksum and read units simply follow the write unit, so a test that needs them to
        // differ must build the area itself.
        a.checksumUnit = write;
        a.readUnit = write;
        device.memory.AddArea(a);
    }

    // The session holds the addresses of the fixture's members. It must not outlive the test, and
    // later changes to those members show through it.
    FlashSession Session() { return FlashSession{&events, &link, &device, &settings}; }

    static AddressRange Ranges(std::initializer_list<Address> list)
    {
        AddressRange r;
        for (const Address& a : list) r.AddTail(a);
        return r;
    }

    // Plain pairs compare with == and print on failure, and they keep the order of the ranges.
    static std::vector<Span> Spans(const AddressRange& r)
    {
        std::vector<Span> out;
        for (const Address& a : r.GetList()) out.emplace_back(a.start, a.end);
        return out;
    }

    // The command codes of the frames the device saw, in order.
    Bytes Commands() const
    {
        Bytes codes;
        for (const auto& f : sim.received) codes.push_back(f.command);
        return codes;
    }

    FakeClock clock;
    CallbackRecorder recorder;
    EventControl events;
    FakeLink link;
    DeviceInfo device;
    FlashSettings settings;
    sim::ZantSim sim;
};
