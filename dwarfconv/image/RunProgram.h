#pragma once
// Starting the tool chain's programs: an argument list handed over as it is,
// never a command line that a shell or a name could extend.
#include <string>
#include <vector>

namespace dwc {

// Runs arguments[0] with the arguments and waits for it without a time
// limit; true when it was started, whatever its exit code. A program name
// without a folder is looked for in the search path. Prints "CreateProcess
// failed (%d).\n" when it cannot be started.
bool runProgram(const std::vector<std::string>& arguments);

// The running program's folder with its trailing separator, or empty.
std::string executableDirectory();

}  // namespace dwc
