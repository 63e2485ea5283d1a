#pragma once
// Starting the tool chain's programs: an argument list handed over as it is,
// never a command line that a shell or a name could extend.
#include <string>
#include <vector>

namespace dwc {

struct ProgramRun {
    bool started = false;
    int exitCode = -1;  // -1 also when the exit code could not be read
};

// Runs arguments[0] with the arguments, waits for it without a time limit.
// A program name without a folder is looked for in the search path. Prints
// "CreateProcess failed (%d).\n" when it cannot be started.
ProgramRun runProgram(const std::vector<std::string>& arguments);

// The running program's folder with its trailing separator, or empty.
std::string executableDirectory();

}  // namespace dwc
