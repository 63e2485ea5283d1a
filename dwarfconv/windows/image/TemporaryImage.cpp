#include "image/TemporaryImage.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace dwc {

// The file is not marked for deletion when its handle closes, as the
// whole-file writer's temporaries are: objcopy opens it without sharing its
// deletion, which such a mark refuses. A run ended while objcopy reads it
// leaves it.
bool TemporaryImage::write(const ByteBuffer& bytes)
{
    remove();
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        path_ = folder_ + (attempt == 0 ? std::string("TealDSP.x") : "TealDSP." + std::to_string(attempt) + ".x");
        fd = ::_open(path_.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        path_.clear();
        return false;
    }
    bool ok = true;
    for (size_t done = 0; ok && done < bytes.size();) {
        const int n = ::_write(fd, bytes.data() + done, unsigned(std::min<size_t>(bytes.size() - done, 1u << 30)));
        ok = n > 0;
        if (ok) done += size_t(n);
    }
    ok = ::_close(fd) == 0 && ok;
    if (!ok) remove();
    return ok;
}

void TemporaryImage::remove()
{
    if (path_.empty()) return;
    std::error_code error;
    std::filesystem::remove(path_, error);
    path_.clear();
}

}  // namespace dwc
