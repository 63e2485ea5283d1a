#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/core/Result.h"
#include "api/core/TimeSource.h"
#include "fakes/jlink/FakeJLinkLibrary.h"
#include "fakes/libusb/FakeLibusb.h"
#include "families/generic/BootGeneric.h"
#include "link/Driver_JLink.h"
#include "link/Driver_USB.h"
#include "link/Driver_Wrapper.h"
#include "link/UsbIds.h"
#include "sim/GenericBootSim.h"
#include "sim/UsbBootPipe.h"

namespace {

using Bytes = std::vector<u8>;

constexpr u32 READ_SIZE = 0x100;

// How the device answers the read the test marks.
enum class Fault {
    TWICE,             // the answer twice, one after the other
    TWICE_IN_ONE,      // USB: both in one transfer, so the second starts in the first one's last packet
    AFTER_EMPTY,       // USB: an empty packet first, the answer once the host has given up
    PAST_THE_TIMEOUT,  // the answer once the host has given up on it
};

struct FaultCase {
    const char* what;
    Fault fault;
    u32 result;  // of the read answered so
};

// A device in the generic boot mode with memory of its own; the test reads
// 0x100 bytes at a time from it.
class StaleAnswerDevice {
public:
    StaleAnswerDevice()
    {
        for (u32 a = 0; a < 0x4000; ++a) sim.memory[a] = static_cast<u8>(a ^ (a >> 8) ^ 0x5A);
    }

    // A read of 0x0 whose answer comes with the fault; its result.
    u32 ReadWithFault(AbstractDriver& link, Fault f, u32 size = READ_SIZE)
    {
        fault = f;
        faultNext = true;
        Bytes got(size);
        return BootGeneric::Read(&link, got.data(), 0x0000, size, false);
    }

    // Whether this answer comes with the fault: only the first after ReadWithFault does.
    bool Faulted(const Bytes& answer)
    {
        if (!faultNext || answer.empty()) return false;
        faultNext = false;
        return true;
    }

    // A read that must return 0 holding the device's own bytes.
    ::testing::AssertionResult ReadsOwnBytes(AbstractDriver& link, u32 address, u32 size = READ_SIZE)
    {
        Bytes got(size);
        const u32 result = BootGeneric::Read(&link, got.data(), address, size, false);
        if (result != 0) return ::testing::AssertionFailure() << "read of " << Hex(address) << ": " << Hex(result);
        return ReadGave(address, result, got);
    }

    // A read may fail; one that returns 0 holds its own bytes.
    ::testing::AssertionResult NeverReadsOthersBytes(AbstractDriver& link, u32 address)
    {
        Bytes got(READ_SIZE);
        return ReadGave(address, BootGeneric::Read(&link, got.data(), address, READ_SIZE, false), got);
    }

    sim::GenericBootSim sim;
    Fault fault = Fault::TWICE;

private:
    bool faultNext = false;

    static std::string Hex(u32 value)
    {
        std::ostringstream text;
        text << "0x" << std::hex << value;
        return text.str();
    }

    ::testing::AssertionResult ReadGave(u32 address, u32 result, const Bytes& got)
    {
        if (result == 0 && got != sim.Dump(address, address + static_cast<u32>(got.size()) - 1)) {
            return ::testing::AssertionFailure() << "read of " << Hex(address) << " returned 0 with another request's "
                                                 << "bytes";
        }
        return ::testing::AssertionSuccess();
    }
};

// Over the USB boot link: the device's answers go back as transfers of
// 64-byte packets.
class UsbStaleAnswerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(libusb.IsLoaded());
        FakeUsbDeviceSpec spec = FakeLibusb::Device(USB_VENDOR_ID, USB_PRODUCT_ID_USB_BOOT, nullptr);
        libusb.AddBootDevice(spec, pipe);
        pipe.answer = [this](const Bytes& chunk) {
            const Bytes answer = device.sim.Feed(chunk);
            Answer(answer);
            return Bytes();
        };
        ASSERT_EQ(link.Open("", 1, 0), 0u) << GetResultInternalMessage();
    }

    void Answer(const Bytes& answer)
    {
        if (!device.Faulted(answer)) return Transfer(answer);
        switch (device.fault) {
        case Fault::TWICE: Transfer(answer); return Transfer(answer);
        case Fault::TWICE_IN_ONE: {
            Bytes both = answer;
            both.insert(both.end(), answer.begin(), answer.end());
            return Transfer(both);
        }
        case Fault::AFTER_EMPTY: pipe.QueuePacket({}); late = answer; return;
        case Fault::PAST_THE_TIMEOUT:
            // The host's transfer times out before the answer is there.
            libusb.failNext(0x82, LIBUSB_ERROR_TIMEOUT);
            return Transfer(answer);
        }
    }

    void Transfer(const Bytes& bytes)
    {
        for (size_t at = 0; at < bytes.size(); at += UsbBootPipe::PACKET) {
            pipe.QueuePacket(Bytes(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + UsbBootPipe::PACKET)));
        }
    }

    FakeLibusb libusb;
    UsbBootPipe pipe;
    StaleAnswerDevice device;
    Bytes late;  // an answer the device sends once the host has given up
    Driver_Wrapper link{new Driver_USB, nullptr};
};

