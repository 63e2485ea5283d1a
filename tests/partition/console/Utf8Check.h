#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

// Asks iconv, not our own code, whether a text is valid UTF-8.
inline bool isValidUtf8ByIconv(const std::string& text)
{
    char path[] = "/tmp/brsa_utf8_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    close(fd);
    std::ofstream(path, std::ios::binary) << text;
    const std::string command = std::string("iconv -f UTF-8 -t UTF-16 ") + path + " >/dev/null 2>&1";
    const bool valid = std::system(command.c_str()) == 0;
    std::remove(path);
    return valid;
}
