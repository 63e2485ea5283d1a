#pragma once

// For a child process of a Linux test: a handler of the signal as a program
// installs one (it removes the unfinished temporaries, then ends the process
// by that signal), and the signal raised just as the next temporary has been
// made, before that temporary is held for the handler.
#include <signal.h>

#include "wholefile/Seam.h"
#include "wholefile/WholeFile.h"

namespace test {

inline void RaiseAsTheTemporaryIsMade(int signal)
{
    struct sigaction action {};
    action.sa_handler = [](int number) {
        wholefile::RemoveUnfinishedTemporaries();
        raise(number);
    };
    action.sa_flags = SA_RESETHAND;
    sigaction(signal, &action, nullptr);
    static int raised;
    raised = signal;
    wholefile::SetStepCall(
        [](wholefile::Step step, void*) {
            if (step == wholefile::Step::Created) raise(raised);
        },
        nullptr);
}

}  // namespace test
