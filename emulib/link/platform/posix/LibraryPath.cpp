#include "link/LibraryPath.h"

#include <dlfcn.h>

std::string OwnLibraryDirectory()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnLibraryDirectory), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    std::string path = info.dli_fname;
    const size_t separator = path.rfind('/');
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}
