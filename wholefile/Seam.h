#pragma once

#include <cstdint>

// Where tests reach into a save: a call at the moments between its steps,
// and on Windows the system calls that Wine cannot make fail or keep what
// Windows keeps. Nothing is set in a shipped program.
namespace wholefile {

enum class Step {
    Looked,     // the folder is open and the target looked at; nothing is created yet
    Replacing,  // the temporary is complete and closed; the target is about to be replaced
};
using StepCall = void (*)(Step step, void* context);
// nullptr: no call.
void SetStepCall(StepCall call, void* context);
// Makes the call set, if any; the bodies call it at each step.
void Reach(Step step);

#ifdef _WIN32
struct SystemCalls {
    // ReplaceFileW without a backup: true, or false with the error set.
    bool (*replace)(const wchar_t* replaced, const wchar_t* replacement);
    // The pause between two tries of a replacement that another is in the
    // way of.
    void (*wait)(uint32_t milliseconds);
};
// nullptr: the system's.
void SetSystemCalls(const SystemCalls* calls);
#endif

}  // namespace wholefile
