// A caller's job over the USB boot link through the exported functions,
// linked into this program over the stand-in system calls, in both driver
// modes: each part of it runs on a thread of its own that ends after it, as
// a window program runs its operations on worker threads. Windows aborts
// what a thread started when the thread ends, here the reads the link
// leaves waiting at the device.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/core/QVL.h"
#include "flashlib/windows/DirectBootStandIn.h"
#include "sim/GenericBootSim.h"

namespace {

using Bytes = std::vector<u8>;

constexpr u32 GENERIC = 1, TOOL_USB = 3, INTERFACE_USB_BOOT = 4, MODE_ENTRY = 1;
constexpr u32 INPUT_CLOCK = 4915200, RATE = 38400;
constexpr u32 READ_START = 0x0000, READ_END = 0x0FFF;
constexpr u32 WRITE_START = 0x4000, WRITE_END = 0x5FFF;  // one erase block

class UsbJobThreadsTest : public DirectBootStandInTest {
protected:
    void SetUp() override
    {
        device->onWrite = [this](FakeUsbDevice& d, const std::string& channel, const Bytes& data) {
            if (channel != out) return;
            const Bytes answer = sim.Feed(data);
            for (size_t at = 0; at < answer.size(); at += 64) {
                d.QueueRead(in, Bytes(answer.begin() + at, answer.begin() + std::min(answer.size(), at + 64)),
                            Completion::PENDING);
            }
        };
        sim.clockModes = {0x00};
        sim.ExpectLongSync(true);
        for (u32 a = READ_START; a <= READ_END; ++a) sim.memory[a] = static_cast<u8>(a ^ (a >> 8));
    }

    // Runs the part on a new thread, which ends before this returns.
    static u32 OnItsOwnThread(const std::function<u32()>& part)
    {
        u32 result = 0xFFFFFFFF;
        std::thread([&] { result = part(); }).join();
        return result;
    }

    u32 Connect()
    {
        session = QVL_Open(GENERIC, TOOL_USB, "", INTERFACE_USB_BOOT, 0, nullptr, nullptr);
        if (session == nullptr) return QVL_GetLastError();
        const Bytes id(16, 0x11);
        u32 result = QVL_SetConnectInfo(session, 1, static_cast<u32>(id.size()), id.data());
        if (result == 0) result = QVL_Connect(session, MODE_ENTRY, 0, 0);
        if (result == 0) result = QVL_SetupClock(session, 1, INPUT_CLOCK, 0, 0);
        if (result == 0) result = QVL_SetupBaudrate(session, RATE);
        return result;
    }

    // Reads the device's bytes back, then erases, writes and verifies a block.
    u32 Job()
    {
        QVL_HEXHANDLE* readBack = QVLHex_Create();
        const u32 readStart = READ_START, readEnd = READ_END, writeStart = WRITE_START, writeEnd = WRITE_END;
        u32 result = QVL_RangeReadArray(session, readBack, 1, &readStart, &readEnd, 0);
        Bytes got(READ_END - READ_START + 1);
        if (result == 0) result = QVLHex_GetData(readBack, READ_START, static_cast<u32>(got.size()), got.data(), 0);
        QVLHex_Delete(readBack);
        if (result == 0 && got != sim.Dump(READ_START, READ_END)) return 0xBAD;
        if (result == 0) result = QVL_RangeEraseArray(session, 1, &writeStart, &writeEnd, 0);
        if (result == 0) result = QVL_RangeWriteArray(session, image, 1, &writeStart, &writeEnd, 0x20);
        if (result == 0) result = QVL_RangeVerifyArray(session, image, 1, &writeStart, &writeEnd, 0);
        return result;
    }

    sim::GenericBootSim sim;
    QVL_FLASHHANDLE* session = nullptr;
    QVL_HEXHANDLE* image = nullptr;
};

TEST_P(UsbJobThreadsTest, EachPartOnAThreadThatEndsReturns0)
{
    for (const long latencyUs : {0L, 100L}) {
        SCOPED_TRACE(std::to_string(latencyUs) + " us");
        if (latencyUs != 0) system.SetCompletionLatency(std::chrono::microseconds(latencyUs));
        image = QVLHex_Create();
        Bytes data(WRITE_END - WRITE_START + 1);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i * 7 + 3);
        ASSERT_EQ(QVLHex_SetData(image, WRITE_START, static_cast<u32>(data.size()), data.data(), 0), 0u);

        EXPECT_EQ(OnItsOwnThread([&] { return Connect(); }), 0u) << "the connect";
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(OnItsOwnThread([&] { return Job(); }), 0u) << "the first job";
        EXPECT_EQ(OnItsOwnThread([&] { return Job(); }), 0u) << "the second job";
        EXPECT_EQ(Job(), 0u) << "a job on this thread";
        EXPECT_EQ(sim.Dump(WRITE_START, WRITE_END), data);
        EXPECT_EQ(QVL_Close(session, 0), 0u);
        QVLHex_Delete(image);
        EXPECT_EQ(system.Outstanding(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(BothDriverModes, UsbJobThreadsTest, ::testing::Bool(), DriverModeName);

}  // namespace
