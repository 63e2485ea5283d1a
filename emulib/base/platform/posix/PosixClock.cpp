/*
 * Supplies the default clock from the POSIX monotonic clock, so setting the wall time does not
 * move its readings.
 */
#include <ctime>

#include "base/Shims.h"

namespace qmx {
namespace {

class MonotonicClock : public ShimClock {
public:
    uint64_t NowMs() override
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
    }

    void SleepMs(uint32_t milliseconds) override
    {
        const uint64_t us = uint64_t(milliseconds) * 1000;
        timespec wait{time_t(us / 1000000), long(us % 1000000) * 1000};
        // An interrupted nanosleep leaves the unslept time in wait, so the next pass sleeps only
        // the remainder.
        while (nanosleep(&wait, &wait) != 0) {
        }
    }
};

}  // namespace

ShimClock& SystemShimClock()
{
    static MonotonicClock clock;
    return clock;
}

}  // namespace qmx
