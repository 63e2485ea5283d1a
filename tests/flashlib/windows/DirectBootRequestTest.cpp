// The direct-boot link's requests over the scripted system calls, in both
// driver modes: no answer is taken for a request it does not belong to, also
// when transfers take a host controller's time; a request's start on a quiet
// link waits for nothing; a link used by a new thread for each request
// works though each thread's end aborts the reads it left waiting; and
// ending the reads ends those of every thread within the time-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/core/ResultCodes.h"
#include "flashlib/windows/DirectBootStandIn.h"
#include "link/Driver_USB.h"

namespace {

using Bytes = std::vector<u8>;

// The device's answer to the request k: one full packet and 6 bytes more,
// unless the test sets another length.
constexpr u32 ANSWER = 70;

Bytes AnswerTo(u8 k, u32 length = ANSWER)
{
    Bytes answer(length, k);
    for (u32 i = 0; i < length; ++i) answer[i] = static_cast<u8>(k + i / 64);  // each packet its own
    return answer;
}

// How the device answers the request the test marks.
enum class Fault {
    NONE,
    TWICE,             // the answer twice, one after the other
    AFTER_EMPTY,       // an empty packet first, the answer once the host has given up
    PAST_THE_TIMEOUT,  // the answer once the host's read has run into its time-out
    SILENT,            // no answer at all
};

class DirectBootRequestTest : public DirectBootStandInTest {
protected:
    void SetUp() override
    {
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
        case Fault::NONE: return Transfer(AnswerTo(k, length));
        case Fault::TWICE: Transfer(AnswerTo(k, length)); return Transfer(AnswerTo(k, length));
        case Fault::AFTER_EMPTY: device->QueueRead(in, {}, Completion::PENDING); late = AnswerTo(k); return;
        case Fault::PAST_THE_TIMEOUT: device->QueueRead(in, {}, Completion::NEVER); late = AnswerTo(k); return;
        case Fault::SILENT: return;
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
        Bytes got(length);
        const u32 result = link.SendRecv(&k, 1, got.data(), length);
        if (result == 0) return got;
        link.ExchangeFailed(result);
        return {};
    }

    Fault fault = Fault::NONE;
    u32 length = ANSWER;  // of the answers and of what each request asks for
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

// A host controller ends each transfer a latency after its call, so a
// doubled answer reaches the host a packet at a time, and the next request
// may start before its first packet has come. The host controller goes on
// while the caller does something else, and on a loaded machine the caller
// wakes late from each wait.
TEST_P(DirectBootRequestTest, ADoubledAnswerReachesNoLaterRequestWhenTransfersTakeTime)
{
    const struct {
        long latencyUs;
        u32 length;  // one packet, 64 or 65
        long wakeDelayUs;
    } cases[] = {{100, 40, 0},   {100, 4096, 0},  {100, 4100, 0},        {1000, 40, 0},
                 {1000, 4096, 0}, {1000, 4100, 0}, {1000, 4100, 20000}};
    u8 k = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.latencyUs) + " us, " + std::to_string(c.length) + " bytes, waking " +
                     std::to_string(c.wakeDelayUs) + " us late");
        system.SetCompletionLatency(std::chrono::microseconds(c.latencyUs));
        system.SetWakeDelay(std::chrono::microseconds(c.wakeDelayUs));
        length = c.length;
        fault = Fault::TWICE;
        const u8 marked = k++;
        EXPECT_EQ(Request(marked), AnswerTo(marked, length));
        for (int i = 0; i < 2; ++i, ++k) EXPECT_EQ(Request(k), AnswerTo(k, length));
    }
}

// Windows aborts what a thread started when that thread ends: here the reads
// the link leaves waiting at the end of each request, with and without a
// host controller's time.
TEST_P(DirectBootRequestTest, RequestsEachOnAThreadThatEndsGetTheirAnswers)
{
    for (const long latencyUs : {0L, 100L}) {
        SCOPED_TRACE(std::to_string(latencyUs) + " us");
        if (latencyUs != 0) system.SetCompletionLatency(std::chrono::microseconds(latencyUs));
        for (u8 k = 1; k <= 3; ++k) {
            Bytes got;
            std::thread([&] { got = Request(k); }).join();
            EXPECT_EQ(got, AnswerTo(k)) << "request " << int(k);
        }
        EXPECT_EQ(Request(4), AnswerTo(4)) << "and on this thread";
    }
}

