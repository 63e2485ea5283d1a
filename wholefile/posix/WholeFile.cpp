// Linux: one descriptor of the target's folder serves every step, the look
// at the target is made on it without opening the target for writing, and
// what comes after the look acts on the descriptor the look made.
#include "wholefile/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <utility>

#include "TargetAccess.h"
#include "wholefile/Seam.h"
#include "wholefile/TemporaryName.h"

namespace wholefile {

namespace {

// What "wb" gives a file it creates, less the process's mask.
constexpr mode_t kNewFileMode = 0666;
// A file that takes an existing one's place is its owner's alone until it
// has that file's access.
constexpr mode_t kReplacingFileMode = 0600;
// Names drawn for one temporary before a save gives up: each is taken by
// another file only where someone knew bits drawn for this save alone.
constexpr int kNameDraws = 64;

// A descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The file a path names where a symbolic link is to be kept: the link is
// followed, so that replacing the file leaves the link as it is.
std::string LinkedFile(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return path;
    }
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

// The folder of a path, open for lookups, and the path's name in it, so
// that a name made beside the path need only fit as a name, however long
// the whole path is; -1 with errno when the folder cannot be opened. named
// is the path that reaches the name itself.
int OpenFolder(const std::string& path, std::string* name, std::string* named)
{
    const size_t end = path.rfind('/');
    // A path that ends in a separator names the folder itself.
    *name = end == std::string::npos ? path : end + 1 < path.size() ? path.substr(end + 1) : ".";
    const std::string folder = end == std::string::npos ? "." : end == 0 ? "/" : path.substr(0, end);
    *named = end == std::string::npos ? *name : path.substr(0, end + 1) + *name;
    return open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Opens the looked-at target itself for writing, as "wb" opens it.
int OpenInPlace(const Looked& target, Other other)
{
    const int wait = other == Other::WrittenIfReady ? O_NONBLOCK : 0;
    const int fd = Reopen(target, O_WRONLY | O_CLOEXEC | wait);
    if (fd < 0 || other != Other::WrittenIfReady) {
        return fd;
    }
    // Written from here on as "wb" writes: waiting where a reader is slow.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

bool File::IsOpen() const { return fd_ >= 0; }

bool File::HasTemporary() const { return !temporary_.empty(); }

bool File::TemporaryIsOurs() const
{
    struct stat st {};
    return fstatat(folder_, temporary_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && uint64_t(st.st_dev) == device_ &&
           uint64_t(st.st_ino) == inode_;
}

int File::Open(const std::string& path, const Policy& policy)
{
    Discard();
    if (path.empty()) {
        return ENOENT;
    }
    std::string name, named;
    Descriptor folder(OpenFolder(policy.link == Link::Kept ? LinkedFile(path) : path, &name, &named));
    if (folder.Get() < 0) {
        return errno;
    }
    Reach(Step::FolderOpened);
    // Links are followed: the file a link leads to is what is kept or
    // written in place.
    const Descriptor look(openat(folder.Get(), name.c_str(), O_PATH | O_CLOEXEC));
    const bool exists = look.Get() >= 0;
    if (!exists && errno != ENOENT) {
        return errno;
    }
    struct stat kept {};
    if (exists && fstat(look.Get(), &kept) != 0) {
        return errno;
    }
    const Looked target{look.Get(), folder.Get(), name.c_str(), named.c_str()};
    Reach(Step::Looked);
    if (exists && !policy.overwrite) {
        return EEXIST;
    }
    if (exists && S_ISDIR(kept.st_mode)) {
        return EISDIR;
    }
    // A file that "wb" could not open is not replaced either.
    if (exists && policy.other != Other::Refused) {
        if (const int error = MayWrite(target); error != 0) {
            return error;
        }
    }
    if (exists && !S_ISREG(kept.st_mode)) {
        if (policy.other == Other::Refused) {
            return EINVAL;
        }
        fd_ = OpenInPlace(target, policy.other);
        if (fd_ < 0) {
            return errno;
        }
        inPlace_ = true;
        return 0;
    }
    // Every name is made before the file is: nothing after it needs memory,
    // so the file cannot be left behind for want of it.
    std::string temporary;
    size_t stem = kWholeComponent;
    Unfinished made;
    for (int draws = 0;;) {
        if (draws >= kNameDraws) {
            return EEXIST;
        }
        uint64_t bits = 0;
        if (const int error = DrawNameBits(&bits); error != 0) {
            return error;
        }
        temporary = TemporaryName(name, bits, stem);
        const int error =
            CreateUnfinished(folder.Get(), temporary.c_str(), exists ? kReplacingFileMode : kNewFileMode, &made);
        if (error == 0) {
            break;
        }
        if (error == EEXIST) {
            ++draws;
        } else if (error != ENAMETOOLONG || !ShortenStem(name, &stem)) {
            return error;
        }
    }
    if (exists) {
        if (const int error = TakeTargetsAccess(made.fd, target, kept); error != 0) {
            close(made.fd);
            unlinkat(folder.Get(), temporary.c_str(), 0);
            // Let go of only once the file is gone: a signal in between
            // finds it gone or removes it.
            ReleaseUnfinished(made.place);
            return error;
        }
    }
    device_ = uint64_t(made.device);
    inode_ = uint64_t(made.inode);
    held_ = made.place;
    fd_ = made.fd;
    folder_ = folder.Release();
    target_ = std::move(name);
    temporary_ = std::move(temporary);
    overwrite_ = policy.overwrite;
    return 0;
}

int File::Write(const void* bytes, uint64_t length)
{
    if (fd_ < 0) {
        return EBADF;
    }
    const char* at = static_cast<const char*>(bytes);
    while (length > 0) {
        const ssize_t n = write(fd_, at, size_t(std::min<uint64_t>(length, 1u << 30)));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : EIO;
        }
        at += n;
        length -= uint64_t(n);
    }
    return 0;
}

int File::Seek(uint64_t offset)
{
    if (fd_ < 0) {
        return EBADF;
    }
    if (offset > uint64_t(INT64_MAX)) {
        return EINVAL;
    }
    return lseek(fd_, off_t(offset), SEEK_SET) < 0 ? errno : 0;
}

void File::Reserve(uint64_t bytes)
{
    // Blocks taken now rather than at the first write-back: replacing a file
    // by rename would otherwise have the file system allocate and start
    // writing every block within the rename. Where it cannot, the writes
    // still do.
    if (fd_ >= 0 && !inPlace_ && bytes > 0 && bytes <= uint64_t(INT64_MAX)) {
        (void)fallocate(fd_, 0, 0, off_t(bytes));
    }
}

int File::CloseOpen() { return close(std::exchange(fd_, -1)) == 0 ? 0 : errno; }

int File::MoveIn()
{
    // The rename makes the replacement whole or nothing for every reader;
    // forcing the bytes to the disk first is left to the file system, since
    // that wait costs more than the whole save.
    const char* from = temporary_.c_str();
    const char* to = target_.c_str();
    // A file that another put at the temporary's name is theirs: it is
    // neither moved over the target nor removed.
    if (!TemporaryIsOurs()) {
        return ESTALE;
    }
    if (overwrite_) {
        return renameat(folder_, from, folder_, to) == 0 ? 0 : errno;
    }
    if (renameat2(folder_, from, folder_, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // File systems without the no-replace rename still refuse an existing
    // name through a hard link; the temporary then goes.
    if (errno != EINVAL) {
        return errno;
    }
    const int error = linkat(folder_, from, folder_, to, 0) == 0 ? 0 : errno;
    unlinkat(folder_, from, 0);
    return error;
}

void File::RemoveTemporary()
{
    if (TemporaryIsOurs()) {
        unlinkat(folder_, temporary_.c_str(), 0);
    }
}

void File::Forget()
{
    ReleaseUnfinished(std::exchange(held_, -1));
    if (folder_ >= 0) {
        close(std::exchange(folder_, -1));
    }
    target_.clear();
    temporary_.clear();
    inPlace_ = false;
    overwrite_ = true;
}

}  // namespace wholefile
