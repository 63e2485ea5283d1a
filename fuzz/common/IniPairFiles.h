#pragma once

// The two files of a firmware update's INI pair from one fuzz input, split
// at its first NUL byte: update/upd.ini and settings.ini in a scratch base
// folder made once per process.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

inline const std::string& IniPairBase()
{
    static const std::string base = [] {
        char pattern[] = "/tmp/qmx_ini_pair_XXXXXX";
        const std::string made = mkdtemp(pattern);
        std::system(("mkdir -p '" + made + "/update' '" + made + "/fw'").c_str());
        return made;
    }();
    return base;
}

// Writes the pair and gives the update INI file's path.
inline std::string WriteIniPair(const uint8_t* data, size_t size)
{
    const auto write = [](const std::string& path, const char* bytes, size_t count) {
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(bytes, 1, count, f);
            std::fclose(f);
        }
    };
    const char* text = reinterpret_cast<const char*>(data);
    const size_t cut = std::min<size_t>(std::string(text, size).find('\0'), size);
    const std::string ini = IniPairBase() + "/update/upd.ini";
    write(ini, text, cut);
    const size_t rest = std::min(cut + 1, size);
    write(IniPairBase() + "/settings.ini", text + rest, size - rest);
    return ini;
}

}  // namespace fuzz
