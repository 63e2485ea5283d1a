#pragma once
// Whole-file reading and writing. A file is written whole or not at all:
// into a new file beside it, which then replaces it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"

namespace dwc {

// The file's bytes, or nothing (with the reason printed) when it cannot be
// opened, measured or held.
std::optional<ByteBuffer> readWholeFile(const std::string& path);
bool writeWholeFile(const std::string& path, const uint8_t* bytes, size_t size);

}  // namespace dwc