TEST_F(UsbStaleAnswerTest, NoLaterReadTakesTheAnswerOfAnotherRequest)
{
    const FaultCase cases[] = {
        {"sent twice", Fault::TWICE, 0},
        {"sent twice in one transfer", Fault::TWICE_IN_ONE, 0},
        {"sent after an empty packet", Fault::AFTER_EMPTY, qvlerr::TOOL_COMMUNICATION},
        {"sent past the transfer's time-out", Fault::PAST_THE_TIMEOUT, qvlerr::TOOL_COMMUNICATION},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(device.ReadWithFault(link, c.fault), c.result);
        if (!late.empty()) Transfer(late);
        late.clear();
        EXPECT_TRUE(device.NeverReadsOthersBytes(link, 0x1000));
        EXPECT_TRUE(device.NeverReadsOthersBytes(link, 0x2000));
        // A failed transfer holds the link until it is opened again; the
        // answer still waiting at the device then belongs to nobody.
        ASSERT_EQ(link.Open("", 1, 0), 0u);
        EXPECT_TRUE(device.ReadsOwnBytes(link, 0x3000));
    }
}

// Where a request starts, what the device sent since the last exchange is
// dropped without waiting: a read kept waiting has brought it in. On a quiet
// link no read ends for want of a packet (each such end is a wait of its
// whole time on a real device), and one read stays waiting.
TEST_F(UsbStaleAnswerTest, ARequestStartOnAQuietLinkWaitsForNothing)
{
    const int quietBefore = libusb.Counters().quietEnds;
    for (u32 address = 0; address < 0x1000; address += READ_SIZE) EXPECT_TRUE(device.ReadsOwnBytes(link, address));
    EXPECT_EQ(libusb.Counters().quietEnds, quietBefore);
    EXPECT_EQ(libusb.Counters().submitted, 1);
    link.Close(0);
    EXPECT_EQ(libusb.Counters().submitted, 0) << "the waiting read ends with the link";
}

// A host controller ends each transfer a latency after its submit, so a
// doubled answer reaches the host a packet at a time, and the next request
// may start before its first packet has come. Reads of the same size follow,
// which would take a doubled answer as their own. The host controller goes on
// while the caller does something else: the reads it has ended wait to be
// handed back, and on a loaded machine the caller wakes late from each wait.
TEST_F(UsbStaleAnswerTest, ADoubledAnswerReachesNoLaterRequestWhenTransfersTakeTime)
{
    const struct {
        long latencyUs;
        u32 size;  // 0x20: an answer of one packet; 0x1000: of 65; 0x1040: of 66
        long wakeDelayUs;
    } cases[] = {{100, 0x20, 0},   {100, 0x1000, 0},  {100, 0x1040, 0},        {1000, 0x20, 0},
                 {1000, 0x1000, 0}, {1000, 0x1040, 0}, {1000, 0x1000, 20000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.latencyUs) + " us, " + std::to_string(c.size) + " bytes, waking " +
                     std::to_string(c.wakeDelayUs) + " us late");
        libusb.setLatency(c.latencyUs);
        libusb.setWakeDelay(c.wakeDelayUs);
        EXPECT_EQ(device.ReadWithFault(link, Fault::TWICE, c.size), 0u);
        EXPECT_TRUE(device.ReadsOwnBytes(link, 0x1000, c.size));
        EXPECT_TRUE(device.ReadsOwnBytes(link, 0x2000, c.size));
    }
}

