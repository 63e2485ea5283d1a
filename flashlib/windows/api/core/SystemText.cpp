/*
 * Turns Windows texts and paths into the forms the rest of the program uses. The message lookup
 * fetches UTF-16 from the system and passes it through the UTF-8 conversion, while the path helper
 * works on the text alone and does not touch the file system.
 */
#include "windows/api/core/SystemText.h"

std::string Utf8FromWide(const wchar_t* text, int length)
{
    if (length <= 0) return std::string();
    // The first call only measures: one UTF-16 unit such as é needs two bytes, so the size cannot
    // be taken from the length.
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string result(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), bytes, nullptr, nullptr);
    return result;
}

std::string SystemMessage(DWORD code)
{
    wchar_t* buffer = nullptr;
    // The width mask keeps the message on one line.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                  nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                  reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) return std::string();
    std::string message = Utf8FromWide(buffer, static_cast<int>(length));
    // The system allocated this buffer, so it must be released with LocalFree once the text is
    // copied.
    LocalFree(buffer);
    while (!message.empty() && (message.back() == ' ' || message.back() == '\r' || message.back() == '\n'))
        message.pop_back();
    return message;
}

std::string ExecutableDirectoryOf(const std::string& path)
{
    const size_t at = path.find_last_of("\\/");
    if (at != std::string::npos) return path.substr(0, at + 1);
    // A drive without a folder ("D:app.exe") keeps the drive.
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return std::string();
}
