#include "agent/AgentSystem.h"

#include <vector>

#include <windows.h>

#include <newdev.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace {

// The longest path the system accepts, in UTF-16 units with the terminator.
constexpr DWORD kLongestPathUnits = 32768;

// The name of an open file without the links and junctions it was opened
// through; none when the system cannot give one, with its error.
std::optional<std::wstring> finalPath(HANDLE file)
{
    std::wstring path(kLongestPathUnits, L'\0');
    const DWORD units =
        GetFinalPathNameByHandleW(file, path.data(), kLongestPathUnits, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (units == 0)
        return std::nullopt;
    if (units >= kLongestPathUnits) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return std::nullopt;
    }
    path.resize(units);
    return path;
}

// The file the system says the process was started from, opened by that name.
std::optional<FileIdentity> imageIdentity(HANDLE process)
{
    std::wstring name(kLongestPathUnits, L'\0');
    DWORD units = kLongestPathUnits;
    if (!QueryFullProcessImageNameW(process, 0, name.data(), &units))
        return std::nullopt;
    name.resize(units);
    return identityAt(name);
}

// The error code when the process cannot be created.
DWORD createProcess(const wchar_t* applicationName, const std::wstring& commandLine, const std::wstring* workingDirectory,
                    DWORD flags, PROCESS_INFORMATION& process)
{
    // CreateProcessW may write into the command line.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // The inherited handles are only the inheritable ones; the pipe to the
    // installer and the held program file are opened without inheritance
    // and stay the agent's own.
    if (!CreateProcessW(applicationName, line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        workingDirectory ? workingDirectory->c_str() : nullptr, &startup, &process))
        return GetLastError();
    return ERROR_SUCCESS;
}

std::uint32_t waitForExit(const PROCESS_INFORMATION& process)
{
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return exitCode;
}

// Ends a process that has not run and gives its handles back.
void endUnstarted(const PROCESS_INFORMATION& process)
{
    TerminateProcess(process.hProcess, ERROR_ACCESS_DENIED);
    waitForExit(process);
}

class Win32AgentSystem final : public AgentSystem {
public:
    std::uint32_t runProcess(const std::wstring& commandLine, const std::wstring* workingDirectory) override
    {
        PROCESS_INFORMATION process{};
        if (const DWORD error = createProcess(nullptr, commandLine, workingDirectory, 0, process))
            return error;
        return waitForExit(process);
    }

    std::optional<std::uint32_t> runHeldProgram(HANDLE program, const std::wstring& commandLine) override
    {
        const std::optional<FileIdentity> held = fileIdentity(program);
        const std::optional<std::wstring> path = held ? finalPath(program) : std::nullopt;
        if (!path)
            return GetLastError();
        // Even the final name is looked up again by the start; the process
        // runs only once the image it maps has been found to be the held file.
        PROCESS_INFORMATION process{};
        if (const DWORD error = createProcess(path->c_str(), commandLine, nullptr, CREATE_SUSPENDED, process))
            return error;
        if (imageIdentity(process.hProcess) != held) {
            endUnstarted(process);
            return std::nullopt;
        }
        if (ResumeThread(process.hThread) == static_cast<DWORD>(-1)) {
            const DWORD error = GetLastError();
            endUnstarted(process);
            return error;
        }
        return waitForExit(process);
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

std::optional<FileIdentity> fileIdentity(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber, ULONGLONG{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}

std::optional<FileIdentity> identityAt(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const std::optional<FileIdentity> identity = fileIdentity(file);
    CloseHandle(file);
    return identity;
}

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
