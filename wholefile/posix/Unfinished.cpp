// The temporaries under way, where a signal handler finds them
// (RemoveUnfinishedTemporaries).
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "wholefile/Seam.h"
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

// Takes a place for the name in folder, of the file of that device and
// inode: its index, or -1 where every place is taken.
int TakePlace(int folder, const char* name, dev_t device, ino_t inode)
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

}  // namespace

void ReleaseUnfinished(int place)
{
    if (place >= 0) {
        places[place].state.store(kFree);
    }
}

int CreateUnfinished(int folder, const char* name, mode_t mode, Unfinished* made)
{
    sigset_t ending, before;
    sigemptyset(&ending);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&ending, number);
    }
    pthread_sigmask(SIG_BLOCK, &ending, &before);
    int error = 0;
    const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    struct stat st {};
    if (fd < 0) {
        error = errno;
    } else {
        Reach(Step::Created);
        if (fstat(fd, &st) != 0) {
            error = errno;
            close(fd);
            unlinkat(folder, name, 0);
        } else {
            *made = {fd, TakePlace(folder, name, st.st_dev, st.st_ino), st.st_dev, st.st_ino};
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return error;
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
