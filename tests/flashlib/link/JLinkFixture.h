#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/EventControl.h"
#include "api/core/Result.h"
#include "api/core/TimeSource.h"
#include "fakes/CallbackRecorder.h"
#include "fakes/FakeClock.h"
#include "fakes/jlink/FakeJLinkLibrary.h"
#include "link/Driver_JLink.h"

// A clock that moves on by one millisecond each time it is read, for polls
// that never sleep.
class TickingClock : public TimeSource {
public:
    TickingClock() { SetTimeSource(this); }
    ~TickingClock() override { SetTimeSource(nullptr); }
    void SleepUs(u64) override {}
    u64 SteadyMs() override { return ticks++; }
    u64 ticks = 0;
};

// A J-Link link over the stand-in library with one USB probe.
class JLinkTest : public ::testing::Test {
protected:
    static constexpr u32 SERIAL = 123456;
    static constexpr u32 UART = 1;

    void SetUp() override
    {
        ASSERT_TRUE(fake.IsLoaded());
        AddProbe(SERIAL, "J-Link Stand-in PLUS", "MyProbe", 1);
        events.SetCallback(nullptr, &CallbackRecorder::OnInformation, nullptr);
    }

    void AddProbe(u32 serialNumber, const char* product, const char* nickname, int openable)
    {
        FAKE_JLINK(fake, FakeJLink_AddProbe)(serialNumber, product, nickname, openable);
    }

    // Opens the link on the interface and enables byte traffic; clears the logs.
    Driver_JLink& OpenLink(u32 interfaceType, const char* port = "123456", u32 flags = 0)
    {
        link = std::make_unique<Driver_JLink>(0, &events);
        EXPECT_EQ(link->Open(port, interfaceType, flags), 0u) << GetResultInternalMessage();
        link->EnableCommPort(true);
        fake.ClearLogs();
        clock.sleeps.clear();
        return *link;
    }

    void AddTargetStep(u32 consume, const std::vector<u8>& reply)
    {
        FAKE_JLINK(fake, FakeJLink_AddTargetStep)(consume, reply.data(), static_cast<u32>(reply.size()));
    }

    std::vector<u8> TargetReceived()
    {
        std::vector<u8> bytes(FAKE_JLINK(fake, FakeJLink_GetTargetReceived)(nullptr, 0));
        FAKE_JLINK(fake, FakeJLink_GetTargetReceived)(bytes.data(), static_cast<u32>(bytes.size()));
        return bytes;
    }

    void FakeResult(const char* name, int value) { FAKE_JLINK(fake, FakeJLink_SetResult)(name, value); }

    // Declared first: the link's clean-up still calls into the library.
    FakeJLinkLibrary fake{JLINK_FAKE_PATH};
    FakeClock clock;
    CallbackRecorder recorder;
    EventControl events;
    std::unique_ptr<Driver_JLink> link;
};

inline std::vector<u8> Counting(u32 length, u8 first = 1)
{
    std::vector<u8> bytes(length);
    for (u32 i = 0; i < length; ++i) bytes[i] = static_cast<u8>(first + i);
    return bytes;
}
