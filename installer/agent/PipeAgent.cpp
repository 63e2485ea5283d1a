#include "agent/PipeAgent.h"

#include <cstdarg>
#include <cstdio>
#include <optional>

#include <shellapi.h>

#include "agent/AgentSystem.h"
#include "verify/PublisherVerification.h"

namespace {

// The diagnostics are seen only when the output is redirected; flushing each
// line keeps them when the agent is ended from outside.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stdout, format, arguments);
    va_end(arguments);
    std::fflush(stdout);
}

void closePipe(HANDLE pipe)
{
    FlushFileBuffers(pipe);
    CloseHandle(pipe);
}

// The image of the process that serves the pipe.
std::optional<std::wstring> serverImagePath(HANDLE pipe)
{
    ULONG serverId = 0;
    if (!GetNamedPipeServerProcessId(pipe, &serverId)) {
        report("Failed to get server id.\n");
        return std::nullopt;
    }
    HANDLE server = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, serverId);
    if (!server)
        return std::nullopt;
    wchar_t path[MAX_PATH];
    DWORD length = MAX_PATH;
    const BOOL named = QueryFullProcessImageNameW(server, 0, path, &length);
    CloseHandle(server);
    if (!named)
        return std::nullopt;
    return std::wstring(path, length);
}

// What is left in the pipe of a message too long for the buffer. The
// installer sends its next command only after the reply, so whatever is
// there now belongs to that message.
void discardRestOfMessage(HANDLE pipe, bool moreData)
{
    std::uint8_t scrap[kMessageBufferBytes];
    for (;;) {
        DWORD available = 0;
        if (!moreData && (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0))
            return;
        DWORD got = 0;
        const BOOL read = ReadFile(pipe, scrap, sizeof scrap, &got, nullptr);
        moreData = !read && GetLastError() == ERROR_MORE_DATA;
        if (!read && !moreData)
            return;
    }
}

// A program file opened so that nobody may write, rename or delete it while
// the handle is held; others may still read and run it.
class HeldFile {
public:
    explicit HeldFile(const std::wstring& path)
        : handle_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)),
          error_(handle_ == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS)
    {
    }
    ~HeldFile()
    {
        if (held())
            CloseHandle(handle_);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
    // For the trust provider: none when the file could not be opened, which
    // then checks the path alone.
    HANDLE handle() const { return held() ? handle_ : nullptr; }
    DWORD openError() const { return error_; }

private:
    HANDLE handle_;
    DWORD error_;
};

} // namespace

HANDLE openAgentPipe(const std::wstring& pipeName)
{
    // Without a stated quality of service a pipe server may impersonate its
    // client, here an elevated agent, before the server has been checked;
    // identification is all the installer needs.
    return CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                       nullptr);
}

int runAgent(const wchar_t* commandLine)
{
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(commandLine, &count);
    if (!arguments)
        return -1;
    const bool hasSuffix = count >= 2;
    const std::wstring pipeName = hasSuffix ? agentPipeName(arguments[1]) : std::wstring();
    LocalFree(arguments);
    if (!hasSuffix)
        return -1;

    if (!WaitNamedPipeW(pipeName.c_str(), NMPWAIT_USE_DEFAULT_WAIT))
        return -1;
    HANDLE pipe = openAgentPipe(pipeName);
    if (pipe == INVALID_HANDLE_VALUE)
        return -1;
    const std::optional<std::wstring> server = serverImagePath(pipe);
    if (!server || (!verifyFileSignature(*server) && !confirmUntrustedInstaller())) {
        closePipe(pipe);
        return -1;
    }
    serveCommands(pipe);
    closePipe(pipe);
    return 0;
}

void serveCommands(HANDLE pipe)
{
    std::uint8_t buffer[kMessageBufferBytes];
    for (;;) {
        DWORD got = 0;
        const BOOL read = ReadFile(pipe, buffer, sizeof buffer, &got, nullptr);
        const bool moreData = !read && GetLastError() == ERROR_MORE_DATA;
        if (!read && !moreData) {
            report("Failed to read data from the pipe.\n");
            return;
        }
        // A message that fills the buffer may have been cut; carrying out a
        // cut command line could run something the installer did not ask for.
        if (moreData || got == sizeof buffer) {
            discardRestOfMessage(pipe, moreData);
            sendPipeReply(pipe, L"fail");
            continue;
        }
        if (dispatchPipeCommand(pipe, messageText(buffer, got)))
            return;
    }
}

bool dispatchPipeCommand(HANDLE pipe, std::wstring_view text)
{
    const CommandFields fields = splitCommandFields(text);
    for (const std::wstring& field : fields)
        report("%ls\n", field.c_str());
    if (!fields.empty())
        report("%ls\n", fields[0].c_str());

    switch (commandOf(fields)) {
    case AgentCommand::TestConnection:
        sendPipeReply(pipe, L"ok");
        return false;
    case AgentCommand::Exit:
        sendPipeReply(pipe, L"ok");
        return true;
    case AgentCommand::RunProgram:
        sendPipeReply(pipe, resultReply(runSignedProgram(fields)));
        return false;
    case AgentCommand::InstallDriverPackage:
        sendPipeReply(pipe, resultReply(installDriverPackage(fields)));
        return false;
    case AgentCommand::InstallSingleDriver:
        sendPipeReply(pipe, resultReply(installSingleDriver(fields)));
        return false;
    case AgentCommand::Unknown:
        break;
    }
    sendPipeReply(pipe, L"fail");
    return false;
}

void sendPipeReply(HANDLE pipe, std::wstring_view reply)
{
    std::string bytes;
    for (const wchar_t unit : reply) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
    }
    DWORD sent = 0;
    if (WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &sent, nullptr))
        report("Number of bytes sent: %lu\n", static_cast<unsigned long>(sent));
    else
        report("Failed to send data.\n");
}

std::uint32_t runSignedProgram(CommandFields fields)
{
    constexpr std::uint32_t kUntrusted = 0xFFFFFFFF;
    const std::wstring& path = fields.at(1);
    // The program is checked and started while this handle keeps anyone from
    // writing, renaming or deleting it, and it is started as the file this
    // handle holds, never by the path again, so that the program started is
    // the file that was checked.
    const HeldFile program(path);
    const bool trusted = verifyFileSignature(path, program.handle()) || verifyFileAuthenticode(path, program.handle());
    if (!trusted)
        return kUntrusted;
    if (!program.held())
        return program.openError();
    return currentAgentSystem().runHeldProgram(program.handle(), programCommandLine(fields)).value_or(kUntrusted);
}

std::uint32_t installDriverPackage(CommandFields fields)
{
    // The folder is quoted in the tool's line; a quote of its own, which no
    // folder name holds, would add arguments of the sender's choosing.
    if (fields.at(1).find(L'"') != std::wstring::npos)
        return ERROR_INVALID_NAME;
    AgentSystem& system = currentAgentSystem();
    // Only the System folder's tool runs: a search would start whatever
    // pnputil.exe lies first on the path, the agent's own folder included.
    const std::optional<std::wstring> folder = system.systemFolder();
    if (!folder)
        return ERROR_PATH_NOT_FOUND;
    const std::optional<std::wstring> directory = driverToolWorkingDirectory(fields);
    return system.runProcess(driverToolCommandLine(*folder, fields), directory ? &*directory : nullptr);
}

std::uint32_t installSingleDriver(CommandFields fields)
{
    return currentAgentSystem().installDriverFile(fields.at(1));
}
