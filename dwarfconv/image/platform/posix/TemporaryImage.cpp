#include "image/TemporaryImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "wholefile/WholeFile.h"

namespace dwc {

bool TemporaryImage::write(const ByteBuffer& bytes)
{
    remove();
    // A backslash is a name's own here: the folder opened ends at the last
    // slash. Every step acts on one descriptor of it, which the signal
    // handler's removal uses too.
    const size_t slash = folder_.find_last_of('/');
    directory_ = slash == std::string::npos ? std::string() : folder_.substr(0, slash + 1);
    folderFd_ = ::open(directory_.empty() ? "." : directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) return false;
    const std::string before = folder_.substr(directory_.size());
    wholefile::Unfinished made;
    int error = EEXIST;
    for (int attempt = 0; error == EEXIST && attempt < 100; ++attempt) {
        name_ = before + (attempt == 0 ? std::string("TealDSP.x") : "TealDSP." + std::to_string(attempt) + ".x");
        error = wholefile::CreateUnfinished(folderFd_, name_.c_str(), 0600, &made);
    }
    if (error != 0) {
        ::close(std::exchange(folderFd_, -1));
        return false;
    }
    const int fd = made.fd;
    path_ = directory_ + name_;
    device_ = made.device;
    inode_ = made.inode;
    held_ = made.place;
    bool ok = true;
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, std::min<size_t>(bytes.size() - done, size_t(1) << 30));
        ok = n > 0;
        if (ok) done += size_t(n);
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok) remove();
    return ok;
}

void TemporaryImage::remove()
{
    if (folderFd_ < 0) return;
    struct stat st {};
    if (!path_.empty() && ::fstatat(folderFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_dev == dev_t(device_) && st.st_ino == ino_t(inode_))
        ::unlinkat(folderFd_, name_.c_str(), 0);
    // Let go of only once the file is gone: a signal in between finds it
    // gone or removes it.
    wholefile::ReleaseUnfinished(std::exchange(held_, -1));
    ::close(std::exchange(folderFd_, -1));
    path_.clear();
}

}  // namespace dwc
