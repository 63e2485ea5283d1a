#pragma once

// The system's own file calls under the Win32 ones, which name a file
// relative to an open folder, rename an open file and mark it for deletion:
// what no Win32 call does on Wine and on every Windows version alike.
#include <windows.h>

#include <winternl.h>

#include <string>
#include <vector>

namespace wholefile {

// A path as the Win32 calls turn it into the system's own (\??\C:\folder\,
// a device such as \??\NUL): the folder, with its last separator, and the
// last component, empty where the path names the folder itself.
struct NtName {
    std::wstring folder, name;
};
// false where the path makes no name.
bool ToNtName(const std::wstring& path, NtName* out);

// Opens name in folder (or the whole name where folder is null), always for
// synchronous use.
NTSTATUS OpenOnNt(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                  ULONG options, HANDLE* handle);
// Marks an open file to be deleted when its last handle closes, or takes
// the mark off: 0 or the system's error.
DWORD MarkForDeletion(HANDLE file, bool deleted);
// Renames an open file to name in folder in one step: 0 or the system's
// error.
DWORD RenameOnNt(HANDLE file, HANDLE folder, const wchar_t* name, bool replace);
// The names in a folder open for listing (FILE_LIST_DIRECTORY) that match
// mask, where * stands for any run of characters, as far as the system's
// reads give them (a read that leaves room for a longest name is taken as
// the last).
std::vector<std::wstring> NamesLike(HANDLE folder, const std::wstring& mask);
// The system's error for a status.
DWORD ErrorOf(NTSTATUS status);

// Whether two handles are of one file or folder: the volume's serial and
// the file's index.
bool SameObject(HANDLE one, HANDLE other);
// The path the system names an open file or folder by, empty where it has
// none.
std::wstring FinalPath(HANDLE handle);
// Whether a handle is of the file at name in the folder the system names
// named, rather than of one that a link there leads to: Wine names a handle
// by the path a link on the way resolves to. final is the handle's own path;
// a handle the system names no path for counts as at its name.
bool AtItsName(HANDLE file, const std::wstring& named, const std::wstring& name, std::wstring* final);

}  // namespace wholefile
