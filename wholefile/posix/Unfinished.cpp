// The temporaries under way, where a signal handler finds them
// (RemoveUnfinishedTemporaries).
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "wholefile/WholeFile.h"

namespace wholefile {

namespace {

// A place is free, being filled, or held; a handler reads only held ones,
// and a held place is not written until it is let go.
enum : int { kFree, kFilling, kHeld };

struct Place {
    std::atomic<int> state{kFree};
    int folder = -1;
    dev_t device = 0;
    ino_t inode = 0;
    char name[NAME_MAX + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the places");

// More saves at once than a program makes.
Place places[32];

}  // namespace

int HoldUnfinished(int folder, const char* name, dev_t device, ino_t inode)
{
    if (std::strlen(name) > NAME_MAX) {
        return -1;
    }
    for (Place& place : places) {
        int free = kFree;
        if (place.state.compare_exchange_strong(free, kFilling)) {
            place.folder = folder;
            place.device = device;
            place.inode = inode;
            std::strcpy(place.name, name);
            place.state.store(kHeld);
            return int(&place - places);
        }
    }
    return -1;
}

void ReleaseUnfinished(int place)
{
    if (place >= 0) {
        places[place].state.store(kFree);
    }
}

void RemoveUnfinishedTemporaries()
{
    // Only calls that a signal handler may make.
    for (Place& place : places) {
        struct stat st {};
        if (place.state.load() == kHeld && fstatat(place.folder, place.name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            st.st_dev == place.device && st.st_ino == place.inode) {
            unlinkat(place.folder, place.name, 0);
        }
    }
}

}  // namespace wholefile
