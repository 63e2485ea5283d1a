#pragma once

#include <cstdint>
#include <string>
#ifndef _WIN32
#include <sys/types.h>
#endif

// A file written whole or not at all. The bytes go to a temporary beside the
// target, which replaces the target only once it is complete; a target that
// is no regular file is written where it is or refused, as the caller says.
// Every step after the first acts on one descriptor of the target's folder
// and on the last component of its name, so nothing re-pointed between two
// steps changes which file is looked at or replaced. The temporary's name
// cannot be guessed (TemporaryName.h), and a file that another puts at that
// name is neither moved over the target nor removed by the save (on Linux
// the save then fails with ESTALE; on Windows the temporary is put in place
// and removed through its own handle). A temporary is not left behind: on
// Linux where a signal ends the process whose handler calls
// RemoveUnfinishedTemporaries; on Windows whatever ends it, since the
// system removes the temporary, except where the process ends in one of
// the two moments in which it is not marked for deletion. A save on Windows
// therefore removes each file of its temporary's name form that no process
// holds open and that is a file of the folder itself, never what a link
// there leads to, as such an ended save leaves one; the first save of the
// target by a later process removes it (windows/LeftTemporaries.h).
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
    bool HasTemporary() const;
    int CloseOpen();
    int MoveIn();
    void RemoveTemporary();
    void Forget();

#ifdef _WIN32
    // Opens a name that is no file in a folder on a disk (a device such as
    // NUL, a pipe) by its path, as the system's own calls name it;
    // folderError is why its folder did not open as one on a disk.
    int OpenByPath(const std::wstring& path, const Policy& policy, uint32_t folderError);

    void* handle_ = nullptr;     // the temporary's or the target's handle, while open
    void* temporary_ = nullptr;  // the temporary's handle until it is in place or removed
    void* folder_ = nullptr;     // the target's folder until the file is replaced or dropped
    std::wstring target_;        // the target's name in folder_
#else
    // Whether the temporary's name still names the save's own file.
    bool TemporaryIsOurs() const;

    int fd_ = -1;      // the temporary or the target, while open
    int folder_ = -1;  // the target's folder until the file is replaced or dropped
    std::string target_, temporary_;  // names in folder_
    uint64_t device_ = 0, inode_ = 0;  // the temporary's
    int held_ = -1;                    // its place among the unfinished temporaries
#endif
    bool inPlace_ = false;
    bool overwrite_ = true;
};

#ifndef _WIN32
// Removes the temporary of every save under way, each only while its name
// still names that save's own file, for a program that a signal ends. Safe
// in a signal handler, and meant for one: the library installs no handler;
// a program that wants its temporaries gone when it is interrupted calls
// this from its own. (Windows needs no such call.)
void RemoveUnfinishedTemporaries();

// A temporary made and held for RemoveUnfinishedTemporaries.
struct Unfinished {
    int fd = -1;  // open for writing
    // Its place, -1 where every place is taken (the work goes on, but a
    // signal would leave that temporary).
    int place = -1;
    dev_t device = 0;
    ino_t inode = 0;
};
// Creates name in folder (a descriptor that stays open while the file is
// held) exclusively for writing, with mode, and holds it from the moment it
// exists: SIGINT, SIGTERM and SIGHUP wait meanwhile, so that a handler they
// run on this thread finds it (a program whose other threads may take them
// holds them off there too). The saves hold theirs so; a program holds a
// temporary of its own the same way, for as long as that file exists. 0,
// or errno with nothing created.
int CreateUnfinished(int folder, const char* name, mode_t mode, Unfinished* made);
// Lets go of a place once its file is gone or in place; -1 is none.
void ReleaseUnfinished(int place);
#endif

}  // namespace wholefile
