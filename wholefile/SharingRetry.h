#pragma once

// Windows: a save holds its file for a moment once it is in place, until the
// saver's handle of it closes, and an open for reading that shares neither
// writing nor deletion meets a sharing violation meanwhile. A reader of the
// files the writer saves tries such an open again for about a second; a
// file that another program holds for good still fails, after that second.
#ifdef _WIN32
#include <cstdint>

namespace wholefile {

// Made just before the first open.
class SharingRetry {
public:
    SharingRetry();
    // After an open that failed with the system's error: whether to try it
    // again, which it is, after a pause, while the error is a sharing
    // violation and the second since the first open has not run out.
    bool Again(uint32_t error);

private:
    uint64_t since_;  // milliseconds
};

}  // namespace wholefile
#endif
