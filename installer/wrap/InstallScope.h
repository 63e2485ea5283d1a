#pragma once

// What the install wrapper decides before it starts anything: which program
// it starts, in which mode, and what the user's answer in the choice dialog
// means. Paths fit buffers of MAX_PATH units; what does not fit is refused,
// never cut.
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

enum class InstallMode { AllUsers, CurrentUser };

// How the shell starts the installer in a mode.
struct InstallStart {
    const wchar_t* verb;
    const wchar_t* parameters;
};
InstallStart installStartFor(InstallMode mode);

// Units of every path buffer, the terminator included.
constexpr size_t kPathUnits = MAX_PATH;

// The file with the name in the folder of the wrapper's own path; nothing
// when that path has no folder or the result does not fit.
std::optional<std::wstring> besideWrapper(const std::wstring& ownPath, const wchar_t* name);

// The installer to start: the only argument after the program's own, or
// "installer.exe" beside the wrapper for any other count of arguments.
// Nothing when the path is empty or does not fit.
std::optional<std::wstring> installerPath(const std::vector<std::wstring>& arguments, const std::wstring& ownPath);

// The mode the marker files force, the all-users marker first; nothing when
// neither exists and the user chooses.
std::optional<InstallMode> modeFromMarkers(bool allUsersMarker, bool currentUserMarker);

// The command links of the choice dialog.
constexpr int kAllUsersButton = 1000;
constexpr int kCurrentUserButton = 1001;
constexpr int kCancelButton = 2000;

// The mode the dialog's answer chooses; nothing for a failed dialog and for
// any button but the two install choices.
std::optional<InstallMode> modeFromDialog(HRESULT result, int button);

// The text of the current-user command link, for the user's name when the
// system gave one.
std::wstring currentUserButtonText(const std::optional<std::wstring>& userName);
