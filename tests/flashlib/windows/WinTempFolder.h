/*
 * Gives a test a directory of its own in which to write, read and list files. The constructor
 * creates it, the file methods turn a bare name into a path inside it, and the destructor deletes
 * the files and then the directory. The listing is flat and drives the clean-up.
 */
#pragma once

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A fresh folder per test below the system's temporary folder, removed afterwards.
class WinTempFolder {
public:
    WinTempFolder()
    {
        char base[MAX_PATH] = {};
        GetTempPathA(sizeof(base), base);
        static unsigned sequence = 0;
        // CreateDirectoryA fails for a name that exists, so a folder left by an earlier process
        // with the same id is passed over for the next number.
        for (;;) {
            path_ = std::string(base) + "qvlwin" + std::to_string(GetCurrentProcessId()) + "_" +
                    std::to_string(++sequence);
            if (CreateDirectoryA(path_.c_str(), nullptr)) break;
        }
    }
    ~WinTempFolder()
    {
        // RemoveDirectoryA removes only an empty directory, so the files go first.
        for (const std::string& name : Names()) DeleteFileA(Path(name).c_str());
        RemoveDirectoryA(path_.c_str());
    }

    std::string Path(const std::string& name) const { return path_ + "\\" + name; }

    std::string Write(const std::string& name, const std::string& content) const
    {
        std::ofstream(Path(name), std::ios::binary) << content;
        return Path(name);
    }

    std::string Read(const std::string& name) const { return ReadFile(Path(name)); }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAA entry;
        HANDLE search = FindFirstFileA((path_ + "\\*").c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE) return names;
        do {
            std::string name = entry.cFileName;
            if (name != "." && name != "..") names.push_back(name);
        } while (FindNextFileA(search, &entry));
        FindClose(search);
        return names;
    }

private:
    std::string path_;
};
