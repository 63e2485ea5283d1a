// Windows: the output is written beside the target under a name of its own,
// created afresh, and then moved over the target.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "program/WholeFile.h"

namespace dwc {

bool writeWholeFile(const std::string& path, const std::vector<std::span<const uint8_t>>& pieces)
{
    // A name of our own beside the target, created afresh so that nothing
    // else is overwritten. Both names are made before the file is: nothing
    // after it needs memory, so the file cannot be left behind for want of
    // it.
    const std::filesystem::path target(path);
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        const std::string name = path + ".part" + std::to_string(attempt);
        temporary = name;
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0644);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = true;
    for (const std::span<const uint8_t>& piece : pieces) {
        for (size_t done = 0; ok && done < piece.size();) {
            const auto chunk = unsigned(std::min<size_t>(piece.size() - done, 1u << 30));
            const auto n = ::write(fd, piece.data() + done, chunk);
            ok = n > 0;
            if (ok) done += size_t(n);
        }
    }
    ok = ::close(fd) == 0 && ok;
    std::error_code error;
    if (ok) std::filesystem::rename(temporary, target, error);
    if (!ok || error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace dwc
