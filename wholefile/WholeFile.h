#pragma once

#include <cstdint>
#include <string>

// A file written whole or not at all. The bytes go to a temporary beside the
// target, which replaces the target only once it is complete; a target that
// is no regular file is written where it is or refused, as the caller says.
// Every step after the first acts on one descriptor of the target's folder
// and on the last component of its name, so nothing re-pointed between two
// steps changes which file is looked at or replaced.
namespace wholefile {

// What a caller does with a name that holds something other than a regular
// file once links are followed (a device, a FIFO, a socket). The callers
// that write such a name in place write every name as "wb" would: a file
// the process may not open for writing is refused (EACCES) and not
// replaced.
enum class Other {
    // An error: EINVAL. Windows tells only a folder apart without opening
    // the name; anything else there fails in the replacement.
    Refused,
    Written,  // opened for writing where it is, as "wb" opens it: a FIFO waits for its reader
    // The same, except that a FIFO without a reader is refused at once
    // (ENXIO) rather than waited on.
    WrittenIfReady,
};

// What becomes of a symbolic link at the name.
enum class Link {
    Replaced,  // the finished file takes the link's name
    Kept,      // the file the link leads to is replaced and the link stays
};
// (On Windows the system's replacement decides.)

struct Policy {
    Other other = Other::Written;
    Link link = Link::Replaced;
    bool overwrite = true;  // false: an existing name is refused (EEXIST) and never replaced
};

// Results are 0 or the system's error number: errno, on Windows
// GetLastError's.
class File {
public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    // A file neither replaced nor discarded is discarded.
    ~File() { Discard(); }

    // Looks at what the name holds and opens what the bytes go to: a new
    // temporary beside the target, or the target itself where the policy
    // writes it in place. A temporary that is to replace a file starts as its
    // owner's alone and then takes what a write in place would have kept:
    // the target's owner and group where the process may give them, its
    // permission bits without set-id bits, and its access list, or the list
    // its mode gives where it has none beyond it (never the folder's
    // default). One for a new name gets what "wb" gives a file it creates.
    // Nothing is created when this fails.
    int Open(const std::string& path, const Policy& policy);
    bool IsOpen() const;
    bool InPlace() const { return inPlace_; }

    // Writes every byte at the current position.
    int Write(const void* bytes, uint64_t length);
    int Seek(uint64_t offset);
    // Takes the blocks of this many bytes now, where the system can, so that
    // the replacement does not allocate them all at once.
    void Reserve(uint64_t bytes);

    // Closes what was written; the target is not replaced yet. On failure the
    // temporary is removed and the target stays as it was.
    int Close();
    // Closes the file if it is still open, then puts the temporary in the
    // target's place. On failure the temporary is removed and the target
    // stays as it was. A target written in place is only closed.
    int Replace();
    // Drops what was written: the temporary is removed, the target untouched.
    void Discard();

private:
    // The bodies' steps: close the open file, put the closed temporary in
    // place, remove it, and let go of the folder and the names.
    int CloseOpen();
    int MoveIn();
    void RemoveTemporary();
    void Forget();

#ifdef _WIN32
    void* handle_ = nullptr;  // the temporary's or the target's handle, while open
    std::wstring target_, temporary_;
#else
    int fd_ = -1;      // the temporary or the target, while open
    int folder_ = -1;  // the target's folder until the file is replaced or dropped
    std::string target_, temporary_;  // names in folder_
#endif
    bool inPlace_ = false;
    bool overwrite_ = true;
};

}  // namespace wholefile
