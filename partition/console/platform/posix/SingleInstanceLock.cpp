#include "console/SingleInstanceLock.h"

#include <boost/interprocess/exceptions.hpp>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/LockFileStep.h"

namespace TessaroElectronics::HALOConsole {

namespace {

// A fixed folder, so that every instance of a user finds the same guard
// whatever its environment.
constexpr char GUARD_FOLDER[] = "/tmp/";
constexpr char GUARD_SUFFIX[] = ".guard";

// Where the C library keeps a named semaphore, and the prefix of its file.
constexpr char SEMAPHORE_FOLDER[] = "/dev/shm";
constexpr char SEMAPHORE_PREFIX[] = "/sem.";
// Mode of a created lock before the umask, that of a named_mutex's default
// permissions: every user may open it to find it taken, none but its owner
// may write it.
constexpr mode_t LOCK_MODE = 0644;
// Rounds of looking at the name and acting on it before a run gives up on a
// name that others keep changing under it.
constexpr int ATTEMPTS = 16;

using SemaphoreBytes = std::array<unsigned char, sizeof(sem_t)>;

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

boost::interprocess::interprocess_exception failure(const std::string& text)
{
    return boost::interprocess::interprocess_exception(text.c_str());
}

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// The bytes the C library gives a new shared semaphore of the value, the
// whole file of a named one.
SemaphoreBytes semaphoreBytes(unsigned value)
{
    sem_t semaphore;
    std::memset(&semaphore, 0, sizeof semaphore);
    ::sem_init(&semaphore, 1, value);
    SemaphoreBytes bytes;
    std::memcpy(bytes.data(), &semaphore, sizeof semaphore);
    return bytes;
}

// Read, never mapped, so that a file cut short meanwhile only reads short.
// Any other words, even a semaphore the C library would take, may make its
// post or wait abort the process or fail; no run's lock holds them.
LockContent contentOf(int fd)
{
    std::array<unsigned char, sizeof(sem_t) + 1> bytes{};
    if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(sizeof(sem_t))) return LockContent::NONE;
    if (std::memcmp(bytes.data(), semaphoreBytes(1).data(), sizeof(sem_t)) == 0) return LockContent::FREE;
    if (std::memcmp(bytes.data(), semaphoreBytes(0).data(), sizeof(sem_t)) == 0) return LockContent::TAKEN;
    return LockContent::NONE;
}

enum class Access { READ_WRITE, READ, LOOK };

// Opens whatever lies at the path without following a link, blocking or
// creating anything: for reading and writing where this run may, else for
// reading, else only to look at it. -1 with ENOENT when nothing is there.
int openExisting(const std::string& path, Access& access)
{
    constexpr int FLAGS = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    access = Access::READ_WRITE;
    int fd = ::open(path.c_str(), O_RDWR | FLAGS);
    if (fd >= 0 || errno == ENOENT) return fd;
    access = Access::READ;
    fd = ::open(path.c_str(), O_RDONLY | FLAGS);
    if (fd >= 0 || errno == ENOENT) return fd;
    access = Access::LOOK;
    return ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

// A random ending for a temporary name, so that no other user can take the
// name before this run does.
std::string randomSuffix()
{
    std::array<unsigned char, 6> bytes{};
    if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return {};
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string suffix;
    for (const unsigned char byte : bytes) {
        suffix += DIGITS[byte >> 4];
        suffix += DIGITS[byte & 0xF];
    }
    return suffix;
}

// Why a file that a run may neither use nor remove is left where it is.
std::string refusal(const std::string& path, const struct stat& status, Access access, const LockFileFacts& facts,
                    const std::string& guardPath)
{
    const std::string owner = "it belongs to user " + std::to_string(status.st_uid);
    std::string why;
    if (S_ISLNK(status.st_mode)) {
        why = "it is a symbolic link";
    } else if (!S_ISREG(status.st_mode)) {
        why = "it is not a regular file";
    } else if (access == Access::LOOK) {
        why = "this run may not read it";
    } else if (status.st_size != static_cast<off_t>(sizeof(sem_t))) {
        why = "it is " + std::to_string(status.st_size) + " bytes long, not " + std::to_string(sizeof(sem_t));
    } else if (facts.content == LockContent::NONE) {
        why = "it holds no free or taken semaphore";
    } else if (facts.othersMayWrite) {
        why = "other users may write it";
    } else if (!facts.ours) {
        why = owner;
    } else {
        why = "this run may not write it";
    }
    const std::string kept = facts.ours ? "this run does not hold " + guardPath : owner;
    return path + " is not a lock this run may use (" + why + ") or remove (" + kept + ")";
}

}  // namespace

SingleInstanceLock::SingleInstanceLock(std::string lockName)
    : guardPath(GUARD_FOLDER + lockName + "." + std::to_string(geteuid()) + GUARD_SUFFIX),
      semaphorePath(SEMAPHORE_FOLDER + (SEMAPHORE_PREFIX + lockName))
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
    const bool guardHeld = state == Guard::TAKEN;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        Access access = Access::LOOK;
        const int fd = openExisting(semaphorePath, access);
        if (fd < 0) {
            if (errno != ENOENT) throw failure(systemError(semaphorePath + " cannot be opened"));
            if (create()) return true;
            // Another run's lock took the name first.
            continue;
        }
        struct stat status {};
        LockFileFacts facts;
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && access != Access::LOOK)
            facts.content = contentOf(fd);
        // Looked at again after its words were read: a lock that was given
        // back has lost its name first, and then shows it.
        if (::fstat(fd, &status) != 0) {
            const std::string error = systemError(semaphorePath + " cannot be looked at");
            ::close(fd);
            throw failure(error);
        }
        facts.named = status.st_nlink > 0;
        facts.ours = status.st_uid == geteuid();
        facts.othersMayWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        facts.writable = access == Access::READ_WRITE;
        const LockStep step = lockStep(facts, guardHeld);
        if (step == LockStep::USE) {
            try {
                if (take(fd)) return true;
            } catch (...) {
                ::close(fd);
                throw;
            }
        }
        // Taken by another run meanwhile, or given back without its name:
        // whatever the name holds now is looked at.
        if (step == LockStep::USE || step == LockStep::LOOK_AGAIN) {
            ::close(fd);
            continue;
        }
        if (step == LockStep::REMOVE) {
            // No longer the name's file is as good as removed.
            const bool removed = removeName(fd) || errno == ENOENT;
            const int error = errno;
            ::close(fd);
            errno = error;
            if (!removed) throw failure(systemError(semaphorePath + " cannot be removed"));
            continue;
        }
        ::close(fd);
        if (step == LockStep::ANOTHER_INSTANCE) return false;
        throw failure(refusal(semaphorePath, status, access, facts, guardPath));
    }
    throw failure(semaphorePath + " changed " + std::to_string(ATTEMPTS) + " times while this run looked at it");
}

