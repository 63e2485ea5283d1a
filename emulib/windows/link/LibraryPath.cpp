#include <windows.h>
#include <shlwapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/LibraryPath.h"
#include "link/Session.h"

namespace {

// Whether the directory part of a module path (after an "X:" drive, up to
// and including its last separator) fits the runtime's split buffers.
bool SplitFits(const char* path)
{
    const char* start = (path[0] != '\0' && path[1] == ':') ? path + 2 : path;
    const char* last = nullptr;
    for (const char* p = start; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') {
            last = p;
        }
    }
    return last == nullptr || size_t(last - start + 1) < _MAX_DIR;
}

}  // namespace

std::string OwnLibraryDirectory()
{
    HMODULE module = static_cast<HMODULE>(GetHandle());
    if (module == nullptr) {
        return {};
    }
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    // A name cut by the buffer would give another file's folder.
    if (length == 0 || length >= sizeof path || !SplitFits(path)) {
        return {};
    }
    char drive[_MAX_DRIVE] = {};
    char directory[_MAX_DIR] = {};
    if (_splitpath_s(path, drive, sizeof drive, directory, sizeof directory, nullptr, 0, nullptr, 0) != 0) {
        return {};
    }
    char joined[MAX_PATH];
    sprintf_s(joined, sizeof joined, "%s%s", drive, directory);
    return joined;
}

bool SupportFileExists(const std::string& path) { return PathFileExistsA(path.c_str()) != FALSE; }
