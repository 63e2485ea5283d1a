// Windows: the output is written beside the target under a name of its own,
// created afresh, and then moved over the target; a device or a pipe at the
// target takes the bytes where it is.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "program/WholeFile.h"

namespace dwc {

namespace {

// Writes every piece through the handle; false at the first write that fails.
bool writePieces(HANDLE handle, const std::vector<std::span<const uint8_t>>& pieces)
{
    for (const std::span<const uint8_t>& piece : pieces) {
        for (size_t done = 0; done < piece.size();) {
            const auto chunk = DWORD(std::min<size_t>(piece.size() - done, 1u << 30));
            DWORD written = 0;
            if (!WriteFile(handle, piece.data() + done, chunk, &written, nullptr) || written == 0) return false;
            done += written;
        }
    }
    return true;
}

// An existing target that is no file on a disk (a device such as NUL, a
// pipe) is written where it is, as a plain create-or-truncate would, and is
// never replaced; none when the target is a file, or not there.
std::optional<bool> writeInPlace(const std::string& path, const std::vector<std::span<const uint8_t>>& pieces)
{
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    if (GetFileType(handle) == FILE_TYPE_DISK) {
        CloseHandle(handle);
        return std::nullopt;
    }
    const bool ok = writePieces(handle, pieces);
    return CloseHandle(handle) && ok;
}

}  // namespace

bool writeWholeFile(const std::string& path, const std::vector<std::span<const uint8_t>>& pieces)
{
    if (const std::optional<bool> written = writeInPlace(path, pieces)) return *written;
    // A name of our own beside the target, created afresh so that nothing
    // else is overwritten. Both names are made before the file is: nothing
    // after it needs memory, so the file cannot be left behind for want of
    // it.
    const std::filesystem::path target(path);
    std::filesystem::path temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; file == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
        const std::string name = path + ".part" + std::to_string(attempt);
        temporary = name;
        file = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = writePieces(file, pieces);
    ok = CloseHandle(file) && ok;
    std::error_code error;
    if (ok) std::filesystem::rename(temporary, target, error);
    if (!ok || error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace dwc
