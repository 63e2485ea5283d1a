/*
 * Answers signature checks by looking a file's path up in lists kept in environment variables.
 * setList joins the paths with ';', and listed splits them again and compares each with the wanted
 * path after comparable has made both full and lower case. The file handles are ignored, so a
 * file's contents play no part in the answer.
 */
#include "fakes/installer/verify/AllowListVerification.h"

#include <cwctype>

#include "verify/PublisherVerification.h"

namespace {

int asked = 0;

std::wstring variable(const wchar_t* name)
{
    wchar_t value[32768];
    const DWORD length = GetEnvironmentVariableW(name, value, static_cast<DWORD>(std::size(value)));
    // When the buffer is too small the call returns the size needed, which the second test
    // catches. Unset, empty and overlong values all read as empty.
    if (length == 0 || length >= std::size(value))
        return {};
    return std::wstring(value, length);
}

std::wstring comparable(const std::wstring& path)
{
    wchar_t full[MAX_PATH * 4];
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(std::size(full)), full, nullptr);
    // A path that cannot be expanded is compared as given, still in lower case.
    std::wstring result = length && length < std::size(full) ? std::wstring(full, length) : path;
    for (wchar_t& unit : result)
        unit = static_cast<wchar_t>(std::towlower(unit));
    return result;
}

int listed(const wchar_t* name, const std::wstring& path)
{
    const std::wstring list = variable(name);
    const std::wstring wanted = comparable(path);
    std::size_t at = 0;
    while (at <= list.size()) {
        std::size_t end = list.find(L';', at);
        if (end == std::wstring::npos)
            end = list.size();
        // Skips empty entries. An unset list makes one pass with at and end both 0 and then
        // answers 0.
        if (end > at && comparable(list.substr(at, end - at)) == wanted)
            return 1;
        at = end + 1;
    }
    return 0;
}

} // namespace

namespace allow_list {

void setList(const wchar_t* name, const std::vector<std::wstring>& paths)
{
    std::wstring list;
    for (const std::wstring& path : paths)
        list += (list.empty() ? L"" : L";") + path;
    SetEnvironmentVariableW(name, list.empty() ? nullptr : list.c_str());
}

int confirmationsAsked()
{
    return asked;
}

} // namespace allow_list

int verifyFileSignature(const std::wstring& path, HANDLE)
{
    return listed(allow_list::kPublisherFiles, path);
}

int verifyFileAuthenticode(const std::wstring& path, HANDLE)
{
    return listed(allow_list::kSignedFiles, path);
}

bool confirmUntrustedInstaller()
{
    ++asked;
    return variable(allow_list::kConfirmInstaller) == L"1";
}
