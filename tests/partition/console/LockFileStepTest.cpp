#include <gtest/gtest.h>

#include "console/LockFileStep.h"

namespace {

using namespace TessaroElectronics::HALOConsole;

TEST(LockFileStep, OnlyThisUsersOwnSemaphoreIsUsedAndOnlyUnderTheGuardIsAnythingRemoved)
{
    constexpr LockContent FREE = LockContent::FREE, TAKEN = LockContent::TAKEN, NONE = LockContent::NONE;
    const struct {
        LockFileFacts facts;
        bool guardHeld;
        LockStep step;
    } cases[] = {
        // This user's, that no one else may write.
        {{FREE, true, false, true}, false, LockStep::USE},
        {{FREE, true, false, true}, true, LockStep::USE},
        {{TAKEN, true, false, true}, false, LockStep::ANOTHER_INSTANCE},
        {{TAKEN, true, false, true}, true, LockStep::REMOVE},
        {{NONE, true, false, true}, false, LockStep::REFUSE},
        {{NONE, true, false, true}, true, LockStep::REMOVE},
        // This user's, but others may write it, or this run may not.
        {{FREE, true, true, true}, false, LockStep::REFUSE},
        {{FREE, true, true, true}, true, LockStep::REMOVE},
        {{TAKEN, true, true, true}, false, LockStep::REFUSE},
        {{FREE, true, false, false}, false, LockStep::REFUSE},
        {{FREE, true, false, false}, true, LockStep::REMOVE},
        {{TAKEN, true, false, false}, false, LockStep::ANOTHER_INSTANCE},
        // Another user's, whatever the guard.
        {{FREE, false, false, true}, true, LockStep::REFUSE},
        {{TAKEN, false, false, false}, true, LockStep::ANOTHER_INSTANCE},
        {{TAKEN, false, true, true}, true, LockStep::REFUSE},
        {{NONE, false, true, true}, true, LockStep::REFUSE},
        // Removed since it was opened, as a lock is before it is given back:
        // free or taken, this user's or another's, it is no lock.
        {{FREE, true, false, true, false}, true, LockStep::LOOK_AGAIN},
        {{FREE, false, false, false, false}, false, LockStep::LOOK_AGAIN},
        {{TAKEN, false, false, false, false}, true, LockStep::LOOK_AGAIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.facts.content) << c.facts.ours << c.facts.othersMayWrite
                                        << c.facts.writable << c.facts.named << c.guardHeld);
        EXPECT_EQ(lockStep(c.facts, c.guardHeld), c.step);
    }
}

}  // namespace
