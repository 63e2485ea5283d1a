#include "link/SharedLibrary.h"

#include <windows.h>

void* OpenSharedLibrary(const std::string& path)
{
    // A full path loads that file, its own dependencies looked up beside it.
    // A bare name is looked up in the program's folder and the system's
    // folders only, never in the current folder or along PATH, where anyone
    // can place a library of that name.
    const bool bare = path.find_first_of("\\/") == std::string::npos;
    const DWORD flags = bare ? LOAD_LIBRARY_SEARCH_DEFAULT_DIRS : LOAD_WITH_ALTERED_SEARCH_PATH;
    return reinterpret_cast<void*>(LoadLibraryExA(path.c_str(), nullptr, flags));
}

void* FindSharedLibrarySymbol(void* handle, const char* name)
{
    if (handle == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void CloseSharedLibrary(void* handle)
{
    if (handle != nullptr) FreeLibrary(static_cast<HMODULE>(handle));
}
