#include "link/LibraryPath.h"

#include <dlfcn.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

std::string OwnLibraryDirectory()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnLibraryDirectory), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    // The loader may report the name the library was loaded by; an absolute
    // path stays right when the host changes its working directory.
    char resolved[PATH_MAX];
    std::string path = realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
    const size_t separator = path.rfind('/');
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

bool SupportFileExists(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}
