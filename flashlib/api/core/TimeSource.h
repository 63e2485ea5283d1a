#pragma once

#include "api/core/Types.h"

// The flash library's one source of waits and of the steady clock. Tests put
// a fake clock in its place so that long time-outs run in microseconds.
class TimeSource {
public:
    virtual ~TimeSource() = default;
    virtual void SleepUs(u64 microseconds) = 0;
    virtual u64 SteadyMs() = 0;
};

TimeSource& GetTimeSource();
// nullptr restores the system clock.
void SetTimeSource(TimeSource* source);

// Milliseconds of the steady clock, for command time-outs.
inline u64 SteadyClockMs() { return GetTimeSource().SteadyMs(); }
