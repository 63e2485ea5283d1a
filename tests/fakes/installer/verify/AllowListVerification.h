#pragma once

// A stand-in for the publisher check, never shipped: a file is trusted when
// its path is on a list the test names in the environment, so that an agent
// the test starts as a process follows the same lists. Paths are compared
// as full paths, without regard to case.
#include <string>
#include <vector>

namespace allow_list {

// Paths separated by ';'.
constexpr const wchar_t* kPublisherFiles = L"LIFT_TEST_PUBLISHER_FILES"; // verifyFileSignature
constexpr const wchar_t* kSignedFiles = L"LIFT_TEST_SIGNED_FILES";       // verifyFileAuthenticode
// "1" when the user goes on with an untrusted installer.
constexpr const wchar_t* kConfirmInstaller = L"LIFT_TEST_CONFIRM_INSTALLER";

// Sets (or, for an empty list, clears) a list for this process and the
// processes it starts.
void setList(const wchar_t* variable, const std::vector<std::wstring>& paths);

// How often the warning was asked for since the process began.
int confirmationsAsked();

} // namespace allow_list
