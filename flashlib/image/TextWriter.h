#pragma once

#include <string>

class FileWriter;

// Writes lines ending in CR LF on every platform.
class TextWriter {
public:
    explicit TextWriter(FileWriter& writer) : writer_(&writer) {}
    // The text, then CR LF only when the text was written.
    bool WriteLine(const std::string& text);

private:
    FileWriter* writer_;
};
