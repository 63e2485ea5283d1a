#include "console/SingleInstanceLock.h"

#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/sync/named_mutex.hpp>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace TessaroElectronics::HALOConsole {

namespace bip = boost::interprocess;

namespace {

// A fixed folder, so that every instance finds the same guard whatever its environment.
constexpr char GUARD_FOLDER[] = "/tmp/";
constexpr char GUARD_SUFFIX[] = ".guard";

}  // namespace

SingleInstanceLock::SingleInstanceLock(std::string lockName) : name(std::move(lockName)) {}

SingleInstanceLock::~SingleInstanceLock() { release(); }

int SingleInstanceLock::acquireGuard()
{
    const std::string path = std::string(GUARD_FOLDER) + name + GUARD_SUFFIX;
    // Read-only is enough for flock, so a guard another user created still works;
    // it is opened without O_CREAT when it exists, which a sticky folder allows
    // for another user's file. A link planted under the name is not followed.
    int fd = -1;
    while (fd < 0) {
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT)
            fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != ENOENT && errno != EEXIST)
            throw bip::interprocess_exception(("cannot open " + path + ": " + std::strerror(errno)).c_str());
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return -1;
    throw bip::interprocess_exception(("cannot lock " + path + ": " + std::strerror(error)).c_str());
}

bool SingleInstanceLock::tryLock()
{
    guard = acquireGuard();
    if (guard < 0) return false;
    mutex = std::make_unique<bip::named_mutex>(bip::open_or_create, name.c_str());
    if (!mutex->try_lock()) {
        // No live instance holds the guard but ours: a run that died left the mutex locked.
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
        ::close(guard);
        guard = -1;
    }
}

}  // namespace TessaroElectronics::HALOConsole
