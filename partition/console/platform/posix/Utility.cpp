#include "console/Utility.h"

#include <cerrno>
#include <ctime>
#include <unistd.h>

namespace TessaroElectronics::HALOConsole {

namespace {

constexpr std::size_t PATH_BUFFER_SIZE = 4096;

}  // namespace

std::string Utility::getCurrentExecutableDirectory()
{
    char buffer[PATH_BUFFER_SIZE];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    // A full buffer may hold a cut path: better no directory than a wrong one.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return {};
    std::string path(buffer, static_cast<std::size_t>(length));
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return "./";
    // The directory part as dirname gives it: the root stays "/".
    path.resize(slash == 0 ? 1 : slash);
    if (path.back() != '/') path += '/';
    return path;
}

void Utility::sleepInMs(std::uint32_t milliseconds)
{
    timespec remaining{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

}  // namespace TessaroElectronics::HALOConsole