// A system that refuses the ninth waiting read: a long answer still comes
// whole over the reads it took, and a doubled answer of one packet, whose
// reads it takes, still reaches no later request.
TEST_F(UsbStaleAnswerTest, ADoubledAnswerOfOnePacketReachesNoLaterRequestWhereTheSystemRefusesReadsAhead)
{
    libusb.setSubmitLimit(8);
    for (const long latencyUs : {100L, 1000L}) {
        SCOPED_TRACE(std::to_string(latencyUs) + " us");
        libusb.setLatency(latencyUs);
        const int refusedBefore = libusb.Counters().refusedSubmits;
        EXPECT_TRUE(device.ReadsOwnBytes(link, 0x3000, 0x1000));
        EXPECT_GT(libusb.Counters().refusedSubmits, refusedBefore) << "an answer of 65 packets meets the limit";
        EXPECT_EQ(device.ReadWithFault(link, Fault::TWICE, 0x20), 0u);
        EXPECT_TRUE(device.ReadsOwnBytes(link, 0x1000, 0x20));
        EXPECT_TRUE(device.ReadsOwnBytes(link, 0x2000, 0x20));
    }
}

// A clock of the probe's target that moves on a millisecond each time it is
// read, and hands the target's answers to the probe when they are due.
class ProbeLine : public TimeSource {
public:
    explicit ProbeLine(const FakeJLinkLibrary& probe) : send_(FAKE_JLINK(probe, FakeJLink_SendToHost)) { SetTimeSource(this); }
    ~ProbeLine() override { SetTimeSource(nullptr); }

    void SleepUs(u64 microseconds) override { Move(microseconds / 1000); }
    u64 SteadyMs() override
    {
        Move(1);
        return nowMs_;
    }

    // The device answers in order: nothing overtakes an answer still due.
    void Answer(const Bytes& bytes, u64 delayMs)
    {
        const u64 at = std::max(nowMs_ + delayMs, due_.empty() ? 0 : due_.back().at);
        due_.push_back({at, bytes});
    }

private:
    struct Due {
        u64 at;
        Bytes bytes;
    };
    void Move(u64 ms)
    {
        nowMs_ += ms;
        while (!due_.empty() && due_.front().at <= nowMs_) {
            send_(due_.front().bytes.data(), static_cast<u32>(due_.front().bytes.size()));
            due_.pop_front();
        }
    }

    FakeJLink_SendToHost_t* send_;
    u64 nowMs_ = 0;
    std::deque<Due> due_;
};

// Over the J-Link probe's UART, whose reads return what has arrived.
class JLinkStaleAnswerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(probe.IsLoaded());
        FAKE_JLINK(probe, FakeJLink_AddProbe)(123456, "J-Link Stand-in", "", 1);
        FAKE_JLINK(probe, FakeJLink_SetTarget)(&JLinkStaleAnswerTest::Receive, this);
        ASSERT_EQ(link.Open("123456", 1, 0), 0u) << GetResultInternalMessage();
        ASSERT_EQ(link.EnableCommPort(true), 0u);
    }
    void TearDown() override { FAKE_JLINK(probe, FakeJLink_SetTarget)(nullptr, nullptr); }

    static void Receive(void* context, const uint8_t* bytes, uint32_t length)
    {
        auto* self = static_cast<JLinkStaleAnswerTest*>(context);
        const Bytes answer = self->device.sim.Feed(Bytes(bytes, bytes + length));
        if (!self->device.Faulted(answer)) return self->line.Answer(answer, 0);
        if (self->device.fault == Fault::PAST_THE_TIMEOUT) {
            return self->line.Answer(answer, self->link.GetTimeout() + 300);
        }
        self->line.Answer(answer, 0);
        self->line.Answer(answer, 0);
    }

    FakeJLinkLibrary probe{JLINK_FAKE_PATH};
    ProbeLine line{probe};
    StaleAnswerDevice device;
    Driver_Wrapper link{new Driver_JLink(0, nullptr), nullptr};
};

TEST_F(JLinkStaleAnswerTest, NoLaterReadTakesTheAnswerOfAnotherRequest)
{
    const FaultCase cases[] = {
        {"sent twice", Fault::TWICE, 0},
        {"sent 0.3 s past the time-out", Fault::PAST_THE_TIMEOUT, qvlerr::TIMEOUT},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(device.ReadWithFault(link, c.fault), c.result);
        EXPECT_TRUE(device.ReadsOwnBytes(link, 0x1000));
        EXPECT_TRUE(device.ReadsOwnBytes(link, 0x2000));
    }
}

}  // namespace
