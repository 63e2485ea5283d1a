#pragma once

#include "api/core/Types.h"

// How a wait of a given length is spent on Windows: waits below 10 ms spin
// on the performance counter (exact to the microsecond), waits below 50 ms
// spin on the 1 ms multimedia timer, longer ones give the processor away.
enum class WaitKind { NONE, COUNTER_SPIN, TIMER_SPIN, SLEEP };

struct WaitPlan {
    WaitKind kind;
    u64 milliseconds;  // the wait rounded up to whole milliseconds
};

WaitPlan PlanWait(u64 microseconds, bool haveCounter);
