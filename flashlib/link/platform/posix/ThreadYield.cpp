/*
 * Gives up the processor through the POSIX scheduler call, without a minimum wait.
 */
#include "link/ThreadYield.h"

#include <sched.h>

void YieldThread()
{
    sched_yield();
}