// A thread's end aborts the read it left waiting, so what the device sends
// afterwards, here a late copy of the last answer, waits at the device until
// the next request issues the read again.
TEST_P(DirectBootRequestTest, ALateCopySentOnceTheThreadThatLeftItsReadEndedReachesNoRequest)
{
    system.SetCompletionLatency(std::chrono::microseconds(100));
    Bytes first;
    std::thread([&] { first = Request(1); }).join();
    EXPECT_EQ(first, AnswerTo(1));
    Transfer(AnswerTo(1));
    EXPECT_EQ(Request(2), AnswerTo(2));
    EXPECT_EQ(Request(3), AnswerTo(3));
}

// A thread that ends while another thread's request is on its way aborts
// the read it left waiting, which that request was to take its answer with.
TEST_P(DirectBootRequestTest, AThreadThatEndsDuringAnotherThreadsRequestLeavesItItsAnswer)
{
    system.SetCompletionLatency(std::chrono::milliseconds(50));
    std::mutex m;
    std::condition_variable changed;
    bool answered = false, leave = false;
    Bytes first;
    std::thread earlier([&] {
        first = Request(1);
        std::unique_lock<std::mutex> lock(m);
        answered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return leave; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        changed.wait(lock, [&] { return answered; });
    }
    // It ends once the next request waits for its own write.
    system.onWait = [&] {
        std::lock_guard<std::mutex> lock(m);
        leave = true;
        changed.notify_all();
    };
    EXPECT_EQ(Request(2), AnswerTo(2));
    earlier.join();
    system.onWait = nullptr;
    EXPECT_EQ(first, AnswerTo(1));
    EXPECT_EQ(system.EndedWithTheirThread(), 1u) << "the read it left waiting";
    EXPECT_EQ(Request(3), AnswerTo(3));
}

// Ending a session's reads, by a close or by a receive that times out, ends
// every read of the link whatever thread issued it, also one a thread that
// lives on left waiting, and waits for them no longer than the link's
// time-out, also where the driver does not end a cancelled read.
TEST_P(DirectBootRequestTest, EndingTheReadsEndsThoseOfEveryThreadWithinTheTimeOut)
{
    constexpr auto TIMEOUT = std::chrono::milliseconds(10000);  // the transport's, as opened
    const struct {
        const char* what;
        bool close;            // else a receive that times out
        bool otherThreadLeft;  // a thread that lives on left the read waiting
        bool ignoresCancel;
    } cases[] = {
        {"a close, the read another thread's", true, true, false},
        {"a receive that times out, the first read another thread's", false, true, false},
        {"a close, the driver ending no cancelled read", true, false, true},
        {"a receive that times out, the driver ending no cancelled read", false, false, true},
    };
    u8 k = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(link.Open("", INTERFACE_USB, 0), 0u);
        std::mutex m;
        std::condition_variable changed;
        bool answered = false, leave = false;
        std::thread worker;
        if (c.otherThreadLeft) {
            worker = std::thread([&, marked = k] {
                const Bytes got = Request(marked);
                std::unique_lock<std::mutex> lock(m);
                answered = got == AnswerTo(marked);
                leave = leave || !answered;
                changed.notify_all();
                changed.wait(lock, [&] { return leave; });
            });
            std::unique_lock<std::mutex> lock(m);
            changed.wait(lock, [&] { return answered || leave; });
            ASSERT_TRUE(answered) << "the worker's request";
        } else {
            ASSERT_EQ(Request(k), AnswerTo(k));
        }
        ++k;
        device->ignoresCancel = c.ignoresCancel;
        system.ClearLog();
        const size_t waitsBefore = system.WaitTimeouts().size();
        const auto start = std::chrono::steady_clock::now();
        if (c.close) {
            link.Close(0);
        } else {
            fault = Fault::SILENT;
            link.BeginRequest();
            Bytes got(length);
            EXPECT_EQ(link.SendRecv(&k, 1, got.data(), length), qvlerr::TOOL_COMMUNICATION);
            ++k;
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, TIMEOUT);
        EXPECT_EQ(system.Count("GetOverlappedResult blocked"), 0u) << "a wait that would never end";
        for (size_t i = waitsBefore; i < system.WaitTimeouts().size(); ++i) {
            EXPECT_LE(system.WaitTimeouts()[i], TIMEOUT.count());
        }
        if (!c.ignoresCancel) {
            EXPECT_EQ(system.Outstanding(), 0u) << "every read ended";
        } else if (c.close) {
            EXPECT_EQ(system.OpenHandles(), 1u) << "the event of the read the driver holds, where it may set it";
        }
        device->ignoresCancel = false;
        if (worker.joinable()) {
            {
                std::lock_guard<std::mutex> lock(m);
                leave = true;
                changed.notify_all();
            }
            worker.join();
        }
        link.Close(0);
    }
}

INSTANTIATE_TEST_SUITE_P(BothDriverModes, DirectBootRequestTest, ::testing::Bool(), DriverModeName);

}  // namespace
