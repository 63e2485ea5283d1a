#pragma once

#include <string>
#include <vector>

#include "api/core/Types.h"

class FileWriter;

// Writes lines ending in CR LF on every platform, to a file or into memory.
class TextWriter {
public:
    explicit TextWriter(FileWriter& writer) : writer_(&writer) {}
    // Appends to the bytes: a file's content composed without touching disk.
    explicit TextWriter(std::vector<u8>& bytes) : bytes_(&bytes) {}
    // The text, then CR LF only when the text was written.
    bool WriteLine(const std::string& text);

private:
    FileWriter* writer_ = nullptr;
    std::vector<u8>* bytes_ = nullptr;
};
