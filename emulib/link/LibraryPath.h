#pragma once

#include <string>

// The directory of the file that holds the library's own code, with its
// trailing separator; empty when the loader cannot tell.
std::string OwnLibraryDirectory();
