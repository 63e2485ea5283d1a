#pragma once

#include <cstdio>
#include <string>

#include "api/core/Types.h"

// The operating-system side of FileWriter. The bytes go to a new file in
// the target's folder, which replaces the target only when it is committed,
// so a file is either written whole or left as it was. Results are 0 or the
// system error number.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    int Create(const std::string& path, bool overwrite);
    int Write(const u8* bytes, u64 length);
    // Makes the written bytes the target's content; on failure the target
    // stays as it was. Either way the file is closed afterwards.
    int Commit();
    // Drops the written bytes; the target stays as it was.
    void Discard();
    bool IsOpen() const { return stream_ != nullptr; }

private:
    // A new name for the temporary of target: in target's folder (ended by
    // one of separators), lead and target's name, cut so that the whole
    // name fits in a folder, then what makes it unique to this process and
    // call.
    static std::string TemporaryName(const std::string& target, const char* separators, const char* lead,
                                     u32 process);

#ifdef _WIN32
    void* stream_ = nullptr;  // the temporary file's handle
#else
    std::FILE* stream_ = nullptr;
    int folder_ = -1;  // the temporary's folder while it is open, or AT_FDCWD
#endif
    std::string temporary_;  // on Linux its name in folder_
    std::string target_;     // on Linux its name in folder_ too
    bool overwrite_ = false;
};
