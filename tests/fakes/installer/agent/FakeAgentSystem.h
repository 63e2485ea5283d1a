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
        std::optional<std::wstring> applicationName;
        std::wstring commandLine;
        std::optional<std::wstring> workingDirectory;
    };

    std::vector<Run> runs;
    std::vector<std::wstring> driverFiles;
    std::uint32_t processResult = 0;
    std::uint32_t driverResult = 0;
    std::optional<std::wstring> folder = std::wstring(L"C:\\windows\\system32");

    std::uint32_t runProcess(const std::wstring* applicationName, const std::wstring& commandLine,
                             const std::wstring* workingDirectory) override
    {
        runs.push_back({applicationName ? std::optional(*applicationName) : std::nullopt, commandLine,
                        workingDirectory ? std::optional(*workingDirectory) : std::nullopt});
        return processResult;
    }

    std::optional<std::wstring> systemFolder() override { return folder; }

    std::uint32_t installDriverFile(const std::wstring& infPath) override
    {
        driverFiles.push_back(infPath);
        return driverResult;
    }
};
