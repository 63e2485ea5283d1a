#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string_view>

// The lines of a text file read one at a time, each within a bound, so that
// no file is ever held whole: a device or a pipe that never ends a line is
// refused at the bound, and one that never ends holds one line at a time.
class LineReader {
public:
    // Reads an open file from where it stands; the file stays the caller's.
    explicit LineReader(std::FILE* file);
    // Reads a text that outlives the reader.
    explicit LineReader(std::string_view text);

    enum class Got {
        Line,     // a line that a line feed ends
        Unended,  // the last characters, which no line feed ends
        TooLong,  // no line feed within max + 1 characters
        End,      // nothing is left
        Failed,   // the file could not be read
    };
    // The next line without its line feed, valid until the next call.
    Got Next(size_t max, std::string_view* line);
    // Whether nothing follows what was read.
    bool AtEnd();

private:
    // Keeps what is left and reads more after it; false when nothing more came.
    bool Fill(size_t wanted);

    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> buffer_;
    size_t capacity_ = 0;
    const char* data_ = nullptr;
    size_t at_ = 0;
    size_t end_ = 0;
    bool failed_ = false;
};
