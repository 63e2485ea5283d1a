#pragma once

#include <cstdint>

// Times of the facility's 120 MHz sample clock in nanoseconds (12 clocks
// per 100 ns), and the clock calibration of a frame type.
namespace recorder {

inline constexpr uint64_t kMaxClock = 0xFFFFFFFFFFFF;
inline constexpr uint64_t kMaxTime = 0x855555555554D;

constexpr uint64_t ClockToTime(uint64_t clocks) { return clocks > kMaxClock ? kMaxTime : (clocks * 100 + 6) / 12; }
constexpr uint64_t TimeToClock(uint64_t ns) { return ns > kMaxTime ? kMaxClock : (ns * 12 + 50) / 100; }

constexpr uint64_t FirstClockAtOrAfter(uint64_t t)
{
    const uint64_t c = TimeToClock(t);
    return ClockToTime(c) < t ? c + 1 : c;
}

constexpr uint64_t LastClockAtOrBefore(uint64_t t)
{
    const uint64_t c = TimeToClock(t);
    return ClockToTime(c) > t ? c - 1 : c;
}

// c + calibration, 0 where a negative calibration exceeds c.
constexpr uint64_t CalibratedClock(uint64_t c, int64_t calibration)
{
    if (calibration < 0) {
        const uint64_t down = uint64_t(0) - uint64_t(calibration);
        return down > c ? 0 : c - down;
    }
    return c + uint64_t(calibration);
}

constexpr uint64_t CalibratedTime(uint64_t c, int64_t calibration) { return ClockToTime(CalibratedClock(c, calibration)); }

// A bound clock less the calibration, 0 where that falls below 0.
constexpr uint64_t UncalibratedClock(uint64_t c, int64_t calibration)
{
    return calibration == INT64_MIN ? c : CalibratedClock(c, -calibration);
}

}  // namespace recorder
