#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/Types.h"
#include "api/noncopyable.h"

// A whole file mapped read-only into memory. The bytes of GetBuffer stay
// valid only while the reader is open. Mapped bytes take memory only once
// touched, and a reader walking the file front to back gives back what it
// has passed with Release, so reading holds a window of the file, not all.
class FileReader : private noncopyable {
public:
    FileReader();
    virtual ~FileReader();

    // Expects a closed reader. On failure the reader stays closed and
    // GetLastError holds "<path>: <system text>".
    bool Open(const std::string& path);
    void Close();

    const u8* GetBuffer() const;
    u32 GetSize() const;
    std::string GetFilepath() const;
    std::string GetLastError() const;
    // The system error number of the last failure, 0 after a success.
    int GetLastErrorNumber() const;
    void CopyTo(std::vector<u8>& bytes) const;
    // Frees the memory behind the bytes before `end`; they stay readable and
    // read back from the file if touched again.
    void Release(u32 end) const;

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};
