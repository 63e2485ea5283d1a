#pragma once
// Whole-file reading and writing. A file is written whole or not at all:
// into a new file beside it, which then replaces it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"

namespace dwc {

// The file's bytes, read whole into one buffer of the holder's, or nothing
// (with the reason printed) when it cannot be opened, measured or held.
// What happens to the file afterwards does not reach the bytes read.
std::optional<ByteBuffer> readWholeFile(const std::string& path);
// Writes the pieces one after the other as the file's bytes.
bool writeWholeFile(const std::string& path, const std::vector<std::span<const uint8_t>>& pieces);
bool writeWholeFile(const std::string& path, const uint8_t* bytes, size_t size);

}  // namespace dwc
