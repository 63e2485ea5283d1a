/*
 * Chooses how to wait from the length rounded up to milliseconds: 9001 us becomes 10 ms and spins
 * on the timer.
 */
#include "windows/api/core/WaitPlan.h"

WaitPlan PlanWait(u64 microseconds, bool haveCounter)
{
    if (microseconds == 0) return {WaitKind::NONE, 0};
    const u64 ms = (microseconds + 999) / 1000;
    // Without a counter, these short waits fall through to the timer spin.
    if (haveCounter && ms < 10) return {WaitKind::COUNTER_SPIN, ms};
    if (ms >= 50) return {WaitKind::SLEEP, ms};
    return {WaitKind::TIMER_SPIN, ms};
}
