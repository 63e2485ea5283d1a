/*
 * Turns the wrapper's inputs into decisions without starting anything: paths and arguments become
 * the installer to run, marker flags or a dialog answer become a mode, and a mode becomes a shell
 * verb with its parameters. An empty optional means no decision could be made.
 */
#include "wrap/InstallScope.h"

#include <pathcch.h>

InstallStart installStartFor(InstallMode mode)
{
    if (mode == InstallMode::AllUsers) return {L"runas", L"-install.allusers"};
    return {L"open", L"-install.singleuser"};
}

std::optional<std::wstring> besideWrapper(const std::wstring& ownPath, const wchar_t* name)
{
    // wcsncpy_s ends the process on a source that does not fit, so the
    // length is judged first.
    if (ownPath.empty() || ownPath.size() >= kPathUnits) return std::nullopt;
    wchar_t path[kPathUnits];
    if (wcsncpy_s(path, kPathUnits, ownPath.c_str(), kPathUnits - 1) != 0) return std::nullopt;
    // A bare file name leaves an empty string here. Without the second test the name would later
    // be looked for in the current directory.
    if (FAILED(PathCchRemoveFileSpec(path, kPathUnits)) || path[0] == L'\0') return std::nullopt;
    if (FAILED(PathCchAppend(path, kPathUnits, name))) return std::nullopt;
    return std::wstring(path);
}

std::optional<std::wstring> installerPath(const std::vector<std::wstring>& arguments, const std::wstring& ownPath)
{
    // The count includes the program's own name, so 2 means one real argument; three words fall
    // back to installer.exe as well.
    if (arguments.size() != 2) return besideWrapper(ownPath, L"installer.exe");
    const std::wstring& named = arguments[1];
    if (named.empty() || named.size() >= kPathUnits) return std::nullopt;
    return named;
}

std::optional<InstallMode> modeFromMarkers(bool allUsersMarker, bool currentUserMarker)
{
    if (allUsersMarker) return InstallMode::AllUsers;
    if (currentUserMarker) return InstallMode::CurrentUser;
    return std::nullopt;
}

std::optional<InstallMode> modeFromDialog(HRESULT result, int button)
{
    if (FAILED(result)) return std::nullopt;
    if (button == kAllUsersButton) return InstallMode::AllUsers;
    if (button == kCurrentUserButton) return InstallMode::CurrentUser;
    // Cancel, 2000, ends up here.
    return std::nullopt;
}

std::wstring currentUserButtonText(const std::optional<std::wstring>& userName)
{
    return L"Current user\nInstall for " + userName.value_or(L"\"the current user") +
           L" only\nParts may require Administrator permissions";
}
