#pragma once
// Whole-file writing: a file is written whole or not at all, into a new
// file beside it, which then replaces it.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dwc {

class InputFile;

// Writes the pieces one after the other as the file's bytes. Where pieces
// lie in an input's bytes (source), the file is not put in place once
// another program has changed that input.
bool writeWholeFile(const std::string& path, const std::vector<std::span<const uint8_t>>& pieces,
                    const InputFile* source = nullptr);
bool writeWholeFile(const std::string& path, const uint8_t* bytes, size_t size, const InputFile* source = nullptr);

}  // namespace dwc
