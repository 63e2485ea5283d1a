#include "console/LockFileStep.h"

namespace TessaroElectronics::HALOConsole {

LockStep lockStep(const LockFileFacts& facts, bool guardHeld)
{
    // Removed since it was opened (a lock given back, say): not the name's file.
    if (!facts.named) return LockStep::LOOK_AGAIN;
    const bool usable = facts.ours && !facts.othersMayWrite && facts.writable;
    if (usable && facts.content == LockContent::FREE) return LockStep::USE;
    // A lock of this user's that is taken belongs to a run that is gone.
    if (facts.ours && guardHeld) return LockStep::REMOVE;
    // A live run's lock is never writable by others; one that is can be anyone's.
    if (facts.content == LockContent::TAKEN && !facts.othersMayWrite) return LockStep::ANOTHER_INSTANCE;
    return LockStep::REFUSE;
}

}  // namespace TessaroElectronics::HALOConsole
