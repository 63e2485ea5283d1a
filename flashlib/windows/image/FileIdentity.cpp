/*
 * Tells whether two paths lead to one file, for instance through a hard link, by comparing volume
 * serial number and file index instead of names.
 */
#include "image/FileIdentity.h"

#include <windows.h>

namespace {

bool Identify(const std::string& path, BY_HANDLE_FILE_INFORMATION& info)
{
    // Reading the attributes needs no access rights; the backup flag lets directories be opened
    // too.
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    return ok;
}

}  // namespace

bool IsSameFile(const std::string& a, const std::string& b)
{
    BY_HANDLE_FILE_INFORMATION ia;
    BY_HANDLE_FILE_INFORMATION ib;
    // A path that cannot be opened matches nothing, not even itself.
    if (!Identify(a, ia) || !Identify(b, ib)) return false;
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow;
}
