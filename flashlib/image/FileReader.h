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
    void CopyTo(std::vector<u8>& bytes) const;
    // Reads at most size bytes from the file offset into out, not beyond the
    // size the file had when opened; count is smaller than size only at the
    // end. false when the system refused, with the reason in GetLastError.
    bool ReadAt(u32 offset, u8* out, u32 size, u32& count) const;

private:
    // Maps the file at path into an empty reader; the system's part of Open.
    bool Map(const std::string& path);
    // Keeps the system's text for number about failedPath; returns false.
    bool Fail(const std::string& failedPath, int number) const;
    // Back to a reader of nothing; the last failure stays.
    void Forget();

    // The system's handles of the open file.
    struct impl;
    std::unique_ptr<impl> impl_;
    const u8* data_ = nullptr;
    u32 size_ = 0;
    u8 emptyByte_ = 0;  // what data_ points at for an empty file
    std::string path_;
    // ReadAt reports a failure on a reader it does not otherwise change.
    mutable std::string lastError_;
};
