// The system-wide lock that keeps a second brsa from touching the device: a
// named semaphore as the C library keeps it (the one a Boost.Interprocess
// named_mutex of the same name opens), taken without waiting. The lock alone
// outlives a run that was killed while holding it, so a guard file lock that
// the system drops with its process tells a live holder from one that is
// gone: whoever holds the guard may clear a lock of this user left by a dead
// run. Each user has a guard of their own; one that cannot be used (taken by
// something else) costs the recovery, never the lock.
// The name is opened once and everything is decided from that descriptor:
// only a semaphore that this user alone may write is mapped and used, so that
// nothing another user does to the name can end a run by a signal or an
// abort. A run that holds the guard removes any other file of this user's at
// the name; any other file is left alone. Where nothing lies at the name a run
// links a lock it already holds there, so that no other run ever sees it
// free, and releasing removes the name before the lock is given back.
#pragma once

#include <string>

namespace TessaroElectronics::HALOConsole {

class SingleInstanceLock {
public:
    explicit SingleInstanceLock(std::string name);
    // Releases the lock and removes its name when it was taken.
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // False when a live instance holds the lock. Throws
    // boost::interprocess::interprocess_exception, naming the file and why,
    // when the lock cannot be created or taken, or a file that this run may
    // neither use nor remove lies at its name.
    bool tryLock();
    void release() noexcept;
    // The guard file of this user's runs.
    const std::string& guardFile() const { return guardPath; }

private:
    enum class Guard { TAKEN, HELD, UNUSABLE };
    // HELD when a live run of this user holds it.
    Guard acquireGuard();
    // Gives the name a new lock that this run holds; false when something
    // lies there already.
    bool create();
    // Maps the semaphore opened as fd and takes it; false when it is taken
    // or has lost its name.
    bool take(int fd);
    // Removes the name while it still is the file opened as fd.
    bool removeName(int fd) const noexcept;

    std::string guardPath;
    // The file the system keeps the semaphore in.
    std::string semaphorePath;
    // The guard's file descriptor; -1 when it is not held.
    int guard = -1;
    // The semaphore's file and its mapping while the lock is held.
    int lockFile = -1;
    void* semaphore = nullptr;
};

}  // namespace TessaroElectronics::HALOConsole
