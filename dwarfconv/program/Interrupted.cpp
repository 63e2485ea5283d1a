#include "program/Interrupted.h"

#ifndef _WIN32
#include <signal.h>

#include "wholefile/WholeFile.h"
#endif

namespace dwc {

#ifdef _WIN32
void removeTemporariesWhenInterrupted() {}
#else
namespace {

void removeAndEnd(int number)
{
    wholefile::RemoveUnfinishedTemporaries();
    // The handler was reset on entry; the signal, held until it returns,
    // then ends the program as it would have.
    raise(number);
}

}  // namespace

void removeTemporariesWhenInterrupted()
{
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (sigaction(number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = removeAndEnd;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(number, &action, nullptr);
    }
}
#endif

}  // namespace dwc
