#pragma once

#include <cstdint>
#include <cstdio>

// The operating-system and C-runtime operations the library is written
// against, under the names it calls them by. They are the one seam for time
// and files: tests replace the clock, and file access goes through fopen_s,
// the INI reader and the new-file operations below.

#ifdef _WIN32
// The Windows build takes them from the system and its C runtime.
#include "windows/base/SystemShims.h"
#else
namespace qmx {

// The source of milliseconds and waits behind GetTickCount and Sleep.
class ShimClock {
public:
    virtual ~ShimClock() = default;
    virtual uint64_t NowMs() = 0;
    virtual void SleepMs(uint32_t milliseconds) = 0;
};

ShimClock& SystemShimClock();
// nullptr restores the system clock.
void SetShimClock(ShimClock* clock);

// The path separator of this platform's file names, and every character
// after which a path's last name component starts.
inline constexpr char kPathSeparator = '/';
inline constexpr const char* kComponentEnds = "/";

}  // namespace qmx

// Milliseconds of a monotonic clock; wraps at 32 bits.
uint32_t GetTickCount();
void Sleep(uint32_t milliseconds);

// Bounded string operations: they never write past size bytes and always
// terminate the destination when size is not 0; a source that does not fit
// is cut and the result is non-zero.
int strcpy_s(char* destination, size_t size, const char* source);
int strcat_s(char* destination, size_t size, const char* source);
int sprintf_s(char* destination, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int _strupr_s(char* text, size_t size);

// 0 with the file stored, else non-zero with nullptr stored.
int fopen_s(FILE** file, const char* path, const char* mode);

// Splits a path at this platform's separator; the drive is not written.
int _splitpath_s(const char* path, char* drive, size_t driveSize, char* directory, size_t directorySize,
                 char* fileName, size_t fileNameSize, char* extension, size_t extensionSize);

// One value of an INI file: the first line "[section]", then the first later
// line "key=...". Returns the length of the value, or copies the default and
// returns 0; a file that cannot be opened leaves the output untouched.
uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* value,
                                 uint32_t size, const char* path);
// The same search, the value read as hexadecimal when it contains "0x".
uint32_t GetPrivateProfileInt(const char* section, const char* key, int32_t defaultValue, const char* path);
#endif

// Files that are written whole under a name of their own and then put in
// place of their target. The bodies are the platform's.
namespace qmx {

enum class NewFile { Created, NameTaken, NameTooLong, Failed };

// What stands at a path that a file is to be written to, opened once.
// Replaceable: nothing, or a regular file once links are followed; a new
// file takes its place whole (CreateNewFile, MoveIntoPlace). InPlace:
// something else that opens for writing at once (a device, a pipe with a
// reader); *file is it, open for binary writing as "wb" opens it, and it
// is written where it is, never replaced. Refused: a folder, or what does
// not open for writing at once (a pipe without a reader). Nothing is
// created or changed.
enum class Target { Replaceable, InPlace, Refused };
Target OpenTarget(const char* path, FILE** file);

// Opens a new file at path for binary writing, only when no file or folder
// holds the name: an existing one is never opened (NameTaken). NameTooLong:
// the file system takes no name that long. The path's folder is looked up
// on its own, so that only the last component's length limit applies.
// When target names an existing file, the new one is created with what
// truncating that file would have kept, as far as it is set at creation:
// on Linux its permission bits, its access list and, where the process may
// set them, its owner and group (when the group cannot be set, the new
// file's group gets no more than others). On Windows that comes with the
// replacement (MoveIntoPlace). Otherwise the file gets what "wb" gives a
// file it creates.
NewFile CreateNewFile(const char* path, const char* target, FILE** file);

// Removes a file that CreateNewFile made, looked up as it looks it up.
void RemoveNewFile(const char* path);

// Puts the closed file from in the place of to, replacing a file there
// whole. On Windows a replaced file's security descriptor and attributes
// pass to the new one, as truncating it would have kept them.
bool MoveIntoPlace(const char* from, const char* to);

#ifdef _WIN32
// The system's replacement of a file by another without a backup
// (ReplaceFileA): true, or false with the system's error set. Tests stand
// in for it to meet the failures Wine never gives; nullptr restores it.
using ReplaceFileCall = bool (*)(const char* replaced, const char* replacement);
void SetReplaceFileCall(ReplaceFileCall call);
#endif

}  // namespace qmx
