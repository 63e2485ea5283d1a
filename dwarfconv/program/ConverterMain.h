#pragma once
// The program's run: the command line, the phases and their messages, and
// the exit status (0 when every phase succeeded, else -1).

namespace dwc {

int runConverter(int argc, char** argv);

}  // namespace dwc
