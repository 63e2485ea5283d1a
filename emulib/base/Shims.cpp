// The portable bodies of the Linux and macOS builds; the Windows build links
// the system's and the C runtime's.
#ifndef _WIN32
#include "base/Shims.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace qmx {
namespace {

ShimClock* g_clock = nullptr;

ShimClock& Clock() { return g_clock ? *g_clock : SystemShimClock(); }

// Copies at most size - 1 bytes of source and terminates; non-zero when cut.
int CopyBounded(char* destination, size_t size, const char* source, size_t length)
{
    if (destination == nullptr || size == 0) {
        return EINVAL;
    }
    const size_t n = length < size ? length : size - 1;
    std::memcpy(destination, source, n);
    destination[n] = '\0';
    return n == length ? 0 : ERANGE;
}

// The section starts at the first line that names it anywhere: the caller
// passes the bare name, and bracketed or decorated section lines both match.
bool IsSectionLine(const char* line, const char* section) { return std::strstr(line, section) != nullptr; }

// The value text of "key=value" on a line that names the key whole, else nullptr.
const char* KeyValue(const char* line, const char* key)
{
    const size_t n = std::strlen(key);
    if (std::strncmp(line, key, n) != 0 || line[n] != '=') {
        return nullptr;
    }
    return line + n + 1;
}

// Finds the key's value line and copies the value (without its line end) into
// value; false when the section or the key is missing or the file cannot be opened.
enum class Lookup { NoFile, Missing, Found };

Lookup FindValue(const char* section, const char* key, char* value, size_t size, const char* path)
{
    FILE* file = nullptr;
    if (fopen_s(&file, path, "r") != 0) {
        return Lookup::NoFile;
    }
    char line[256];
    bool inSection = false;
    Lookup result = Lookup::Missing;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (!inSection) {
            inSection = IsSectionLine(line, section);
            continue;
        }
        if (const char* text = KeyValue(line, key)) {
            CopyBounded(value, size, text, std::strcspn(text, "\r\n"));
            result = Lookup::Found;
            break;
        }
    }
    // A read error ends the search like the end of the file.
    std::clearerr(file);
    std::fclose(file);
    return result;
}

}  // namespace

void SetShimClock(ShimClock* clock) { g_clock = clock; }

}  // namespace qmx

uint32_t GetTickCount() { return uint32_t(qmx::Clock().NowMs()); }

void Sleep(uint32_t milliseconds) { qmx::Clock().SleepMs(milliseconds); }

int strcpy_s(char* destination, size_t size, const char* source)
{
    return qmx::CopyBounded(destination, size, source, std::strlen(source));
}

int strcat_s(char* destination, size_t size, const char* source)
{
    if (destination == nullptr || size == 0) {
        return EINVAL;
    }
    const size_t used = strnlen(destination, size);
    if (used == size) {
        return ERANGE;
    }
    return qmx::CopyBounded(destination + used, size - used, source, std::strlen(source));
}

int sprintf_s(char* destination, size_t size, const char* format, ...)
{
    if (destination == nullptr || size == 0) {
        return -1;
    }
    va_list arguments;
    va_start(arguments, format);
    const int n = std::vsnprintf(destination, size, format, arguments);
    va_end(arguments);
    if (n < 0) {
        destination[0] = '\0';
        return -1;
    }
    return size_t(n) < size ? n : int(size - 1);
}

int _strupr_s(char* text, size_t size)
{
    if (text == nullptr) {
        return EINVAL;
    }
    for (size_t i = 0; i < size && text[i] != '\0'; ++i) {
        text[i] = char(std::toupper(static_cast<unsigned char>(text[i])));
    }
    return 0;
}

int fopen_s(FILE** file, const char* path, const char* mode)
{
    *file = std::fopen(path, mode);
    return *file != nullptr ? 0 : (errno != 0 ? errno : EINVAL);
}

int _splitpath_s(const char* path, char* /*drive*/, size_t /*driveSize*/, char* directory, size_t directorySize,
                 char* fileName, size_t fileNameSize, char* extension, size_t extensionSize)
{
    const char* separator = std::strrchr(path, qmx::kPathSeparator);
    const char* name = separator != nullptr ? separator + 1 : path;
    if (directory != nullptr && separator != nullptr) {
        qmx::CopyBounded(directory, directorySize, path, size_t(name - path));
    }
    const char* dot = std::strrchr(name, '.');
    if (extension != nullptr) {
        qmx::CopyBounded(extension, extensionSize, dot != nullptr ? dot : "", dot != nullptr ? std::strlen(dot) : 0);
    }
    if (fileName != nullptr) {
        const size_t length = (extension != nullptr && dot != nullptr) ? size_t(dot - name) : std::strlen(name);
        qmx::CopyBounded(fileName, fileNameSize, name, length);
    }
    return 0;
}

uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* value,
                                 uint32_t size, const char* path)
{
    switch (qmx::FindValue(section, key, value, size, path)) {
    case qmx::Lookup::NoFile:
        return 0;
    case qmx::Lookup::Missing:
        qmx::CopyBounded(value, size, defaultValue, std::strlen(defaultValue));
        return 0;
    case qmx::Lookup::Found:
        break;
    }
    return uint32_t(std::strlen(value));
}

uint32_t GetPrivateProfileInt(const char* section, const char* key, int32_t defaultValue, const char* path)
{
    char text[256];
    if (qmx::FindValue(section, key, text, sizeof text, path) != qmx::Lookup::Found) {
        return uint32_t(defaultValue);
    }
    char* end = nullptr;
    const unsigned long number = std::strtoul(text, &end, std::strstr(text, "0x") != nullptr ? 16 : 10);
    return end == text ? uint32_t(defaultValue) : uint32_t(number);
}
#endif
