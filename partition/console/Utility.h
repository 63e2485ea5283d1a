#pragma once

#include <cstdint>
#include <string>

namespace TessaroElectronics::HALOConsole {

class Utility {
public:
    // The running program's directory with a trailing "/"; empty when it
    // cannot be read, so that nothing is looked up relative to the working directory.
    static std::string getCurrentExecutableDirectory();
    // Blocks for the whole time, even when a signal interrupts the sleep.
    static void sleepInMs(std::uint32_t milliseconds);
};

}  // namespace TessaroElectronics::HALOConsole
