#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/core/Types.h"
#include "api/core/noncopyable.h"

// A whole file mapped read-only into memory. The bytes of GetBuffer stay
// valid only while the reader is open; mapped bytes take memory once touched.
// ReadAt copies bytes instead, for a reader that walks a large file front to
// back through a small window (FileChunkReader).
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
    // Reads at most size bytes from the file offset into out, not beyond the
    // size the file had when opened; count is smaller than size only at the
    // end. false when the system refused, with the reason in GetLastError.
    bool ReadAt(u32 offset, u8* out, u32 size, u32& count) const;

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};
