#include <gtest/gtest.h>

#include <vector>

#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/FlashSession.h"
#include "api/core/Result.h"
#include "fakes/FakeClock.h"
#include "fakes/TimedLink.h"
#include "families/trustzone/BootLYXTZ_B.h"
#include "families/trustzone/Prot_TZ.h"
#include "image/HexBuffer.h"
#include "sim/TrustZoneSim.h"

namespace {

using Bytes = std::vector<u8>;

// The master-CPU query of a connection answered 8 s late, while the
// lifecycle query after it waits: the state read is the device's own.
TEST(TrustZoneStaleAnswer, ALateParameterAnswerIsNotTheLifecycleState)
{
    constexpr u64 LATE_MS = 8000;
    FakeClock clock;
    sim::TrustZoneSim device(sim::TrustZoneSim::Variant::A);
    device.state = 2;          // SSD
    device.parameters[6] = true;  // answered 0x00, which as a lifecycle code reads as CM
    bool late = false;
    TimedLink link(clock, [&](const Bytes& chunk) -> std::vector<TimedLink::Answer> {
        const Bytes answer = device.Feed(chunk);
        const bool parameterSix = chunk.size() == 7 && chunk[3] == 0x52 && chunk[4] == 0x06;
        return {{answer, late && parameterSix ? LATE_MS : 0}};
    });
    EventControl events;
    DeviceInfo info;
    FlashSettings settings;
    Prot_LYXTZ engine(FlashSession{&events, &link, &info, &settings});
    ASSERT_EQ(engine.Connect(0, 0, 0, nullptr), 0u) << std::hex << GetResult();

    late = true;
    HexBuffer image;
    EXPECT_EQ(engine.ReadDeviceOption(image, 1280, 0), qvlerr::TIMEOUT);
    late = false;
    HexBuffer state;
    ASSERT_EQ(engine.ReadDeviceOption(state, 112, 0), 0u) << std::hex << GetResult();
    EXPECT_EQ(state.GetOptionData(112), (Bytes{2, 0, 0, 0}));
}

// A variant B device slow to settle the line: each answer to three zeros
// comes 50 ms after its attempt gave up, the first during the second
// attempt. The answer still owed to the second is no part of the signature.
TEST(TrustZoneStaleAnswer, ALateSettlingAnswerIsNoPartOfTheNextAnswer)
{
    constexpr u64 LATE_MS = 300 + 50;
    FakeClock clock;
    sim::TrustZoneSim device(sim::TrustZoneSim::Variant::B);
    TimedLink link(clock, [&](const Bytes& chunk) -> std::vector<TimedLink::Answer> {
        if (chunk == Bytes{0x00, 0x00, 0x00}) return {{{0x00}, LATE_MS}};
        if (chunk == Bytes{0x55}) return {};
        return {{device.Feed(chunk), 0}};
    });
    ASSERT_EQ(BootLYXTZ_B::CommunicateSettingPhase(&link), 0u);
    BootLYXTZ_B::Signature signature{};
    EXPECT_EQ(BootLYXTZ_B::GetSignature(&link, &signature), 0u) << std::hex << GetResult();
}

}  // namespace
