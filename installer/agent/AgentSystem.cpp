#include "agent/AgentSystem.h"

#include <vector>

#include <windows.h>

#include <newdev.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace {

class Win32AgentSystem final : public AgentSystem {
public:
    std::uint32_t runProcess(const std::wstring* applicationName, const std::wstring& commandLine,
                             const std::wstring* workingDirectory) override
    {
        // CreateProcessW may write into the command line.
        std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
        line.push_back(L'\0');
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        // The inherited handles are only the inheritable ones; the pipe to the
        // installer is opened without inheritance and stays the agent's own.
        if (!CreateProcessW(applicationName ? applicationName->c_str() : nullptr, line.data(), nullptr, nullptr,
                            TRUE, 0, nullptr, workingDirectory ? workingDirectory->c_str() : nullptr, &startup,
                            &process))
            return GetLastError();
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD exitCode = 0;
        GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        return exitCode;
    }

    std::optional<std::wstring> systemFolder() override
    {
        PWSTR path = nullptr;
        std::optional<std::wstring> folder;
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_System, 0, nullptr, &path)))
            folder = path;
        CoTaskMemFree(path);
        if (folder)
            return folder;
        wchar_t directory[MAX_PATH];
        const UINT units = GetSystemDirectoryW(directory, MAX_PATH);
        if (units == 0 || units >= MAX_PATH)
            return std::nullopt;
        return std::wstring(directory, units);
    }

    std::uint32_t installDriverFile(const std::wstring& infPath) override
    {
        // The tool chain's import library lacks the call; the library is
        // taken from the System folder only, never from beside the agent.
        HMODULE library = LoadLibraryExW(L"newdev.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!library)
            return GetLastError();
        const auto install =
            reinterpret_cast<decltype(&DiInstallDriverW)>(reinterpret_cast<void*>(GetProcAddress(library, "DiInstallDriverW")));
        DWORD result = ERROR_PROC_NOT_FOUND;
        BOOL rebootNeeded = FALSE;
        if (install)
            result = install(nullptr, infPath.c_str(), 0, &rebootNeeded) ? ERROR_SUCCESS : GetLastError();
        FreeLibrary(library);
        return result;
    }
};

Win32AgentSystem systemCalls;
AgentSystem* installed = &systemCalls;

} // namespace

AgentSystem& currentAgentSystem()
{
    return *installed;
}

ScopedAgentSystem::ScopedAgentSystem(AgentSystem& calls) : previous_(installed)
{
    installed = &calls;
}

ScopedAgentSystem::~ScopedAgentSystem()
{
    installed = previous_;
}
