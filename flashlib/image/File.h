#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/Types.h"

class FileReader;

// File helpers over FileReader and FileWriter. The operations that return a
// result code record it as the calling thread's last result.
class File {
public:
    static bool Exists(const char* path);
    // Modification time in seconds, 0 when it cannot be read.
    static std::int64_t GetLastWriteTime(const char* path);
    // 0 on success, -1 on failure.
    static int RemoveFile(const char* path);
    // The characters after the last "." anywhere in the text.
    static std::string GetExtension(const std::string& text);
    // The characters after the last slash or backslash.
    static std::string GetFileName(const std::string& text);

    static u32 OpenFileReader(FileReader& reader, const std::string& path);
    static u32 ReadAllData(const std::string& path, std::vector<u8>& bytes);
    static u32 WriteAllData(const std::string& path, const std::vector<u8>& bytes, bool overwrite);
};
