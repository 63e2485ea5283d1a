#include "image/OutputFile.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// The file a path names: a symbolic link is followed, so that replacing
// the file keeps the link.
std::string ResolveTarget(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return path;
    return resolved;
}

// The permission bits of the access list's owning-group entry.
mode_t OwningGroupBits(acl_t list)
{
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(list, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        acl_permset_t permissions = nullptr;
        if (acl_get_tag_type(entry, &tag) == 0 && tag == ACL_GROUP_OBJ && acl_get_permset(entry, &permissions) == 0) {
            return mode_t((acl_get_perm(permissions, ACL_READ) == 1 ? S_IRGRP : 0) |
                          (acl_get_perm(permissions, ACL_WRITE) == 1 ? S_IWGRP : 0) |
                          (acl_get_perm(permissions, ACL_EXECUTE) == 1 ? S_IXGRP : 0));
        }
    }
    return 0;
}

// Gives the new file the target's mode and, where it has one beyond its
// permission bits, its access list. The mode's group bits are then the
// list's mask: where the new file takes no list, they come from the
// owning group's entry instead.
void TakeTargetsAccess(int fd, const std::string& target, mode_t mode)
{
    ::fchmod(fd, mode);
    const acl_t list = ::acl_get_file(target.c_str(), ACL_TYPE_ACCESS);
    if (list == nullptr) return;
    if (::acl_equiv_mode(list, nullptr) != 0 && ::acl_set_fd(fd, list) != 0) {
        ::fchmod(fd, (mode & ~mode_t(S_IRWXG)) | OwningGroupBits(list));
    }
    ::acl_free(list);
}

// The folder of a path, open for lookups (AT_FDCWD for a bare name), so
// that a name made beside the path need only fit as a name, however long
// the whole path is; -1 when it cannot be opened.
int OpenFolder(const std::string& path)
{
    const size_t end = path.rfind('/');
    if (end == std::string::npos) return AT_FDCWD;
    return ::open(end == 0 ? "/" : path.substr(0, end).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

void CloseFolder(int& folder)
{
    if (folder >= 0) ::close(folder);
    folder = -1;
}

}  // namespace

int OutputFile::Create(const std::string& path, bool overwrite)
{
    Discard();
    std::string target = ResolveTarget(path);
    struct stat existing;
    bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !overwrite) return EEXIST;
    if (exists && !S_ISREG(existing.st_mode)) return S_ISDIR(existing.st_mode) ? EISDIR : EINVAL;

    int folder = OpenFolder(target);
    if (folder == -1) return errno;
    int fd = -1;
    std::string temporary;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        const std::string name = TemporaryName(target, "/", "/.", static_cast<u32>(::getpid()));
        temporary = name.substr(name.rfind('/') + 1);
        fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int number = errno;
        CloseFolder(folder);
        return number;
    }
    if (exists) TakeTargetsAccess(fd, target, existing.st_mode & 07777);
    std::FILE* stream = ::fdopen(fd, "wb");
    if (stream == nullptr) {
        int number = errno;
        ::close(fd);
        ::unlinkat(folder, temporary.c_str(), 0);
        CloseFolder(folder);
        return number;
    }
    // FileWriter gathers the bytes itself; an unbuffered stream reports a
    // failed write at the write that failed.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    stream_ = stream;
    folder_ = folder;
    temporary_ = temporary;
    target_ = target;
    overwrite_ = overwrite;
    return 0;
}

int OutputFile::Write(const u8* bytes, u64 length)
{
    if (stream_ == nullptr) return EBADF;
    errno = 0;
    if (std::fwrite(bytes, 1, static_cast<size_t>(length), stream_) == length) return 0;
    return errno != 0 ? errno : EIO;
}

int OutputFile::Commit()
{
    if (stream_ == nullptr) return EBADF;
    int number = 0;
    // The rename below makes the replacement whole or nothing for every
    // reader; forcing the bytes to the disk first is left to the file
    // system, since that wait costs more than a whole conversion.
    if (std::fflush(stream_) != 0) number = errno;
    if (std::fclose(stream_) != 0 && number == 0) number = errno;
    stream_ = nullptr;
    bool moved = false;
    if (number == 0) {
        const char* name = temporary_.c_str();
        if (overwrite_) {
            moved = ::renameat(folder_, name, AT_FDCWD, target_.c_str()) == 0;
        } else {
            moved = ::renameat2(folder_, name, AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0;
            // File systems without the no-replace rename still refuse an
            // existing target through a hard link (the temporary then goes).
            if (!moved && errno == EINVAL) {
                if (::linkat(folder_, name, AT_FDCWD, target_.c_str(), 0) != 0) number = errno;
            } else if (!moved) {
                number = errno;
            }
        }
        if (overwrite_ && !moved) number = errno;
    }
    if (!moved) ::unlinkat(folder_, temporary_.c_str(), 0);
    CloseFolder(folder_);
    temporary_.clear();
    return number;
}

void OutputFile::Discard()
{
    if (stream_ == nullptr) return;
    std::fclose(stream_);
    stream_ = nullptr;
    ::unlinkat(folder_, temporary_.c_str(), 0);
    CloseFolder(folder_);
    temporary_.clear();
}