bool SingleInstanceLock::create()
{
    // Written whole and taken under a name of its own, then linked to the
    // lock's name, which fails when anything is there, as the C library
    // creates a named semaphore: no run ever finds a part of it or finds it
    // free, and the descriptor it was made on is the one this run keeps, so
    // that neither its mode nor the umask keeps this run from writing it.
    const std::string cannot = semaphorePath + " cannot be created";
    const std::string suffix = randomSuffix();
    if (suffix.empty()) throw failure(systemError(cannot));
    const std::string temporary = semaphorePath + "." + suffix;
    const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, LOCK_MODE);
    if (fd < 0) throw failure(systemError(cannot));
    const SemaphoreBytes taken = semaphoreBytes(0);
    const ssize_t written = ::pwrite(fd, taken.data(), taken.size(), 0);
    if (written >= 0 && written != static_cast<ssize_t>(taken.size())) errno = ENOSPC;
    void* mapped = written == static_cast<ssize_t>(taken.size())
                       ? ::mmap(nullptr, sizeof(sem_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                       : MAP_FAILED;
    const bool linked = mapped != MAP_FAILED && ::link(temporary.c_str(), semaphorePath.c_str()) == 0;
    const int error = errno;
    ::unlink(temporary.c_str());
    if (linked) {
        lockFile = fd;
        semaphore = mapped;
        return true;
    }
    if (mapped != MAP_FAILED) ::munmap(mapped, sizeof(sem_t));
    ::close(fd);
    errno = error;
    if (mapped != MAP_FAILED && error == EEXIST) return false;
    throw failure(systemError(cannot));
}

bool SingleInstanceLock::take(int fd)
{
    void* mapped = ::mmap(nullptr, sizeof(sem_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) throw failure(systemError(semaphorePath + " cannot be mapped"));
    sem_t* const taken = static_cast<sem_t*>(mapped);
    if (::sem_trywait(taken) == 0) {
        // One given back after its name went keeps no run out: it is no lock.
        struct stat status {};
        if (::fstat(fd, &status) == 0 && status.st_nlink > 0) {
            lockFile = fd;
            semaphore = mapped;
            return true;
        }
        ::sem_post(taken);
    }
    ::munmap(mapped, sizeof(sem_t));
    return false;
}

bool SingleInstanceLock::removeName(int fd) const noexcept
{
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) != 0 || ::lstat(semaphorePath.c_str(), &named) != 0) return false;
    // In the sticky folder only this user can replace a file of theirs, so
    // the name still is the file when it is removed.
    if (!sameFile(opened, named)) {
        errno = ENOENT;
        return false;
    }
    return ::unlink(semaphorePath.c_str()) == 0;
}

void SingleInstanceLock::release() noexcept
{
    if (semaphore != nullptr) {
        // The name goes while the lock still keeps every run out, so that
        // no run finds it free at its name; the post then wakes a peer that
        // opened it before and waits on it. Its words were checked before it
        // was taken, and since then only this user can have written them.
        removeName(lockFile);
        ::sem_post(static_cast<sem_t*>(semaphore));
        ::munmap(semaphore, sizeof(sem_t));
        semaphore = nullptr;
        ::close(lockFile);
        lockFile = -1;
    }
    if (guard >= 0) {
        // Removed while still locked, so that no later run locks a file
        // about to go.
        ::unlink(guardPath.c_str());
        ::close(guard);
        guard = -1;
    }
}

}  // namespace TessaroElectronics::HALOConsole
