/*
 * Checks that an answer arriving late or twice is never taken for the answer to another request.
 * Each chunk the host sends goes through Answer, which feeds the simulator and then delays or
 * doubles the reply if a fault is armed for that command. A test arms one fault, runs a call into
 * it, and then makes further calls whose results must match the simulator's own state. SetUp
 * connects before any fault is armed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/Result.h"
#include "fakes/CallbackRecorder.h"
#include "fakes/FakeClock.h"
#include "fakes/TimedLink.h"
#include "families/generic/BootGeneric.h"
#include "families/generic/Task_Connect_Generic.h"
#include "families/generic/Task_Memory_Generic.h"
#include "image/HexBuffer.h"
#include "sim/GenericBootSim.h"

namespace {

using Bytes = std::vector<u8>;

// A device whose answer to one command comes late (0.3 s after the host's
// time-out) or twice: neither that call nor any later one may take an
// answer that belongs to another request.
class GenericStaleAnswerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetResult(0);
        events.SetCallback(nullptr, &CallbackRecorder::OnInformation, &CallbackRecorder::OnQuery);
        device.deviceType = 1;
        sim.clockModes = {0x00};
        sim.ExpectLongSync(true);
        u8 code = 0;
        ASSERT_EQ(Task_Connect_Generic(1, 0, 0, &code).Run(Session()), 0u) << GetResultInternalMessage();
        // The pattern differs between the ranges the tests read, so bytes from a wrong answer show
        // up: 0x0000 holds 0x00, 0x2000 holds 0x21 and 0x4000 holds 0x42.
        for (u32 a = 0; a < 0x6000; ++a) sim.memory[a] = static_cast<u8>(a ^ (a >> 8) ^ (a >> 13));
    }

    FlashSession Session() { return FlashSession{&events, &link, &device, &settings}; }

    static AddressRange Range(u32 start, u32 end)
    {
        AddressRange r;
        r.AddTail(start, end);
        return r;
    }

    // A read that must return 0 holding the device's own bytes of the range.
    void ExpectOwnBytes(u32 start, u32 end)
    {
        HexBuffer image;
        ASSERT_EQ(Task_Read_Generic(Range(start, end), image, 0).Run(Session()), 0u) << GetResultInternalMessage();
        Bytes got(end - start + 1);
        image.GetData(start, static_cast<u32>(got.size()), got.data(), 0);
        EXPECT_EQ(got, sim.Dump(start, end)) << std::hex << start;
    }

    // Recognises the frames that close an erase or write phase, by 0xFF in the block number or in
    // the top two address bytes. Answer leaves them alone, so the fault falls on a frame that does
    // real work.
    static bool IsEndMarker(const Bytes& c)
    {
        return (c[0] == 0x58 && c[2] == 0xFF) || (c[0] == 0x50 && c[1] == 0xFF && c[2] == 0xFF);
    }

    std::vector<TimedLink::Answer> Answer(const Bytes& chunk)
    {
        // The simulator acts on the command at once, even when the answer is held back: an erase
        // that times out for the host has still happened on the device.
        const Bytes answer = sim.Feed(chunk);
        if (faultCommand != 0 && chunk[0] == faultCommand && !IsEndMarker(chunk)) {
            // Disarmed on first use, so one arming spoils one answer and the calls that follow run
            // undisturbed.
            faultCommand = 0;
            // The delay follows the time-out in force at that moment, so the answer misses it
            // whatever the task has set.
            if (late) return {{answer, link.GetTimeout() + 300}};
            return {{answer, 0}, {answer, 0}};
        }
        return {{answer, 0}};
    }

    FakeClock clock;
    CallbackRecorder recorder;
    EventControl events;
    DeviceInfo device;
    FlashSettings settings;
    sim::GenericBootSim sim;
    u8 faultCommand = 0;  // the next command of this code is answered late or twice
    bool late = false;
    // Declared after the clock it is built on and after the simulator and fault fields its
    // callback reads, since members are initialised in order of declaration.
    TimedLink link{clock, [this](const Bytes& chunk) { return Answer(chunk); }};
};

TEST_F(GenericStaleAnswerTest, NoCallTakesTheAnswerOfAnotherRequest)
{
    HexBuffer code;
    const Bytes bytes(0x80, 0x3C);
    code.SetData(0x6000, 0x80, bytes.data(), 0);
    struct Case {
        const char* name;
        u8 command;
        bool late;
        std::function<u32()> run;
        u32 result;
    } cases[] = {
        {"read answered late", 0x52, true,
         [&] {
             HexBuffer i;
             return Task_Read_Generic(Range(0, 0x3FF), i, 0).Run(Session());
         },
         qvlerr::TIMEOUT},
        {"read answered twice", 0x52, false,
         [&] {
             HexBuffer i;
             u32 r = Task_Read_Generic(Range(0, 0x7FF), i, 0).Run(Session());
             Bytes got(0x800);
             i.GetData(0, 0x800, got.data(), 0);
             // Wrong bytes under a result of 0 are turned into 1, so the table's single result
             // column catches them too.
             if (r == 0 && got != sim.Dump(0, 0x7FF)) r = 1;
             return r;
         },
         0},
        {"erase answered late", 0x58, true, [&] { return Task_Erase_Generic(Range(0, 0x1FFF)).Run(Session()); },
         qvlerr::TIMEOUT},
        {"erase answered twice", 0x58, false, [&] { return Task_Erase_Generic(Range(0, 0x1FFF)).Run(Session()); }, 0},
        {"write answered late", 0x50, true,
         [&] { return Task_Write_Generic(Range(0x6000, 0x607F), code).Run(Session()); }, qvlerr::TIMEOUT},
        {"write answered twice", 0x50, false,
         [&] { return Task_Write_Generic(Range(0x6000, 0x607F), code).Run(Session()); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The late write has programmed 0x6000 although its call timed out. Without this clean-up
        // the next write case would meet flash that holds data.
        sim.memory.erase(sim.memory.lower_bound(0x6000), sim.memory.end());
        faultCommand = c.command;
        late = c.late;
        EXPECT_EQ(c.run(), c.result) << GetResultInternalMessage();
        // Every later call gets its own answer, the first and the one after it.
        ExpectOwnBytes(0x2000, 0x23FF);
        ExpectOwnBytes(0x4000, 0x43FF);
    }
}

// A doubled lock-bit answer is no answer for the next block.
TEST_F(GenericStaleAnswerTest, ALockBitAnswerSentTwiceLocksNoOtherBlock)
{
    sim.lockedBlocks = {0x0000};
    faultCommand = 0x71;
    bool locked = false;
    ASSERT_EQ(BootGeneric::GetLockBit(&link, 0x0000, false, &locked), 0u);
    EXPECT_TRUE(locked);
    // The flag still holds true from the first call, so false below proves that this call stored
    // its own answer.
    ASSERT_EQ(BootGeneric::GetLockBit(&link, 0x2000, false, &locked), 0u);
    EXPECT_FALSE(locked);
}

}  // namespace
