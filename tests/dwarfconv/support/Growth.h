#pragma once
// How the cost of a piece of the converter grows with its input: the
// processor time, or the bytes asked of operator new, of a run on an input
// of some size and of one on an input four times as large. Either may grow
// at most 4.5 times, the small run's taken as at least a floor, so that a run
// too short to time does not decide.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <functional>

namespace dwc::test {

// Under the sanitizers the same work takes some ten times as long, and
// their own bookkeeping grows faster than the work, which put linear work at
// 4.4 to 4.5 times on a loaded machine: the time floors grow with it, while a
// cost that grows with the square of the input still shows as 15 times.
#if defined(__SANITIZE_ADDRESS__)
constexpr double INSTRUMENTED = 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr double INSTRUMENTED = 10;
#else
constexpr double INSTRUMENTED = 1;
#endif
#else
constexpr double INSTRUMENTED = 1;
#endif

constexpr double GROWTH = 4.5;                           // for four times the input
constexpr double TIME_FLOOR = 0.05 * INSTRUMENTED;       // seconds, on images of the bench's sizes
constexpr double SMALL_TIME_FLOOR = 0.02 * INSTRUMENTED; // seconds, on images some ten times smaller
constexpr double BYTES_FLOOR = 1 << 20;                  // bytes asked of operator new

// The processor time the calling thread spends in work, in seconds: the
// least of a few runs, so that a moment of load does not decide.
inline double processorSeconds(const std::function<void()>& work, int runs = 3)
{
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    double least = 1e9;
    for (int run = 0; run < runs; ++run) {
        const double start = now();
        work();
        least = std::min(least, now() - start);
    }
    return least;
}

// The large run's cost against the small one's, the latter taken as at
// least floor.
inline double growth(double small, double large, double floor) { return large / std::max(small, floor); }

// Whether cost(4 * size) is at most GROWTH times cost(size), the latter taken
// as at least floor; cost measures a run on an input of the size given.
inline testing::AssertionResult growsWithTheInput(const std::function<double(uint32_t size)>& cost, uint32_t size,
                                                  double floor)
{
    const double small = cost(size), large = cost(4 * size);
    if (large <= GROWTH * std::max(small, floor)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "size " << size << " costs " << small << ", size " << 4 * size << " costs "
                                       << large << ": more than " << GROWTH << " times " << std::max(small, floor);
}

}  // namespace dwc::test
