#include "wrap/Wrapper.h"

#include "wrap/WrapSystem.h"

#include <lmcons.h>
#include <shlwapi.h>

namespace {

std::optional<std::wstring> userName()
{
    wchar_t name[UNLEN + 1];
    DWORD units = UNLEN + 1;
    if (!GetUserNameW(name, &units)) return std::nullopt;
    return std::wstring(name);
}

}  // namespace

bool startInstaller(const std::wstring& installer, InstallMode mode)
{
    const InstallStart start = installStartFor(mode);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // No message of the shell's for a missing or broken installer: the
    // wrapper, perhaps started by a script, ends instead.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.hwnd = nullptr;
    info.lpVerb = start.verb;
    info.lpFile = installer.c_str();
    info.lpParameters = start.parameters;
    info.lpDirectory = nullptr;
    info.nShow = SW_SHOW;
    if (!CurrentWrapSystem().ShellExecuteExW(info)) return false;
    // The shell may hand the file to a program that is already running, and
    // then there is no process to wait for.
    if (info.hProcess != nullptr) {
        WaitForSingleObject(info.hProcess, INFINITE);
        CloseHandle(info.hProcess);
    }
    return true;
}

bool askInstallScope(const std::wstring& installer)
{
    const std::wstring currentUser = currentUserButtonText(userName());
    const TASKDIALOG_BUTTON buttons[] = {
        {kAllUsersButton, L"All Users\nInstall for all users on this computer\nRequires Administrator permissions"},
        {kCurrentUserButton, currentUser.c_str()},
        {kCancelButton, L"Cancel installation"},
    };
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof(config);
    config.hwndParent = nullptr;
    config.dwFlags = TDF_USE_COMMAND_LINKS;
    config.dwCommonButtons = 0;
    config.pszWindowTitle = L"Tessaro Installer";
    config.pszMainIcon = TD_SHIELD_ICON;
    config.pszMainInstruction = L"Select which users to install for";
    config.pszContent = nullptr;
    config.cButtons = ARRAYSIZE(buttons);
    config.pButtons = buttons;
    config.nDefaultButton = 0;  // the first button
    int button = 0;
    const HRESULT result = CurrentWrapSystem().TaskDialogIndirect(config, &button);
    const std::optional<InstallMode> mode = modeFromDialog(result, button);
    return mode && startInstaller(installer, *mode);
}

bool runWrapper(const std::vector<std::wstring>& arguments, const std::wstring& ownPath)
{
    const std::optional<std::wstring> installer = installerPath(arguments, ownPath);
    const std::optional<std::wstring> allUsersMarker = besideWrapper(ownPath, L"force_allusers");
    const std::optional<std::wstring> currentUserMarker = besideWrapper(ownPath, L"force_currentuser");
    // A marker that cannot be looked for must not turn into the user's
    // choice, so nothing starts when any of the paths does not fit.
    if (!installer || !allUsersMarker || !currentUserMarker) return false;
    const std::optional<InstallMode> forced =
        modeFromMarkers(PathFileExistsW(allUsersMarker->c_str()), PathFileExistsW(currentUserMarker->c_str()));
    if (forced) return startInstaller(*installer, *forced);
    return askInstallScope(*installer);
}
