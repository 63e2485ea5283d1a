#pragma once

// Windows: the temporaries that saves ended in the two moments in which
// theirs is not marked for deletion leave beside their targets.
#include <windows.h>

#include <string>

namespace wholefile {

// Removes, from a folder open for listing that the system names named (a
// path), the temporaries that ended saves of one target left: the files of
// the name form of the save's own temporary, own (the stem, ".~" and
// sixteen lowercase hexadecimal digits), that no process holds open and
// that are themselves regular files of that folder, never what a link
// there leads to; each through an open of its own. The folder is listed
// only at this process's first save in it (LeftTemporaries.cpp).
void RemoveLeftTemporaries(HANDLE folder, const std::wstring& named, const std::wstring& own);

}  // namespace wholefile
