#pragma once

// The system calls behind the agent's commands: starting a program and
// waiting for it, the System folder, and installing one driver file. They go
// through this interface so that tests can stand in for driver installation,
// which a test machine (or Wine) cannot serve.
#include <cstdint>
#include <optional>
#include <string>

class AgentSystem {
public:
    virtual ~AgentSystem() = default;

    // Starts the program (by its path, or by the line's first word when there
    // is none), waits for it to end and gives its exit code; the error code
    // when it cannot be started.
    virtual std::uint32_t runProcess(const std::wstring* applicationName, const std::wstring& commandLine,
                                     const std::wstring* workingDirectory) = 0;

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
