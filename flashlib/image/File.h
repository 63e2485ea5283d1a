#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/core/Types.h"

class FileReader;
class IniReader;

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
    // The size and the CRC-32 (IEEE 802.3) of the whole content; either
    // output may be null, and the CRC is computed only when it is asked for.
    static void GetFileInfo(const FileReader& reader, u32* size, u32* crc);
    static u32 GetFileInfo(const std::string& path, u32* size, u32* crc);
    // The kind of a file from its name and content (codes: FileKind.h).
    static u32 CheckFileType(const FileReader& reader);
    // On failure the kind is 0 and the opening failure is returned.
    static u32 CheckFileType(const std::string& path, u32& kind);
    // The kind from the content alone; tells the consolidated forms apart.
    static u32 GetDetailFileType(const u8* bytes, u32 size);
    // The same, reading INI forms through the caller's reader over these
    // bytes, which a loader then goes on with instead of parsing them again.
    static u32 GetDetailFileType(const u8* bytes, u32 size, IniReader& ini);
    static u32 ReadAllData(const std::string& path, std::vector<u8>& bytes);
    static u32 WriteAllData(const std::string& path, const std::vector<u8>& bytes, bool overwrite);
    // One value of an INI file, cut to size - 1 characters and terminated;
    // the file's checksum is not tested.
    static u32 ReadProfileString(const std::string& path, const std::string& section, const std::string& key,
                                 char* buffer, u32 size);
};
