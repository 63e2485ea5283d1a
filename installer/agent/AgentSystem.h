#pragma once

// The system calls behind the agent's commands: starting a program and
// waiting for it, the System folder, and installing one driver file. They go
// through this interface so that tests can stand in for driver installation,
// which a test machine (or Wine) cannot serve.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <windows.h>

// A file as the system tells files apart: the serial number of its volume
// and its index there.
using FileIdentity = std::pair<DWORD, ULONGLONG>;

// The identity of an open file; none when the system cannot give it.
std::optional<FileIdentity> fileIdentity(HANDLE file);

// The identity of the file that the path names now; none when there is none.
std::optional<FileIdentity> identityAt(const std::wstring& path);

class AgentSystem {
public:
    virtual ~AgentSystem() = default;

    // Starts the program that the line's first word names, waits for it to
    // end and gives its exit code; the error code when it cannot be started.
    virtual std::uint32_t runProcess(const std::wstring& commandLine, const std::wstring* workingDirectory) = 0;

    // Starts the program that the open file is, by that file's own final
    // name, and lets it run only once the image of the new process has been
    // found to be that same file: a folder on the path the caller named may
    // have been re-pointed since the file was opened. Waits for it and gives
    // its exit code, or the error code when it cannot be started; none when
    // the process started is not found to map that file, which is then ended
    // before it has run.
    virtual std::optional<std::uint32_t> runHeldProgram(HANDLE program, const std::wstring& commandLine) = 0;

    // The System folder, when the system can name it: the known folder, or
    // else the system directory.
    virtual std::optional<std::wstring> systemFolder() = 0;

    // Installs the driver of one INF file: 0, or the error code.
    virtual std::uint32_t installDriverFile(const std::wstring& infPath) = 0;
};

// The calls in use: the system's own unless a test installed others.
AgentSystem& currentAgentSystem();

// Installs the calls a test stands in with for its lifetime; the previous
// ones return when it ends.
class ScopedAgentSystem {
public:
    explicit ScopedAgentSystem(AgentSystem& calls);
    ~ScopedAgentSystem();
    ScopedAgentSystem(const ScopedAgentSystem&) = delete;
    ScopedAgentSystem& operator=(const ScopedAgentSystem&) = delete;

private:
    AgentSystem* previous_;
};
