// A stand-in installer: writes the arguments it was started with, one a
// line, to a file beside itself named after itself with ".args" added.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv)
{
    wchar_t own[MAX_PATH];
    const DWORD units = GetModuleFileNameW(nullptr, own, MAX_PATH);
    if (units == 0 || units >= MAX_PATH) return 2;
    std::wstring text;
    for (int i = 1; i < argc; ++i) text += std::wstring(argv[i]) + L"\n";
    const std::wstring record = std::wstring(own) + L".args";
    const std::wstring partial = record + L".part";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;
    DWORD written = 0;
    const DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    const BOOL ok = WriteFile(file, text.data(), bytes, &written, nullptr) && written == bytes;
    CloseHandle(file);
    if (!ok || !MoveFileExW(partial.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING)) return 2;
    return 0;
}
