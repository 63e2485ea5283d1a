// What a run does with the file at the single-instance lock's name, decided
// from what the one descriptor it opened there shows. The lock is mapped, so
// only a file that no other user may write can hold it: anyone who may write
// it could cut it short or scribble on it while a run holds it, and the run
// would end by a signal or an abort. Only a run that holds its user's guard
// knows that none of this user's runs uses a file of theirs, and no run takes
// away another user's file.
#pragma once

namespace TessaroElectronics::HALOConsole {

// The file's bytes: those of a shared semaphore of value 1 (free) or 0
// (taken) as the C library makes it, or anything else.
enum class LockContent { FREE, TAKEN, NONE };

struct LockFileFacts {
    LockContent content = LockContent::NONE;
    bool ours = false;            // owned by the running user
    bool othersMayWrite = false;  // its group or all users may write it
    bool writable = false;        // this run opened it for writing
    bool named = true;            // still at a name: one removed has no link left
};

enum class LockStep {
    USE,               // take the semaphore
    REMOVE,            // remove the file and create the lock afresh
    ANOTHER_INSTANCE,  // a run holds the lock
    REFUSE,            // the lock cannot be taken; the file stays as it is
    LOOK_AGAIN,        // the file has left the name; look at what lies there now
};

LockStep lockStep(const LockFileFacts& facts, bool guardHeld);

}  // namespace TessaroElectronics::HALOConsole
