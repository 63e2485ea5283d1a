#pragma once

// The host's own file tools, for tests under Wine that change the file system
// as another program of the same user would, in ways Wine's calls cannot: Wine
// makes no symbolic links. Each tool runs to its end before the call returns.
#include <string>
#include <vector>

#include <windows.h>

namespace host {

using Spawn = LONG (*)(char* const argv[], int wait);

inline Spawn spawner()
{
    return reinterpret_cast<Spawn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp")));
}

// Whether the host's tools can be run: only under Wine.
inline bool available()
{
    return spawner() != nullptr;
}

// Runs a host program with its arguments: true when it ends with 0.
inline bool run(std::vector<std::string> arguments)
{
    const Spawn spawn = spawner();
    if (!spawn)
        return false;
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return spawn(argv.data(), 1) == 0;
}

// Points the symbolic link (a host path) at the target in one step, whether
// or not the link exists yet: the link never names nothing in between.
inline bool pointLink(const std::string& link, const std::string& target)
{
    return run({"/bin/sh", "-c", "ln -sfn \"$1\" \"$2.next\" && mv -T \"$2.next\" \"$2\"", "sh", target, link});
}

} // namespace host
