#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

#include "fakes/FakeClock.h"
#include "fakes/FakeLink.h"

// A serial line in time, on the fake clock: each answer of the device model
// arrives after the delay it names, and never before an earlier answer. A read waits on the clock for its bytes
// up to the time-out; bytes that arrive later stay on the line for the next
// reads, as a real port keeps them, unless the reader drops them.
class TimedLink : public FakeLink {
public:
    struct Answer {
        std::vector<u8> bytes;
        u64 delayMs = 0;
    };
    using TimedDevice = std::function<std::vector<Answer>(const std::vector<u8>& chunk)>;

    TimedLink(FakeClock& clock, TimedDevice device) : clock_(clock), device_(std::move(device)) {}

    u32 SendRecv(const u8* send, u32 sendLength, u8* recv, u32 recvLength) override
    {
        SetResult(0);
        if (sendLength != 0) {
            const std::vector<u8> chunk(send, send + sendLength);
            frames.push_back(chunk);
            for (const Answer& a : device_(chunk)) {
                // The device answers in order: nothing overtakes an answer still due.
                const u64 at = std::max(NowMs() + a.delayMs, line_.empty() ? 0 : line_.back().at);
                for (u8 b : a.bytes) line_.push_back({at, b});
            }
        }
        if (recvLength == 0) return 0;
        const u64 deadline = NowMs() + timeout;
        u32 got = 0;
        while (got < recvLength && !line_.empty() && line_.front().at <= deadline) {
            Advance(line_.front().at);
            recv[got++] = line_.front().byte;
            line_.pop_front();
        }
        if (got == recvLength) return 0;
        Advance(deadline + 1);
        return SetResult(qvlerr::TIMEOUT);
    }

    void DiscardInput() override
    {
        DropArrived();
        ++discards;
    }
    // A port's flush of both directions drops what has arrived as well.
    void ClearBuffer() override { DropArrived(); }
    void DiscardInputFor(u32 milliseconds) override
    {
        Advance(NowMs() + milliseconds);
        DiscardInput();
        drained.push_back(milliseconds);
    }

    u32 discards = 0;
    std::vector<u32> drained;

private:
    struct Timed {
        u64 at;
        u8 byte;
    };
    u64 NowMs() const { return clock_.nowUs / 1000; }
    void DropArrived()
    {
        while (!line_.empty() && line_.front().at <= NowMs()) line_.pop_front();
    }
    void Advance(u64 ms)
    {
        if (ms > NowMs()) clock_.nowUs = ms * 1000;
    }

    FakeClock& clock_;
    TimedDevice device_;
    std::deque<Timed> line_;
};
