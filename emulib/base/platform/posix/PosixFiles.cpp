#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/Shims.h"

namespace qmx {
namespace {

// Read and write for everyone, less the process's mask: what "wb" gives a
// file it creates.
constexpr mode_t kNewFileMode = 0666;
// A file that takes an existing one's place starts as its owner's alone,
// until it has that file's permissions.
constexpr mode_t kReplacingFileMode = 0600;

// Gives the new file the target's owner and group where the process may
// set them, then the target's permission bits. A write clears the set-id
// bits of a truncated file, so they are not taken.
void TakeTargetsAccess(int fd, const struct stat& target)
{
    const bool group = fchown(fd, target.st_uid, target.st_gid) == 0 || fchown(fd, uid_t(-1), target.st_gid) == 0;
    mode_t mode = target.st_mode & 0777;
    if (!group) {
        // The group bits were meant for another group than the file's own.
        mode = (mode & ~mode_t(070)) | (mode & 07) << 3;
    }
    // A file system without permissions keeps the file as it was created.
    (void)fchmod(fd, mode);
}

}  // namespace

NewFile CreateNewFile(const char* path, const char* target, FILE** file)
{
    *file = nullptr;
    struct stat kept {};
    const bool replacing = stat(target, &kept) == 0;
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? kReplacingFileMode : kNewFileMode);
    if (fd < 0) {
        return errno == EEXIST ? NewFile::NameTaken : errno == ENAMETOOLONG ? NewFile::NameTooLong : NewFile::Failed;
    }
    if (replacing) {
        TakeTargetsAccess(fd, kept);
    }
    *file = fdopen(fd, "wb");
    if (*file == nullptr) {
        close(fd);
        unlink(path);
        return NewFile::Failed;
    }
    return NewFile::Created;
}

bool CanReplace(const char* path)
{
    // Not blocking, so that a pipe without a reader is refused at once.
    const int fd = open(path, O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return errno == ENOENT;
    }
    close(fd);
    return true;
}

bool MoveIntoPlace(const char* from, const char* to) { return rename(from, to) == 0; }

}  // namespace qmx
