#pragma once
// What a piece of work costs as its input grows: the processor time of one
// call on an image and on one four times as large, the least of a few runs
// each. 4x the input may cost 4.5x the time; the small run counts as at
// least 0.02 s, so that work that hardly takes any time never counts as
// growing (the bench, on images some ten times larger, takes 0.05 s).
#include <time.h>

#include <algorithm>
#include <functional>

namespace dwc::test {

constexpr double GROWTH_BOUND = 4.5;

inline double processorSeconds(const std::function<void()>& work, int runs = 3)
{
    double least = 1e9;
    for (int run = 0; run < runs; ++run) {
        timespec before{}, after{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
        work();
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
        least = std::min(least, double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) / 1e9);
    }
    return least;
}

// The large run's time against the small one's, the small one taken as at
// least 0.02 s.
inline double growth(double small, double large)
{
    return large / std::max(small, 0.02);
}

}  // namespace dwc::test
