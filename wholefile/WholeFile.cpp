// The steps that are the same in every build: what closing, replacing and
// dropping leave behind.
#include "wholefile/WholeFile.h"

#include "wholefile/Seam.h"

namespace wholefile {

int File::Close()
{
    if (!IsOpen()) {
        return 0;
    }
    const int error = CloseOpen();
    if (error != 0) {
        Discard();
    }
    return error;
}

int File::Replace()
{
    if (const int error = Close(); error != 0) {
        return error;
    }
    if (inPlace_ || !HasTemporary()) {
        Forget();
        return 0;
    }
    Reach(Step::Replacing);
    const int error = MoveIn();
    if (error != 0) {
        RemoveTemporary();
    } else {
        Reach(Step::Placed);
    }
    Forget();
    return error;
}

void File::Discard()
{
    if (IsOpen()) {
        (void)CloseOpen();
    }
    if (!inPlace_ && HasTemporary()) {
        RemoveTemporary();
    }
    Forget();
}

}  // namespace wholefile
