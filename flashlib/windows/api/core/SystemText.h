#pragma once

#include <windows.h>

#include <string>

// The system's English message for a Win32 error code, in UTF-8, on one line
// without a trailing blank; empty when the system has no message for it.
std::string SystemMessage(DWORD code);

// UTF-8 form of a UTF-16 text of the system.
std::string Utf8FromWide(const wchar_t* text, int length);

// The drive and folder of an executable's path, ending in its separator
// (C:\Tools\Bin\host.exe gives C:\Tools\Bin\); empty for a bare file name.
std::string ExecutableDirectoryOf(const std::string& path);
