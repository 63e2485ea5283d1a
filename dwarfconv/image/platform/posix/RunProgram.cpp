/*
 * Starts a program through posix_spawnp with this process's environment and waits for it; also
 * finds the running executable's folder through Linux's /proc/self/exe.
 */
#include "image/RunProgram.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

extern char** environ;

namespace dwc {

bool runProgram(const std::vector<std::string>& arguments)
{
    if (arguments.empty()) return false;
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int error = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        std::printf("CreateProcess failed (%d).\n", error);
        return false;
    }
    int status = 0;
    pid_t waited = 0;
    // A signal may interrupt the wait; without the retry the caller would go on while the child
    // still runs.
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) std::printf("Cannot get exit code: %d\n", errno);
    return true;
}

std::string executableDirectory()
{
    std::error_code error;
    // With an error code passed, a failed read gives an empty path, hence an empty folder.
    const std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace dwc
