#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "api/core/Types.h"
#include "api/core/noncopyable.h"

// Thrown by a FileWriter with exceptions enabled; the text is the writer's
// last error.
class fileio_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes one file through a buffer. The file appears, whole, only when Close
// succeeds: until then the bytes go to a temporary file in the same folder,
// and a failed write, a failed Close, Discard or destruction while an
// exception unwinds leave the target as it was and no temporary behind.
class FileWriter : private noncopyable {
public:
    FileWriter();
    explicit FileWriter(u32 bufferSize);
    // Closes the file; a failure at that point is not reported.
    virtual ~FileWriter();

    bool Create(const std::string& path, bool overwrite);
    void EnableException(bool on);
    bool Write(const void* bytes, u64 length);
    // Flushes and puts the file in place. A failure throws when exceptions
    // are enabled and otherwise stays in GetLastError. Exceptions are
    // switched off afterwards.
    void Close();
    // Abandons the file being written.
    void Discard();
    std::string GetFilepath() const;
    std::string GetLastError() const;

    struct impl;

private:
    std::unique_ptr<impl> impl_;
};
