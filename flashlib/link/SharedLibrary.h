#pragma once

#include <string>

// Run-time loading of an outside shared library, its functions bound by name.
// The handle is opaque to the core; null means not opened.
void* OpenSharedLibrary(const std::string& path);
void* FindSharedLibrarySymbol(void* handle, const char* name);
void CloseSharedLibrary(void* handle);
