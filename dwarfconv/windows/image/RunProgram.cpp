#include "image/RunProgram.h"

#include <windows.h>

#include <cstdio>

namespace dwc {

namespace {

// One argument quoted as the C runtime splits a command line, so that
// blanks, quotes and backslashes in it reach the program unchanged.
void appendQuoted(std::string& line, const std::string& argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        line += argument;
        return;
    }
    line += '"';
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
}

}  // namespace

bool runProgram(const std::vector<std::string>& arguments)
{
    if (arguments.empty()) return false;
    std::string line;
    for (const std::string& argument : arguments) {
        if (!line.empty()) line += ' ';
        appendQuoted(line, argument);
    }
    // A program given with its folder is started as that file; a bare name
    // goes through the usual search.
    const bool hasFolder = arguments[0].find_first_of("/\\") != std::string::npos;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(hasFolder ? arguments[0].c_str() : nullptr, line.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &process)) {
        std::printf("CreateProcess failed (%d).\n", int(GetLastError()));
        return false;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(process.hProcess, &code))
        std::printf("Cannot get exit code: %d\n", int(GetLastError()));
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return true;
}

std::string executableDirectory()
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    const std::string full(path, length);
    const size_t cut = full.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : full.substr(0, cut + 1);
}

}  // namespace dwc
