#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "api/core/Result.h"
#include "fakes/FakeClock.h"
#include "fakes/TimedLink.h"
#include "families/mrl/BootMRL_A.h"
#include "families/mrl/BootMRL_B.h"
#include "flashlib/families/mrl/MrlFixture.h"
#include "sim/MrlUartSim.h"
#include "sim/mrl/MrlBridgeSim.h"

namespace {

using Bytes = std::vector<u8>;
constexpr u8 SOH = 0x01, ACK = 0x06;

// A serial line to a device model whose answer to one chunk the host sends
// comes 0.3 s after the host's time-out, on the fake clock.
class MrlLateAnswerTest : public MrlFixture {
protected:
    void SetUp() override
    {
        MrlFixture::SetUp();
        state.boot.uartConnection = true;
    }

    // The next chunk the host sends but `skip` is answered late.
    void AnswerLate(int skip = 0) { lateChunk = sent + skip; }

    std::vector<TimedLink::Answer> Answer(const Bytes& answer)
    {
        const u64 delay = sent++ == lateChunk ? link.GetTimeout() + 300 : 0;
        return {{answer, delay}};
    }

    FakeClock clock;
    int sent = 0;
    int lateChunk = -1;
    std::function<Bytes(const Bytes&)> model;  // the device's answer to each chunk
    TimedLink link{clock, [this](const Bytes& chunk) { return Answer(model(chunk)); }};
    FlashSession core = Core(link);
    MRLSession s{core, state};
};

// The boot loader's acknowledge of an erase, late: the next command's head
// would take it for its own and every step after it would be one behind.
TEST_F(MrlLateAnswerTest, ALateLoaderAcknowledgeIsReadOffBeforeTheNextCommand)
{
    sim::MrlUartSim loader(0x10000);
    // The boot ROM takes a program of one byte and the loader runs.
    loader.Feed({SOH, 1, 0});
    loader.Feed({0xAA});
    loader.Feed({ACK});
    ASSERT_TRUE(loader.LoaderRunning());
    for (u32 a = 0; a < 0x2000; ++a) loader.flash[a] = static_cast<u8>(a * 7 + 1);
    model = [&](const Bytes& chunk) { return loader.Feed(chunk); };

    // Head, data block, then the host's acknowledge of the device's CRC,
    // which the loader answers once the erase is done.
    AnswerLate(2);
    EXPECT_EQ(BootMRL_A::EraseQSPI(s, 0, 0x1000), 0xE6000102u);
    EXPECT_EQ(GetResultInternalMessage(), "(-100)");
    for (const u32 start : {0x1000u, 0x1800u}) {
        Bytes got(0x80);
        ASSERT_EQ(BootMRL_A::ReadQSPI(s, start, start + 0x7F, got.data()), 0u) << GetResultInternalMessage();
        EXPECT_EQ(got, Bytes(loader.flash.begin() + start, loader.flash.begin() + start + 0x80));
    }
}

// A reply frame names no action and carries its own CRC: a late one would
// be taken, under success, as the reply of the next action.
TEST_F(MrlLateAnswerTest, ALateProgrammerReplyIsNoReplyForTheNextAction)
{
    sim::MrlBridgeSim bridge;
    // The loader runs, hands the line to the companion chip, whose boot ROM
    // takes its program.
    for (const Bytes& chunk : {Bytes{SOH, 1, 0}, Bytes{0xAA}, Bytes{ACK}, Bytes{SOH, 0x20, 1, 0}, Bytes{1}, Bytes{ACK},
                               Bytes{SOH, 1, 0}, Bytes{0xAA}, Bytes{ACK}}) {
        bridge.Feed(chunk);
    }
    for (u32 a = 0; a < 0x100; ++a) bridge.otp[a] = static_cast<u8>(a ^ 0xA5);
    model = [&](const Bytes& chunk) { return bridge.Feed(chunk); };

    Bytes got(8);
    AnswerLate();
    EXPECT_EQ(BootMRL_B::ActionOTPRead(s, 0x10, 8, got.data()), qvlerr::TIMEOUT);
    for (const u32 address : {0x40u, 0x80u}) {
        ASSERT_EQ(BootMRL_B::ActionOTPRead(s, address, 8, got.data()), 0u) << GetResultInternalMessage();
        for (u32 i = 0; i < 8; ++i) EXPECT_EQ(got[i], bridge.otp[address + i]) << std::hex << address + i;
    }
}

}  // namespace
