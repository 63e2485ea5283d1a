#include "program/WholeFile.h"

#include "program/InputFile.h"
#include "wholefile/WholeFile.h"

namespace dwc {

bool writeWholeFile(const std::string& path, const std::vector<std::span<const uint8_t>>& pieces,
                    const InputFile* source)
{
    // Written as "wb" writes: a device or a pipe takes the bytes where it is,
    // and an output replaced keeps what writing it in place would have kept.
    if (source && !source->intact()) return false;
    wholefile::File file;
    if (file.Open(path, {wholefile::Other::Written, wholefile::Link::Replaced}) != 0) return false;
    size_t total = 0;
    for (const std::span<const uint8_t>& piece : pieces) total += piece.size();
    file.Reserve(total);
    for (const std::span<const uint8_t>& piece : pieces) {
        if (file.Write(piece.data(), piece.size()) != 0) return false;
    }
    if (source && !source->intact()) return false;
    return file.Replace() == 0;
}

bool writeWholeFile(const std::string& path, const uint8_t* bytes, size_t size, const InputFile* source)
{
    return writeWholeFile(path, {std::span<const uint8_t>(bytes, size)}, source);
}

}  // namespace dwc
