// The direct-boot link's requests over the scripted system calls, in both
// driver modes: no answer is taken for a request it does not belong to, and a
// request's start on a quiet link waits for nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/core/ResultCodes.h"
#include "fakes/winusb/FakeUsbSystem.h"
#include "link/Driver_USB.h"
#include "link/UsbIds.h"
#include "windows/link/UsbDiscovery.h"

namespace {

using Bytes = std::vector<u8>;

// The device's answer to the request k: one full packet and 6 bytes more.
constexpr u32 ANSWER = 70;

Bytes AnswerTo(u8 k)
{
    return Bytes(ANSWER, k);
}

// How the device answers the request the test marks.
enum class Fault {
    NONE,
    TWICE,             // the answer twice, one after the other
    AFTER_EMPTY,       // an empty packet first, the answer once the host has given up
    PAST_THE_TIMEOUT,  // the answer once the host's read has run into its time-out
};

class DirectBootRequestTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        const bool winUsb = GetParam();
        out = winUsb ? PipeChannel(0x01) : ControlChannel(0x80002094);
        in = winUsb ? PipeChannel(0x82) : ControlChannel(0x80002018);
        device = &system.AddDevice(FakeUsbSystem::DevicePath(USB_VENDOR_ID, USB_PRODUCT_ID_USB_BOOT, "T1"),
                                   USB_CLASS_USB_DEVICE,
                                   winUsb ? FakeUsbSystem::SETUP_CLASS_USB_DEVICE : FakeUsbSystem::SETUP_CLASS_MAKER);
        // IN endpoint 0x81 first, OUT endpoint 0x01 second, 64 bytes each.
        FakeTransfer configuration;
        configuration.bytes = {9, 2, 32, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 0xFF, 0, 0, 0,
                               7, 5, 0x81, 2, 64, 0, 0, 7, 5, 0x01, 2, 64, 0, 0};
        device->SetStandingAnswer(ControlChannel(0x80002004), configuration);
        device->controlReadsWaitForData = true;
        device->onWrite = [this](FakeUsbDevice&, const std::string& channel, const Bytes& data) {
            if (channel == out) Answer(data[0]);
        };
        ASSERT_EQ(link.Open("", INTERFACE_USB, 0), 0u);
    }

    void Answer(u8 k)
    {
        const Fault f = fault;
        fault = Fault::NONE;
        switch (f) {
        case Fault::NONE: return Transfer(AnswerTo(k));
        case Fault::TWICE: Transfer(AnswerTo(k)); return Transfer(AnswerTo(k));
        case Fault::AFTER_EMPTY: device->QueueRead(in, {}, Completion::PENDING); late = AnswerTo(k); return;
        case Fault::PAST_THE_TIMEOUT: device->QueueRead(in, {}, Completion::NEVER); late = AnswerTo(k); return;
        }
    }

    // The bytes as the device sends them: packets of at most 64 bytes.
    void Transfer(const Bytes& bytes)
    {
        for (size_t at = 0; at < bytes.size(); at += 64) {
            device->QueueRead(in, Bytes(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + 64)),
                              Completion::PENDING);
        }
    }

    // One request as a command layer makes it; the answer it got, or none.
    Bytes Request(u8 k)
    {
        link.BeginRequest();
        Bytes got(ANSWER);
        const u32 result = link.SendRecv(&k, 1, got.data(), ANSWER);
        if (result == 0) return got;
        link.ExchangeFailed(result);
        return {};
    }

    FakeUsbSystem system;
    ScopedUsbSystem installed{system};
    FakeUsbDevice* device = nullptr;
    std::string out, in;
    Fault fault = Fault::NONE;
    Bytes late;  // an answer the device sends once the host has given up
    Driver_USB link;
};

TEST_P(DirectBootRequestTest, NoRequestTakesTheAnswerOfAnother)
{
    const struct {
        const char* what;
        Fault fault;
        bool answered;  // the marked request gets its answer
        bool reopen;    // its failure holds the link until it is opened again
    } cases[] = {
        {"sent twice", Fault::TWICE, true, false},
        {"sent after an empty packet", Fault::AFTER_EMPTY, false, false},
        {"sent past the read's time-out", Fault::PAST_THE_TIMEOUT, false, true},
    };
    u8 k = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fault = c.fault;
        const u8 marked = k++;
        EXPECT_EQ(Request(marked), c.answered ? AnswerTo(marked) : Bytes());
        Transfer(late);
        late.clear();
        if (c.reopen) {
            EXPECT_EQ(Request(k), Bytes());
            ASSERT_EQ(link.Open("", INTERFACE_USB, 0), 0u);
        }
        for (int i = 0; i < 2; ++i, ++k) EXPECT_EQ(Request(k), AnswerTo(k));
    }
}

// The read kept waiting has brought in what the device sent, so a look at
// it reads the record the driver completes: it waits for nothing, aborts
// nothing, and makes no call at all.
TEST_P(DirectBootRequestTest, ARequestStartOnAQuietLinkWaitsForNothing)
{
    ASSERT_EQ(Request(1), AnswerTo(1));
    system.ClearLog();
    link.BeginRequest();
    EXPECT_EQ(system.Log(), std::vector<std::string>());
    EXPECT_EQ(system.Outstanding(), 1u) << "the read waits on";
    EXPECT_EQ(Request(2), AnswerTo(2));
}

INSTANTIATE_TEST_SUITE_P(BothDriverModes, DirectBootRequestTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& mode) { return mode.param ? "WinUsb" : "Driver"; });

}  // namespace
