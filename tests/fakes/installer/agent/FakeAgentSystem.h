#pragma once

// Records the programs and driver files the agent asks the system for and
// answers with the codes the test sets.
#include <optional>
#include <string>
#include <vector>

#include "agent/AgentSystem.h"

class FakeAgentSystem final : public AgentSystem {
public:
    struct Run {
        // The file a program was started from; none for the driver tool,
        // which its line names.
        std::optional<FileIdentity> program;
        std::wstring commandLine;
        std::optional<std::wstring> workingDirectory;
    };

    std::vector<Run> runs;
    std::vector<std::wstring> driverFiles;
    std::uint32_t processResult = 0;
    // Whether a program's process is found to map another file than the one held.
    bool mapsAnotherFile = false;
    std::uint32_t driverResult = 0;
    std::optional<std::wstring> folder = std::wstring(L"C:\\windows\\system32");

    std::uint32_t runProcess(const std::wstring& commandLine, const std::wstring* workingDirectory) override
    {
        runs.push_back({std::nullopt, commandLine, workingDirectory ? std::optional(*workingDirectory) : std::nullopt});
        return processResult;
    }

    std::optional<std::uint32_t> runHeldProgram(HANDLE program, const std::wstring& commandLine) override
    {
        runs.push_back({fileIdentity(program), commandLine, std::nullopt});
        return mapsAnotherFile ? std::nullopt : std::optional(processResult);
    }

    std::optional<std::wstring> systemFolder() override { return folder; }

    std::uint32_t installDriverFile(const std::wstring& infPath) override
    {
        driverFiles.push_back(infPath);
        return driverResult;
    }
};
