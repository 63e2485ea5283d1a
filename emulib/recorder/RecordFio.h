#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/Shims.h"
#include "wholefile/WholeFile.h"

// One open binary file of the recorder. Its operations report failure by
// their results only; the record code raises the matching exceptions.
namespace recorder {

// The longest path, in characters, that this platform's file calls take.
#ifdef _WIN32
inline constexpr size_t kMaxPathLength = _MAX_PATH - 1;
#else
inline constexpr size_t kMaxPathLength = PATH_MAX - 1;
#endif

class KtwQynFio {
public:
    KtwQynFio() = default;
    KtwQynFio(const KtwQynFio&) = delete;
    KtwQynFio& operator=(const KtwQynFio&) = delete;
    virtual ~KtwQynFio();

    // Opens a file for reading ("rb").
    bool Open(const std::string& path);
    // Opens path for writing as "wb" would, written whole: the bytes go to a
    // temporary beside it that replaces it once complete (Replace), with
    // what truncating it would have kept. A device or a pipe that takes data
    // at once is written where it is; a folder, and a pipe without a
    // reader, are refused. Nothing is created when this fails.
    bool Create(const std::string& path);
    // True when closing succeeded or nothing was open. A file written whole
    // is then complete but not yet in place; one that fails to close is
    // dropped.
    bool Close();
    // Puts the file written whole in its target's place; on failure the
    // target stays as it was and nothing is left beside it.
    bool Replace();
    // Drops a file being written: the target stays as it was.
    void Discard();
    bool Seek(uint64_t offset);
    bool Write(const void* data, size_t length);
    // Up to length bytes; a short read at the end of the file is no failure.
    size_t Read(void* buffer, size_t length, bool* endOfFile);

    bool IsOpen() const { return file_ != nullptr || written_.IsOpen(); }
    bool EndOfFile() const { return endOfFile_; }
    const std::string& Name() const { return name_; }

private:
    std::string name_;
    FILE* file_ = nullptr;       // open for reading
    wholefile::File written_;  // open for writing
    bool endOfFile_ = false;
};

}  // namespace recorder
