#include "link/SharedLibrary.h"

#include <dlfcn.h>

void* OpenSharedLibrary(const std::string& path)
{
    // Immediate binding: a library that lacks a symbol it needs fails here,
    // not later in the middle of a transfer.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindSharedLibrarySymbol(void* handle, const char* name)
{
    return handle != nullptr ? dlsym(handle, name) : nullptr;
}

void CloseSharedLibrary(void* handle)
{
    if (handle != nullptr) dlclose(handle);
}
