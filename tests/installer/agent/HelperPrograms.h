#pragma once

// The programs the agent tests start, as Windows paths: the agent built
// against the allow-list stand-in, and two copies of a program that ends with
// a chosen exit code.
#include <string>

inline std::wstring windowsPath(const char* path)
{
    std::wstring result;
    for (const char* at = path; *at; ++at)
        result.push_back(*at == '/' ? L'\\' : static_cast<wchar_t>(*at));
    return result;
}

inline const std::wstring kAgent = windowsPath(LIFTAGENT_STANDIN_PATH);
inline const std::wstring kHelper = windowsPath(EXIT_CODE_HELPER_PATH);
inline const std::wstring kUntrustedHelper = windowsPath(UNTRUSTED_HELPER_PATH);
