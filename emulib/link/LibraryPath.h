#pragma once

#include <string>

// The directory of the file that holds the library's own code, with its
// trailing separator; empty when the loader cannot tell.
std::string OwnLibraryDirectory();
// Whether a support file of that path exists (opens for reading as text on
// Linux and macOS; the system's file-exists test on Windows).
bool SupportFileExists(const std::string& path);
