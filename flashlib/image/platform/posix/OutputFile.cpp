#include "image/OutputFile.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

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

// What a file created here has, less the process's mask.
constexpr mode_t kNewFileMode = 0666;
// A file that takes an existing one's place is its owner's alone until it
// has that file's access.
constexpr mode_t kReplacingFileMode = 0600;

// The permission bits (read, write, execute as 4, 2, 1) of the list's entry
// with this tag, and a way to give them.
mode_t EntryBits(acl_t list, acl_tag_t tag, const mode_t* give = nullptr)
{
    static constexpr std::pair<mode_t, acl_perm_t> kPermissions[] = {{4, ACL_READ}, {2, ACL_WRITE}, {1, ACL_EXECUTE}};
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(list, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t found = ACL_UNDEFINED_TAG;
        acl_permset_t permissions = nullptr;
        if (acl_get_tag_type(entry, &found) != 0 || found != tag || acl_get_permset(entry, &permissions) != 0) continue;
        mode_t bits = 0;
        for (const auto& [bit, permission] : kPermissions) {
            if (give != nullptr) {
                acl_delete_perm(permissions, permission);
                if ((*give & bit) != 0) acl_add_perm(permissions, permission);
            }
            if (acl_get_perm(permissions, permission) == 1) bits |= bit;
        }
        if (give != nullptr) acl_set_permset(entry, permissions);
        return bits;
    }
    return 0;
}

// Gives the new file what a write in place would have kept: the target's
// owner and group where the process may set them, its permission bits and
// its access list; set-id bits are not kept. A process that may not give
// the target's group gives its group bits to no other group: the file's
// own group gets what others have, in the list too. Where the new file
// takes no list, its group bits come from the list's owning-group entry:
// the mode's are the list's mask.
void TakeTargetsAccess(int fd, const std::string& target, const struct stat& kept)
{
    const bool group = ::fchown(fd, kept.st_uid, kept.st_gid) == 0 || ::fchown(fd, uid_t(-1), kept.st_gid) == 0;
    mode_t mode = kept.st_mode & 0777;
    if (!group) mode = (mode & ~mode_t(070)) | (mode & 07) << 3;
    ::fchmod(fd, mode);
    const acl_t list = ::acl_get_file(target.c_str(), ACL_TYPE_ACCESS);
    if (list == nullptr) return;
    if (::acl_equiv_mode(list, nullptr) != 0) {
        const mode_t others = EntryBits(list, ACL_OTHER);
        if (!group) EntryBits(list, ACL_GROUP_OBJ, &others);
        if (::acl_set_fd(fd, list) != 0) ::fchmod(fd, (mode & ~mode_t(070)) | EntryBits(list, ACL_GROUP_OBJ) << 3);
    }
    ::acl_free(list);
}

// The folder of a path, open for lookups (AT_FDCWD for a bare name), and
// the path's name in it, so that a name made beside the path need only fit
// as a name, however long the whole path is, and every name is looked up in
// the one folder; -1 when the folder cannot be opened.
int OpenFolder(const std::string& path, std::string& name)
{
    const size_t end = path.rfind('/');
    if (end == std::string::npos) {
        name = path;
        return AT_FDCWD;
    }
    // A path that ends in a separator names the folder itself.
    name = end + 1 < path.size() ? path.substr(end + 1) : ".";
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
    const std::string target = ResolveTarget(path);
    std::string name;
    int folder = OpenFolder(target, name);
    if (folder == -1) return errno;
    struct stat existing;
    const bool exists = ::fstatat(folder, name.c_str(), &existing, 0) == 0;
    int refused = 0;
    if (exists && !overwrite) {
        refused = EEXIST;
    } else if (exists && !S_ISREG(existing.st_mode)) {
        refused = S_ISDIR(existing.st_mode) ? EISDIR : EINVAL;
    }
    if (refused != 0) {
        CloseFolder(folder);
        return refused;
    }
    int fd = -1;
    std::string temporary;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = TemporaryName(name, "/", ".", static_cast<u32>(::getpid()));
        fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                      exists ? kReplacingFileMode : kNewFileMode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int number = errno;
        CloseFolder(folder);
        return number;
    }
    if (exists) TakeTargetsAccess(fd, target, existing);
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
    target_ = name;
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
            moved = ::renameat(folder_, name, folder_, target_.c_str()) == 0;
        } else {
            moved = ::renameat2(folder_, name, folder_, target_.c_str(), RENAME_NOREPLACE) == 0;
            // File systems without the no-replace rename still refuse an
            // existing target through a hard link (the temporary then goes).
            if (!moved && errno == EINVAL) {
                if (::linkat(folder_, name, folder_, target_.c_str(), 0) != 0) number = errno;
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
