/*
 * Provides the in-memory setup for trust-zone tests: a simulated device, a link that feeds it the
 * host's bytes and a session that ties the link to events, device description and settings. Tests
 * set fields of the device or link, run a task on Session() and then examine the recorded frames,
 * resets and modes. Derived fixtures differ only in the simulated variant.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/FlashSession.h"
#include "api/core/Result.h"
#include "fakes/CallbackRecorder.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeLink.h"
#include "sim/TrustZoneSim.h"

// An in-memory link whose reset line reaches the simulated device.
class TzLink : public FakeLink {
public:
    // The base is built before device_, so the lambda captures the constructor's parameter and not
    // the member. The device must outlive the link.
    explicit TzLink(sim::TrustZoneSim& device) : FakeLink([&device](const std::vector<u8>& c) { return device.Feed(c); }), device_(device) {}
    u32 SetReset(u8 level) override
    {
        resets.push_back(level);
        // Whatever the device says on a reset is queued as input for the host.
        Inject(device_.OnReset(level));
        return SetResult(0);
    }
    void SetMode(u32 mode, u32 value) override
    {
        modes.push_back({mode, value});
        SetResult(0);
    }

    u32 GetTransferSize() const override { return transferSize; }
    u32 SetBaudrate(u32 rate) override
    {
        const u32 result = FakeLink::SetBaudrate(rate);
        // A refused rate is reported again together with the configured detail text, and a success
        // passes through untouched.
        return result != 0 ? SetResult(result, setBaudrateDetail) : result;
    }

    u32 transferSize = 1024;
    std::string setBaudrateDetail;  // the detail of a refused rate
    std::vector<u8> resets;
    std::vector<std::pair<u32, u32>> modes;

private:
    sim::TrustZoneSim& device_;
};

// A session over a simulated trust-zone device, on a fake clock.
class TzFixture : public ::testing::Test {
protected:
    explicit TzFixture(sim::TrustZoneSim::Variant variant = sim::TrustZoneSim::Variant::A) : device(variant)
    {
        // The last result is kept outside the fixture, so a code left by an earlier test has to be
        // cleared.
        SetResult(0);
        events.SetCallback(nullptr, &CallbackRecorder::OnInformation, &CallbackRecorder::OnQuery);
    }

    FlashSession Session() { return FlashSession{&events, &link, &info, &settings}; }
    // Frames the device received with the given command code.
    std::vector<sim::KindAFrameIn> FramesOf(u8 command) const
    {
        std::vector<sim::KindAFrameIn> found;
        for (const auto& f : device.received)
            if (f.command == command) found.push_back(f);
        return found;
    }
    // The returned pointer is dereferenced at once, so kind must be one that has storage in the
    // description.
    void SetKey(u32 kind, const std::vector<u8>& key) { *info.GetConnectData(kind) = key; }
    // The description's memory map as a connect would read it from the device.
    void DescribeAreas()
    {
        for (const auto& a : device.areas) {
            tag_QVL_MemoryAreaInfo area{};
            area.type = a.kind == 0 ? 0x1u : 0x10u;
            area.start = a.start;
            // The simulator's end address is inclusive: 0 to 0x1FFFF gives a size of 0x20000.
            area.size = a.end - a.start + 1;
            area.eraseUnit = a.erase;
            area.writeUnit = a.write;
            area.readUnit = a.read;
            area.checksumUnit = a.sum;
            info.memory.AddArea(area);
        }
    }

    FakeClock clock;
    CallbackRecorder recorder;
    EventControl events;
    DeviceInfo info;
    FlashSettings settings;
    // Declared ahead of the link that refers to it, so it is built first and destroyed last.
    sim::TrustZoneSim device;
    TzLink link{device};
};

class TzFixtureB : public TzFixture {
protected:
    TzFixtureB() : TzFixture(sim::TrustZoneSim::Variant::B) {}
};

class TzFixtureP : public TzFixture {
protected:
    TzFixtureP() : TzFixture(sim::TrustZoneSim::Variant::P) {}
};
