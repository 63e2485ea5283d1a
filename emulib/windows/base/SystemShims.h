#pragma once

// The Windows build's forms of the platform operations: the tick count,
// sleep and INI-profile reading of the system, and the bounded string, file
// and path functions of the C runtime. The system functions are declared by
// their own prototypes so that the library's code needs no system header.
//
// The runtime's bounded functions hand a source that does not fit to its
// invalid-parameter handler, which ends the process: callers measure first.

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qmx {

inline constexpr char kPathSeparator = '\\';

}  // namespace qmx

extern "C" {
__declspec(dllimport) unsigned long __stdcall GetTickCount(void);
__declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);
__declspec(dllimport) unsigned long __stdcall GetPrivateProfileStringA(const char* section, const char* key,
                                                                       const char* defaultValue, char* value,
                                                                       unsigned long size, const char* path);
}

#ifndef GetPrivateProfileString
#define GetPrivateProfileString GetPrivateProfileStringA
#endif
