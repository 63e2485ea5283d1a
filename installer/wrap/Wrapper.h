#pragma once

// The install wrapper's flow: it starts the installer in the mode a marker
// file beside the wrapper forces, or else in the mode the user chooses.
// Failures show nothing; the results only say whether an installer ran.
#include "wrap/InstallScope.h"

#include <string>
#include <vector>

// Starts the installer through the shell in the mode and waits for it to
// end; false when the shell could not start it (a refused elevation too).
bool startInstaller(const std::wstring& installer, InstallMode mode);

// Shows the choice dialog and starts the installer in the chosen mode, or
// not at all; true when an installer ran.
bool askInstallScope(const std::wstring& installer);

// The whole wrapper, given its command line's arguments and the path of its
// own program file; true when an installer ran.
bool runWrapper(const std::vector<std::wstring>& arguments, const std::wstring& ownPath);
