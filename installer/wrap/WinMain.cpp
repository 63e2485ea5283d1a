// liftwrap: starts the installer for all users, with administrator rights,
// or for the current user, with the caller's rights.
#include "wrap/Wrapper.h"

#include <shellapi.h>

namespace {

// The wrapper's own program file as the system loaded it: argument 0 of the
// command line is whatever the caller put there, and it must not choose the
// folder whose markers and installer.exe count.
std::wstring ownProgramPath()
{
    std::wstring path(kPathUnits, L'\0');
    const DWORD units = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A full buffer means the path was cut; the caller refuses an empty one.
    if (units == 0 || units >= path.size()) return {};
    path.resize(units);
    return path;
}

std::vector<std::wstring> commandLineArguments()
{
    int count = 0;
    wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
    if (split == nullptr) return {};
    std::vector<std::wstring> arguments(split, split + count);
    LocalFree(split);
    return arguments;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    return runWrapper(commandLineArguments(), ownProgramPath()) ? 0 : 1;
}
