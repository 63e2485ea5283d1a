// The system-wide lock that keeps a second brsa from touching the device.
// The named mutex alone outlives a run that was killed while holding it, so
// a guard file lock that the system drops with its process tells a live
// holder from one that is gone: whoever holds the guard may clear a mutex
// left locked by a dead run. Each user has a guard of their own, since only
// that user's runs can open the mutex at all; one that cannot be used (taken
// by something else) costs the recovery, never the lock. A file at the
// mutex's name too short to be one is no lock either: a run that holds the
// guard removes it, any other is refused.
#pragma once

#include <memory>
#include <string>

namespace boost::interprocess {
class named_mutex;
}

namespace TessaroElectronics::HALOConsole {

class SingleInstanceLock {
public:
    explicit SingleInstanceLock(std::string name);
    // Releases the lock and removes its name when it was taken.
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // False when a live instance holds the lock. Throws
    // boost::interprocess::interprocess_exception when the lock cannot be
    // created or taken, or a file too short to be the lock lies at its name
    // and this run may not remove it.
    bool tryLock();
    void release();
    // The guard file of this user's runs.
    const std::string& guardFile() const { return guardPath; }

private:
    enum class Guard { TAKEN, HELD, UNUSABLE };
    // HELD when a live run of this user holds it.
    Guard acquireGuard();

    std::string name;
    std::string guardPath;
    // The file the system keeps the mutex in.
    std::string semaphorePath;
    // The guard's file descriptor; -1 when it is not held.
    int guard = -1;
    std::unique_ptr<boost::interprocess::named_mutex> mutex;
    bool locked = false;
};

}  // namespace TessaroElectronics::HALOConsole
