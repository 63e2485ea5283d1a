#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "wholefile/WholeFile.h"

// Files read and written plainly, and saves made through the whole-file
// writer, for its tests on both systems.
namespace wholefile_test {

inline std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A whole save of text: 0 or the first step's error.
inline int Save(const std::string& path, const std::string& text, const wholefile::Policy& policy = {})
{
    wholefile::File file;
    int error = file.Open(path, policy);
    if (error == 0) {
        error = file.Write(text.data(), text.size());
    }
    return error != 0 ? error : file.Replace();
}

}  // namespace wholefile_test
