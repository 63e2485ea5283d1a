#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/Result.h"
#include "fakes/CallbackRecorder.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeLink.h"
#include "sim/GenericBootSim.h"

using Bytes = std::vector<u8>;

// A link that also keeps the mode-entry words it was asked to drive.
class ModeEntryLink : public FakeLink {
public:
    using FakeLink::FakeLink;
    u32 RunModeEntry(u8 count, const u16* words) override
    {
        modeEntry.assign(words, words + count);
        return SetResult(0);
    }
    std::vector<u16> modeEntry;
};

// A session over a simulated first-generation ORV device in boot mode.
class GenericTaskFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetResult(0);
        events.SetCallback(nullptr, &CallbackRecorder::OnInformation, &CallbackRecorder::OnQuery);
        device.deviceType = 1;
        ResetSim();
    }

    // A fresh device: one clock mode, expecting the long synchronisation of interface type 2.
    void ResetSim()
    {
        sim = std::make_unique<sim::GenericBootSim>();
        sim->clockModes = {0x00};
        sim->ExpectLongSync(true);
    }

    FlashSession Session() { return FlashSession{&events, &link, &device, &settings}; }

    std::vector<u32> Warnings() const
    {
        std::vector<u32> codes;
        for (const auto& i : recorder.OfKind(EVENT_INFO_WARNING)) codes.push_back(i.b);
        return codes;
    }

    // The first byte of every command the device saw.
    std::vector<u8> CommandBytes() const
    {
        std::vector<u8> out;
        for (const auto& c : sim->commands) out.push_back(c[0]);
        return out;
    }

    FakeClock clock;
    CallbackRecorder recorder;
    EventControl events;
    DeviceInfo device;
    FlashSettings settings;
    std::unique_ptr<sim::GenericBootSim> sim;
    ModeEntryLink link{[this](const Bytes& chunk) { return sim->Feed(chunk); }};
};
