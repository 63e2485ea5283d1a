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
