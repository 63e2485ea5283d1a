#pragma once
// The DSP split's temporary image: a copy of the converted image that the
// tool chain's objcopy reads, under the name it is given for that
// ("TealDSP.x", or "TealDSP.<n>.x" when a file of that name is there), made
// afresh in the output's folder and removed whatever happens to the run
// that reads it.
#include <string>

#include "core/ByteBuffer.h"

namespace dwc {

class TemporaryImage {
public:
    explicit TemporaryImage(const std::string& outputPath);
    ~TemporaryImage();
    TemporaryImage(const TemporaryImage&) = delete;
    TemporaryImage& operator=(const TemporaryImage&) = delete;

    // Writes bytes under a name no other file has; false when it cannot.
    // On Linux the file is held from its creation to its removal, so that a
    // signal that ends the run removes it (wholefile::CreateUnfinished).
    bool write(const ByteBuffer& bytes);
    // The path objcopy is given; empty while there is no file.
    const std::string& path() const { return path_; }
    // Removes the file, only while its name still names it.
    void remove();

private:
    std::string folder_;  // the output's folder with its separator, or empty
    std::string path_;
#ifndef _WIN32
    std::string directory_;  // the folder's part up to its last slash, which is opened
    std::string name_;       // in the directory
    int folderFd_ = -1;
    unsigned long long device_ = 0, inode_ = 0;
    int held_ = -1;
#endif
};

}  // namespace dwc
