#pragma once

#include <vector>

#include "api/core/TimeSource.h"

// A clock that advances only when the code under test waits.
class FakeClock : public TimeSource {
public:
    FakeClock() { SetTimeSource(this); }
    ~FakeClock() override { SetTimeSource(nullptr); }

    void SleepUs(u64 microseconds) override
    {
        sleeps.push_back(microseconds);
        nowUs += microseconds;
    }
    u64 SteadyMs() override { return nowUs / 1000; }
    void Advance(u64 microseconds) { nowUs += microseconds; }

    std::vector<u64> sleeps;
    u64 nowUs = 0;
};

// A clock that jumps far past any time-out once it has been read: every
// reading after the first lies 1000 s later. It stands for a receive whose
// bytes arrive only after the time-out has run out.
class JumpingClock : public TimeSource {
public:
    JumpingClock() { SetTimeSource(this); }
    ~JumpingClock() override { SetTimeSource(nullptr); }
    void SleepUs(u64) override {}
    u64 SteadyMs() override { return reads++ == 0 ? 0 : 1000000; }
    u32 reads = 0;
};
