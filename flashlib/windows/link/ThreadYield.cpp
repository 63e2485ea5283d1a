/*
 * Gives up the processor to another ready thread, if there is one.
 */
#include "link/ThreadYield.h"

#include <windows.h>

void YieldThread()
{
    SwitchToThread();
}
