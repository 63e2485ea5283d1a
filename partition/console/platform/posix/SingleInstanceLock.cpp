#include "console/SingleInstanceLock.h"

#include <boost/interprocess/sync/named_mutex.hpp>
#include <cerrno>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TessaroElectronics::HALOConsole {

namespace bip = boost::interprocess;

namespace {

// A fixed folder, so that every instance of a user finds the same guard
// whatever its environment.
constexpr char GUARD_FOLDER[] = "/tmp/";
constexpr char GUARD_SUFFIX[] = ".guard";

// Where the system keeps the named semaphore behind the mutex.
constexpr char SEMAPHORE_PREFIX[] = "/dev/shm/sem.";

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The system writes a semaphore whole before it gives it its name, so a
// shorter file there never was one, and mapping it ends the process at its
// first use. Only a plain file counts: the semaphore is opened without
// following a link, and a link or a folder only fails the open.
bool tooShortForASemaphore(const std::string& path)
{
    struct stat named {};
    return ::lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
           named.st_size < static_cast<off_t>(sizeof(sem_t));
}

}  // namespace

SingleInstanceLock::SingleInstanceLock(std::string lockName)
    : name(std::move(lockName)),
      guardPath(GUARD_FOLDER + name + "." + std::to_string(geteuid()) + GUARD_SUFFIX),
      semaphorePath(SEMAPHORE_PREFIX + name)
{
}

SingleInstanceLock::~SingleInstanceLock() { release(); }

SingleInstanceLock::Guard SingleInstanceLock::acquireGuard()
{
    for (;;) {
        // Never blocks, not even on a FIFO, and never follows a link; only a
        // plain file of this user can be a guard, since in the sticky folder
        // no other user can then remove or replace it.
        const int fd = ::open(guardPath.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) return Guard::UNUSABLE;
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != geteuid()) {
            ::close(fd);
            return Guard::UNUSABLE;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool held = errno == EWOULDBLOCK;
            ::close(fd);
            return held ? Guard::HELD : Guard::UNUSABLE;
        }
        // A run that ended removes its guard; one opened just before that is
        // no longer the guard, and the name is opened again.
        struct stat named {};
        if (::lstat(guardPath.c_str(), &named) == 0 && sameFile(named, opened)) {
            guard = fd;
            return Guard::TAKEN;
        }
        ::close(fd);
    }
}

bool SingleInstanceLock::tryLock()
{
    const Guard state = acquireGuard();
    if (state == Guard::HELD) return false;
    if (tooShortForASemaphore(semaphorePath)) {
        // No live run holds such a file. Only a run that holds the guard may
        // remove it: without the guard, the file removed may already be the
        // sound lock of another run of this user that replaced it meanwhile.
        if (state == Guard::TAKEN) bip::named_mutex::remove(name.c_str());
        if (tooShortForASemaphore(semaphorePath)) {
            throw bip::interprocess_exception(
                (semaphorePath + " is too short to be a lock, and this run may not remove it").c_str());
        }
    }
    mutex = std::make_unique<bip::named_mutex>(bip::open_or_create, name.c_str());
    if (!mutex->try_lock()) {
        // Only a run that holds the guard knows that no live instance holds
        // the mutex; without the guard the lock is taken as it stands.
        if (state != Guard::TAKEN) return false;
        // A run that died left the mutex locked.
        mutex.reset();
        bip::named_mutex::remove(name.c_str());
        mutex = std::make_unique<bip::named_mutex>(bip::open_or_create, name.c_str());
        if (!mutex->try_lock()) return false;
    }
    locked = true;
    return true;
}

void SingleInstanceLock::release()
{
    if (locked) {
        mutex->unlock();
        mutex.reset();
        bip::named_mutex::remove(name.c_str());
        locked = false;
    }
    mutex.reset();
    if (guard >= 0) {
        // Removed while still locked, so that no later run locks a file
        // about to go.
        ::unlink(guardPath.c_str());
        ::close(guard);
        guard = -1;
    }
}

}  // namespace TessaroElectronics::HALOConsole
