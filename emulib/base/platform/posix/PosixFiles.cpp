#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "base/Shims.h"

namespace qmx {
namespace {

// Read and write for everyone, less the process's mask: what "wb" gives a
// file it creates.
constexpr mode_t kNewFileMode = 0666;
// A file that takes an existing one's place starts as its owner's alone,
// until it has that file's permissions.
constexpr mode_t kReplacingFileMode = 0600;

// A path's folder, opened for lookups, and its last component: a call made
// relative to the folder takes a name that would make the whole path too
// long.
class InFolder {
public:
    explicit InFolder(const char* path)
    {
        const char* end = std::strrchr(path, '/');
        if (end == nullptr) {
            name_ = path;
            return;
        }
        name_ = end + 1;
        const std::string folder = end == path ? std::string("/") : std::string(path, end);
#ifdef O_PATH
        fd_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
        fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
    ~InFolder()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    bool Found() const { return fd_ != kNotFound; }
    int Fd() const { return fd_; }
    const char* Name() const { return name_; }

private:
    static constexpr int kNotFound = -1;
    int fd_ = AT_FDCWD;
    const char* name_ = nullptr;
};

// The permission bits of an access list's entry of the given tag.
mode_t EntryBits(acl_t list, acl_tag_t tag)
{
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(list, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t found = ACL_UNDEFINED_TAG;
        acl_permset_t permissions = nullptr;
        if (acl_get_tag_type(entry, &found) == 0 && found == tag && acl_get_permset(entry, &permissions) == 0) {
            return mode_t((acl_get_perm(permissions, ACL_READ) == 1 ? 4 : 0) |
                          (acl_get_perm(permissions, ACL_WRITE) == 1 ? 2 : 0) |
                          (acl_get_perm(permissions, ACL_EXECUTE) == 1 ? 1 : 0));
        }
    }
    return 0;
}

// Gives an access list's entry of the given tag these permission bits.
void SetEntryBits(acl_t list, acl_tag_t tag, mode_t bits)
{
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(list, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t found = ACL_UNDEFINED_TAG;
        acl_permset_t permissions = nullptr;
        if (acl_get_tag_type(entry, &found) == 0 && found == tag && acl_get_permset(entry, &permissions) == 0) {
            acl_clear_perms(permissions);
            const std::pair<mode_t, acl_perm_t> perms[] = {{4, ACL_READ}, {2, ACL_WRITE}, {1, ACL_EXECUTE}};
            for (const auto& [bit, perm] : perms) {
                if ((bits & bit) != 0) {
                    acl_add_perm(permissions, perm);
                }
            }
            acl_set_permset(entry, permissions);
        }
    }
}

// Gives the new file the target's access list, where it has one beyond its
// permission bits. The owning group's entry is the list's own: the group
// bits of the target's mode are the list's mask. Where the new file takes
// no list, its group bits come from that entry.
void TakeTargetsList(int fd, const char* target, mode_t mode, bool group)
{
    const acl_t list = acl_get_file(target, ACL_TYPE_ACCESS);
    if (list == nullptr) {
        return;  // a file system without access lists
    }
    if (acl_equiv_mode(list, nullptr) != 0) {
        if (!group) {
            SetEntryBits(list, ACL_GROUP_OBJ, EntryBits(list, ACL_OTHER));
        }
        if (acl_set_fd(fd, list) != 0) {
            (void)fchmod(fd, (mode & ~mode_t(070)) | EntryBits(list, ACL_GROUP_OBJ) << 3);
        }
    }
    acl_free(list);
}

// Gives the new file the target's owner and group where the process may
// set them, then the target's permission bits and access list. The set-id
// bits are not taken. A write in place would clear them only for a process
// without the privilege to keep them; a record is data that never needs
// them, so they go for every process alike.
void TakeTargetsAccess(int fd, const char* target, const struct stat& kept)
{
    const bool group = fchown(fd, kept.st_uid, kept.st_gid) == 0 || fchown(fd, uid_t(-1), kept.st_gid) == 0;
    mode_t mode = kept.st_mode & 0777;
    if (!group) {
        // The group bits were meant for another group than the file's own.
        mode = (mode & ~mode_t(070)) | (mode & 07) << 3;
    }
    // A file system without permissions keeps the file as it was created.
    (void)fchmod(fd, mode);
    TakeTargetsList(fd, target, mode, group);
}

}  // namespace

Target OpenTarget(const char* path, FILE** file)
{
    *file = nullptr;
    // Not blocking, so that a pipe without a reader is refused at once.
    const int fd = open(path, O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return errno == ENOENT ? Target::Replaceable : Target::Refused;
    }
    struct stat found {};
    if (fstat(fd, &found) != 0) {
        close(fd);
        return Target::Refused;
    }
    if (S_ISREG(found.st_mode)) {
        close(fd);
        return Target::Replaceable;
    }
    // Written from here on as "wb" writes: waiting where a reader is slow.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || (*file = fdopen(fd, "wb")) == nullptr) {
        close(fd);
        return Target::Refused;
    }
    return Target::InPlace;
}

NewFile CreateNewFile(const char* path, const char* target, FILE** file)
{
    *file = nullptr;
    struct stat kept {};
    const bool replacing = stat(target, &kept) == 0;
    const InFolder at(path);
    if (!at.Found()) {
        return NewFile::Failed;
    }
    const int fd = openat(at.Fd(), at.Name(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          replacing ? kReplacingFileMode : kNewFileMode);
    if (fd < 0) {
        return errno == EEXIST ? NewFile::NameTaken : errno == ENAMETOOLONG ? NewFile::NameTooLong : NewFile::Failed;
    }
    if (replacing) {
        TakeTargetsAccess(fd, target, kept);
    }
    *file = fdopen(fd, "wb");
    if (*file == nullptr) {
        close(fd);
        unlinkat(at.Fd(), at.Name(), 0);
        return NewFile::Failed;
    }
    return NewFile::Created;
}

void RemoveNewFile(const char* path)
{
    const InFolder at(path);
    if (at.Found()) {
        unlinkat(at.Fd(), at.Name(), 0);
    }
}

bool MoveIntoPlace(const char* from, const char* to)
{
    const InFolder at(from);
    return at.Found() && renameat(at.Fd(), at.Name(), AT_FDCWD, to) == 0;
}

}  // namespace qmx
