// Linux: the output replaces a file whole, keeping what writing the file in
// place would have kept; a device or a pipe is written where it is.
#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "program/WholeFile.h"

namespace dwc {
namespace {

// What "wb" gives a file it creates, less the process's mask.
constexpr mode_t NEW_FILE_MODE = 0666;
// A file that takes an existing one's place starts as its owner's alone,
// until it has that file's access.
constexpr mode_t REPLACING_FILE_MODE = 0600;
// A temporary's name: the target's name cut to this many bytes, so that the
// suffix fits in the 255 bytes a name may have, then ".part" and a number.
constexpr size_t STEM_BYTES = 248;
constexpr int TEMPORARY_NAMES = 100;

bool writePieces(int fd, const std::vector<std::span<const uint8_t>>& pieces)
{
    for (const std::span<const uint8_t>& piece : pieces) {
        for (size_t done = 0; done < piece.size();) {
            const ssize_t n = ::write(fd, piece.data() + done, std::min<size_t>(piece.size() - done, 1u << 30));
            if (n <= 0) return false;
            done += size_t(n);
        }
    }
    return true;
}

// A path's folder, open for lookups, and its last component: names looked
// up in the folder may be as long as one component allows, whatever the
// length of the whole path.
class Folder {
public:
    explicit Folder(const std::string& path)
    {
        const size_t end = path.rfind('/');
        if (end == std::string::npos) {
            name_ = path;
            return;
        }
        name_ = path.substr(end + 1);
        const std::string folder = end == 0 ? "/" : path.substr(0, end);
        fd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    bool found() const { return fd_ != -1; }
    int fd() const { return fd_; }
    const std::string& name() const { return name_; }

private:
    int fd_ = AT_FDCWD;
    std::string name_;
};

// The permission bits of the list's entry with this tag.
mode_t entryBits(acl_t list, acl_tag_t tag)
{
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(list, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t found = ACL_UNDEFINED_TAG;
        acl_permset_t permissions = nullptr;
        if (acl_get_tag_type(entry, &found) != 0 || found != tag || acl_get_permset(entry, &permissions) != 0) continue;
        return mode_t((acl_get_perm(permissions, ACL_READ) == 1 ? 4 : 0) |
                      (acl_get_perm(permissions, ACL_WRITE) == 1 ? 2 : 0) |
                      (acl_get_perm(permissions, ACL_EXECUTE) == 1 ? 1 : 0));
    }
    return 0;
}

// Gives the list's owning-group entry the permission bits of its entry for
// others.
void groupAsOthers(acl_t list)
{
    const mode_t bits = entryBits(list, ACL_OTHER);
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(list, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t found = ACL_UNDEFINED_TAG;
        acl_permset_t permissions = nullptr;
        if (acl_get_tag_type(entry, &found) != 0 || found != ACL_GROUP_OBJ) continue;
        if (acl_get_permset(entry, &permissions) != 0 || acl_clear_perms(permissions) != 0) return;
        for (const auto& [bit, permission] : {std::pair{4, ACL_READ}, {2, ACL_WRITE}, {1, ACL_EXECUTE}}) {
            if ((bits & mode_t(bit)) != 0) acl_add_perm(permissions, permission);
        }
        acl_set_permset(entry, permissions);
    }
}

// Gives the new file the target's owner and group where the process may
// set them, its permission bits and its access list (read from the target
// as it was opened); set-id bits are not kept. A process that may not give
// the target's group gives its group bits to no other group: its own group
// gets what others have. Where the new file takes no list, its group bits
// come from the list's owning-group entry: the mode's are the list's mask.
void takeTargetsAccess(int fd, const struct stat& kept, acl_t list)
{
    const bool group = ::fchown(fd, kept.st_uid, kept.st_gid) == 0 || ::fchown(fd, uid_t(-1), kept.st_gid) == 0;
    mode_t mode = kept.st_mode & 0777;
    if (!group) mode = (mode & ~mode_t(070)) | (mode & 07) << 3;
    (void)::fchmod(fd, mode);
    if (list == nullptr || acl_equiv_mode(list, nullptr) == 0) return;
    if (!group) groupAsOthers(list);
    if (acl_set_fd(fd, list) != 0) (void)::fchmod(fd, (mode & ~mode_t(070)) | entryBits(list, ACL_GROUP_OBJ) << 3);
}

// Writes the pieces into a new file beside the target, which then replaces
// it whole; kept is the target's state, or nothing when there is none.
bool replaceWhole(const std::string& path, const std::vector<std::span<const uint8_t>>& pieces,
                  const struct stat* kept, acl_t list)
{
    const Folder folder(path);
    if (!folder.found()) return false;
    // Every name is made before the file is: nothing after it needs memory,
    // so the file cannot be left behind for want of it.
    const std::string stem = folder.name().substr(0, STEM_BYTES) + ".part";
    std::string name;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < TEMPORARY_NAMES; ++attempt) {
        name = stem + std::to_string(attempt);
        fd = ::openat(folder.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                      kept != nullptr ? REPLACING_FILE_MODE : NEW_FILE_MODE);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    if (kept != nullptr) takeTargetsAccess(fd, *kept, list);
    // Blocks taken now rather than at the first write-back: replacing a file
    // by rename would otherwise have the file system allocate and start
    // writing every block within the rename. Where it cannot, the writes
    // below still do.
    size_t total = 0;
    for (const std::span<const uint8_t>& piece : pieces) total += piece.size();
    if (total > 0) (void)::fallocate(fd, 0, 0, off_t(total));
    bool ok = writePieces(fd, pieces);
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::renameat(folder.fd(), name.c_str(), folder.fd(), folder.name().c_str()) == 0;
    if (!ok) ::unlinkat(folder.fd(), name.c_str(), 0);
    return ok;
}

}  // namespace

bool writeWholeFile(const std::string& path, const std::vector<std::span<const uint8_t>>& pieces)
{
    // What the name holds, opened as "wb" opens it, though not cut short.
    const int target = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (target < 0) return errno == ENOENT && replaceWhole(path, pieces, nullptr, nullptr);
    struct stat kept {};
    if (::fstat(target, &kept) != 0) {
        ::close(target);
        return false;
    }
    if (!S_ISREG(kept.st_mode)) {
        // A device or a pipe takes the bytes where it is.
        const bool written = writePieces(target, pieces);
        return ::close(target) == 0 && written;
    }
    const acl_t list = acl_get_fd(target);
    ::close(target);
    const bool written = replaceWhole(path, pieces, &kept, list);
    if (list != nullptr) acl_free(list);
    return written;
}

}  // namespace dwc
