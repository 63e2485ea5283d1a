#pragma once
// An input file's bytes, held whole for as long as the converter works on
// them. A regular file on Linux is mapped, not read: no copy, and no fresh
// pages for it. Its bytes stay the process's own, so a change the
// converter makes in them never reaches the file; but another program
// that writes or cuts the file meanwhile reaches them, so such a change is
// watched for (intact()), and a part cut away reads as zeros rather than
// ending the process. Anything else (Windows, a pipe or a device) is read
// into a buffer once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace dwc {

class InputFile {
public:
    // The file's bytes, or null (with the reason printed) when it cannot
    // be opened, measured or held.
    static std::unique_ptr<InputFile> open(const std::string& path);
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Whether the bytes are still what the file held when it was opened:
    // false once another program has cut the file or written to it.
    bool intact() const;

    struct Held;  // what the system's side keeps

private:
    InputFile() = default;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    std::unique_ptr<Held> held_;
};

}  // namespace dwc
