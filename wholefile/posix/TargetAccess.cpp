#include "TargetAccess.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace wholefile {

namespace {

// The permission bits (read, write, execute as 4, 2, 1) of the list's entry
// with this tag, and a way to give them.
mode_t EntryBits(acl_t list, acl_tag_t tag, const mode_t* give = nullptr)
{
    static constexpr std::pair<mode_t, acl_perm_t> kPermissions[] = {{4, ACL_READ}, {2, ACL_WRITE}, {1, ACL_EXECUTE}};
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(list, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t found = ACL_UNDEFINED_TAG;
        acl_permset_t permissions = nullptr;
        if (acl_get_tag_type(entry, &found) != 0 || found != tag || acl_get_permset(entry, &permissions) != 0) {
            continue;
        }
        mode_t bits = 0;
        for (const auto& [bit, permission] : kPermissions) {
            if (give != nullptr) {
                acl_delete_perm(permissions, permission);
                if ((*give & bit) != 0) {
                    acl_add_perm(permissions, permission);
                }
            }
            if (acl_get_perm(permissions, permission) == 1) {
                bits |= bit;
            }
        }
        if (give != nullptr) {
            acl_set_permset(entry, permissions);
        }
        return bits;
    }
    return 0;
}

bool NoLists(int error) { return error == ENOTSUP || error == ENOSYS; }

// The path through which a descriptor reaches the file it was opened on;
// it names nothing where /proc is not mounted.
struct DescriptorPath {
    explicit DescriptorPath(int fd) { std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
    char text[32];
};

bool SameFile(int one, int other)
{
    struct stat a {}, b {};
    return fstat(one, &a) == 0 && fstat(other, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the target's path names the file looked at.
bool PathNamesTarget(const Looked& target)
{
    struct stat named {}, looked {};
    return stat(target.path, &named) == 0 && fstat(target.fd, &looked) == 0 && named.st_dev == looked.st_dev &&
           named.st_ino == looked.st_ino;
}

// The looked-at file's access list. Reading a list takes no right to the
// file, so a target its owner may write but not read gives its list too.
acl_t TargetsList(const Looked& target)
{
    acl_t list = acl_get_file(DescriptorPath(target.fd).text, ACL_TYPE_ACCESS);
    if (list != nullptr || errno != ENOENT) {
        return list;
    }
    if (!PathNamesTarget(target)) {
        errno = ESTALE;
        return nullptr;
    }
    list = acl_get_file(target.path, ACL_TYPE_ACCESS);
    if (list != nullptr && !PathNamesTarget(target)) {
        acl_free(list);
        errno = ESTALE;
        return nullptr;
    }
    return list;
}

}  // namespace

int Reopen(const Looked& target, int flags)
{
    int fd = open(DescriptorPath(target.fd).text, flags);
    if (fd >= 0 || errno != ENOENT) {
        return fd;
    }
    // The looked-at file is still open, so a path that names nothing means
    // there is no /proc.
    fd = openat(target.folder, target.name, flags);
    if (fd < 0 || SameFile(fd, target.fd)) {
        return fd;
    }
    close(fd);
    errno = ESTALE;
    return -1;
}

int MayWrite(const Looked& target)
{
    // Asked of the descriptor itself; a kernel that cannot is asked through
    // /proc, or where there is none, by the path.
    if (faccessat(target.fd, "", W_OK, AT_EACCESS | AT_EMPTY_PATH) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    if (faccessat(AT_FDCWD, DescriptorPath(target.fd).text, W_OK, AT_EACCESS) == 0) {
        return 0;
    }
    if (errno != ENOENT) {
        return errno;
    }
    if (!PathNamesTarget(target)) {
        return ESTALE;
    }
    const int error = faccessat(AT_FDCWD, target.path, W_OK, AT_EACCESS) == 0 ? 0 : errno;
    return PathNamesTarget(target) ? error : ESTALE;
}

int TakeTargetsAccess(int fd, const Looked& target, const struct stat& kept)
{
    const bool group = fchown(fd, kept.st_uid, kept.st_gid) == 0 || fchown(fd, uid_t(-1), kept.st_gid) == 0;
    mode_t mode = kept.st_mode & 0777;
    if (!group) {
        // The group bits were meant for another group than the file's own.
        mode = (mode & ~mode_t(070)) | (mode & 07) << 3;
    }
    // A file system without permissions keeps the file as it was created.
    (void)fchmod(fd, mode);
    acl_t list = TargetsList(target);
    if (list == nullptr) {
        return NoLists(errno) ? 0 : errno;
    }
    if (acl_equiv_mode(list, nullptr) == 0) {
        acl_free(list);
        list = acl_from_mode(mode);
        if (list == nullptr) {
            return errno;
        }
    } else if (!group) {
        const mode_t others = EntryBits(list, ACL_OTHER);
        EntryBits(list, ACL_GROUP_OBJ, &others);
    }
    int error = 0;
    if (acl_set_fd(fd, list) != 0) {
        error = errno;
        if (NoLists(error)) {
            // The owning group's entry is the list's own: the group bits of
            // the target's mode are the list's mask.
            (void)fchmod(fd, (mode & ~mode_t(070)) | EntryBits(list, ACL_GROUP_OBJ) << 3);
            error = 0;
        }
    }
    acl_free(list);
    return error;
}

}  // namespace wholefile
