#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/FlashSession.h"
#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "fakes/CallbackRecorder.h"
#include "fakes/FakeLink.h"
#include "sim/HalcyraSim.h"

// A Halcyra device's boot firmware behind an in-memory link, and the session
// parts the engine and its tasks work with.
class HalcyraFixture : public ::testing::Test {
protected:
    using Bytes = std::vector<u8>;

    void SetUp() override
    {
        SetResult(0);
        events.SetCallback(nullptr, &CallbackRecorder::OnInformation, &CallbackRecorder::OnQuery);
        device.deviceType = PROTOCOL_GENERIC_HALCYRA;
        link.SetDevice([this](const Bytes& chunk) { return sim.Feed(chunk); });
    }

    FlashSession Session() { return FlashSession{&events, &link, &device, &settings}; }

    // The commands the device saw, in order (data frames included).
    Bytes Commands() const
    {
        Bytes codes;
        for (const auto& f : sim.received) codes.push_back(f.command);
        return codes;
    }

    // A RISC-V device of type 2 with code flash, data flash and a configuration area.
    void UseType2Device()
    {
        sim.longSignature = true;
        sim.deviceType = 2;
        sim.areas = {{0, 0x00000000, 0x0000FFFF, 0x800, 0x100},
                     {1, 0x01000000, 0x01001FFF, 0x400, 4},
                     {2, CONFIG, CONFIG + 0xFF, 0x100, 4}};
    }

    static constexpr u32 CONFIG = 0x02000000;

    CallbackRecorder recorder;
    EventControl events;
    FakeLink link;
    DeviceInfo device;
    FlashSettings settings;
    sim::HalcyraSim sim;
};
