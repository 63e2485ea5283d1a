/*
 * Puts simulated devices behind a fake link, so that engines and tasks run their real protocol
 * code and a test can look at both ends. SetUp selects the framed device; a test for the other
 * protocol switches afterwards. A session holds pointers to the fixture's members, so changes a
 * test makes to device, settings or link between calls reach the code under test.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/FlashSession.h"
#include "api/core/Result.h"
#include "fakes/CallbackRecorder.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeLink.h"
#include "sim/PykLpSim.h"
#include "sim/PykSim.h"

// A PYK device of either protocol behind an in-memory link; the session
// parts the engines and tasks work with.
class PykFixture : public ::testing::Test {
protected:
    using Bytes = std::vector<u8>;

    void SetUp() override
    {
        // The last result lives outside the fixture, so an error of an earlier test would
        // otherwise still be readable here.
        SetResult(0);
        events.SetCallback(nullptr, &CallbackRecorder::OnInformation, &CallbackRecorder::OnQuery);
        device.deviceType = 3;
        UseFramed();
    }

    void UseFramed()
    {
        // The lambda looks up the member for each chunk, so a test may assign a new simulator in
        // mid-run without setting the link again.
        link.SetDevice([this](const Bytes& chunk) { return sim.Feed(chunk); });
    }

    void UseLowPower()
    {
        link.SetDevice([this](const Bytes& chunk) { return lp.Feed(chunk); });
    }

    // The device is past its mode byte, as after a connect.
    void InBootMode()
    {
        sim.modeByte = 0;
        device.systemClock = 32000000;
    }

    FlashSession Session() { return FlashSession{&events, &link, &device, &settings}; }

    void AddArea(u32 type, u32 start, u32 size, u32 write, u32 erase)
    {
        tag_QVL_MemoryAreaInfo a = MemoryInfo::CreateMemoryArea(type, device.protocolCode);
        a.start = start;
        a.size = size;
        a.writeUnit = write;
        a.eraseUnit = erase;
        a.checksumUnit = write;
        device.memory.AddArea(a);
    }

    static AddressRange Ranges(std::initializer_list<Address> list)
    {
        AddressRange r;
        for (const Address& a : list) r.AddTail(a);
        return r;
    }

    // The command codes the framed device saw, in order.
    Bytes Commands() const
    {
        Bytes codes;
        for (const auto& c : sim.commands) codes.push_back(c.code);
        return codes;
    }

    size_t Count(u8 code) const
    {
        const Bytes codes = Commands();
        return static_cast<size_t>(std::count(codes.begin(), codes.end(), code));
    }

    std::vector<u32> Notices(u32 kind) const
    {
        std::vector<u32> values;
        for (const auto& i : recorder.OfKind(EVENT_INFO_NOTICE)) {
            // A notice has five words, the kind first and its value second; other shapes are
            // skipped, not reported.
            if (i.words.size() == 5 && i.words[0] == kind) values.push_back(i.words[1]);
        }
        return values;
    }

    FakeClock clock;
    CallbackRecorder recorder;
    EventControl events;
    DeviceInfo device;
    FlashSettings settings;
    FakeLink link;
    sim::PykSim sim;
    sim::PykLpSim lp;
};
