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

#include "flashlib/UsbBootJob.h"
#include "flashlib/windows/DirectBootStandIn.h"

namespace {

using Bytes = std::vector<u8>;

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
#define USB_BOOT_JOB_LINKED(name) calls.name##_ = &name;
        USB_BOOT_JOB_FUNCTIONS(USB_BOOT_JOB_LINKED)
#undef USB_BOOT_JOB_LINKED
    }

    // Runs the part on a new thread, which ends before this returns.
    static u32 OnItsOwnThread(const std::function<u32()>& part)
    {
        u32 result = 0xFFFFFFFF;
        std::thread([&] { result = part(); }).join();
        return result;
    }

    sim::GenericBootSim sim;
    UsbBootJobCalls calls;
};

TEST_P(UsbJobThreadsTest, EachPartOnAThreadThatEndsReturns0)
{
    for (const long latencyUs : {0L, 100L}) {
        SCOPED_TRACE(std::to_string(latencyUs) + " us");
        if (latencyUs != 0) system.SetCompletionLatency(std::chrono::microseconds(latencyUs));
        UsbBootJob job(calls, sim);
        EXPECT_EQ(OnItsOwnThread([&] { return job.Connect(); }), 0u) << "the connect";
        ASSERT_NE(job.Session(), nullptr);
        EXPECT_EQ(OnItsOwnThread([&] { return job.Run(); }), 0u) << "the first job";
        EXPECT_EQ(OnItsOwnThread([&] { return job.Run(); }), 0u) << "the second job";
        EXPECT_EQ(job.Run(), 0u) << "a job on this thread";
        EXPECT_EQ(job.Close(), 0u);
        EXPECT_EQ(system.Outstanding(), 0u);
    }
}

// A system whose resources for transfers are used up refuses a read ahead
// while others wait: the link goes on with those. Reads pile up while the
// host controller takes its time; without one, a read started once the
// device has answered ends in its call.
TEST_P(UsbJobThreadsTest, AJobReturns0WhereTheSystemRefusesReadsAhead)
{
    for (const size_t most : {8, 2}) {
        const size_t refusedBefore = system.RefusedReads();
        system.mostRunningReads = most;
        for (const long latencyUs : {100L, 1000L}) {
            SCOPED_TRACE(std::to_string(most) + " reads at most, " + std::to_string(latencyUs) + " us");
            system.SetCompletionLatency(std::chrono::microseconds(latencyUs));
            UsbBootJob job(calls, sim);
            EXPECT_EQ(job.Connect(), 0u) << "the connect";
            EXPECT_EQ(job.Run(), 0u) << "the job";
            EXPECT_EQ(job.Close(), 0u);
            EXPECT_EQ(system.Outstanding(), 0u);
            EXPECT_EQ(system.OpenHandles(), 0u);
        }
        EXPECT_GT(system.RefusedReads(), refusedBefore) << "the system refused reads at " << most;
    }
}

INSTANTIATE_TEST_SUITE_P(BothDriverModes, UsbJobThreadsTest, ::testing::Bool(), DriverModeName);

}  // namespace
