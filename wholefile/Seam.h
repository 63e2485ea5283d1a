#pragma once

#include <cstdint>

// Where tests reach into a save: a call at the moments between its steps,
// the bits its temporaries' names are drawn from, and on Windows the
// one-step replacement and the pause between its tries. Nothing is set in a
// shipped program.
namespace wholefile {

enum class Step {
    FolderOpened,  // the target's folder is open (on Windows at each open, before it is checked)
    Looked,        // the folder is open and the target looked at; nothing is created yet
    // The temporary has just been made: on Linux before a signal handler
    // can find it, with the signals that would run one held off; on Windows
    // before it is marked for deletion.
    Created,
    // Windows: a file that an ended save of the target left is open, sharing
    // nothing, and not looked at yet; then, once it is found to be that
    // folder's own regular file, marked for deletion with its handle open.
    LeftOpened,
    LeftMarked,
    Replacing,  // the temporary is complete and closed; the target is about to be replaced
    Unmarked,   // Windows: the temporary's delete mark is off, at each try of the rename
    Placed,     // the new file is at the target's name; what the save held is not let go yet
};
using StepCall = void (*)(Step step, void* context);
// nullptr: no call.
void SetStepCall(StepCall call, void* context);
// Makes the call set, if any; the bodies call it at each step.
void Reach(Step step);

// The bits of each temporary's name; nullptr: the system's random ones.
using NameBits = uint64_t (*)();
void SetNameBits(NameBits bits);
NameBits SeamNameBits();

#ifdef _WIN32
struct SystemCalls {
    // Puts the open temporary file in place of name in folder in one step,
    // replacing what the name holds where replace is set, and keeps it
    // marked for deletion until then: 0 or the system's error.
    uint32_t (*replace)(void* file, void* folder, const wchar_t* name, bool replace);
    // The pause between two tries of a replacement that another is in the
    // way of.
    void (*wait)(uint32_t milliseconds);
};
// nullptr: the system's.
void SetSystemCalls(const SystemCalls* calls);
// The system's own, for stand-ins that call through to them.
const SystemCalls& SystemsCalls();
#endif

}  // namespace wholefile
