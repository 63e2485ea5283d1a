#pragma once

#include <cstdint>
#include <cstdio>

// The operating-system and C-runtime operations the library is written
// against, under the names it calls them by. They are the one seam for time
// and files: tests replace the clock, and file access goes through fopen_s
// and the INI reader; files written whole go through the whole-file writer.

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

// The path separator of this platform's file names.
inline constexpr char kPathSeparator = '/';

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
