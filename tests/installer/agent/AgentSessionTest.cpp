// The agent as an installer meets it: a process started with the pipe's
// suffix, served over a real pipe by this test, running real programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/installer/verify/AllowListVerification.h"
#include "installer/agent/HelperPrograms.h"
#include "installer/agent/InstallerPipe.h"

namespace {

// This test serves the pipe, so its own program is the installer that the agent checks. The
// returned length leaves out the terminating null, so it is the length of the string.
std::wstring ownPath()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, length);
}

// One agent process with its standard output in a file of the test's own.
class AgentProcess {
public:
    explicit AgentProcess(const std::wstring& arguments)
    {
        static std::atomic<int> runs{0};
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        outputPath = std::wstring(temp) + L"liftagent_out_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                     std::to_wstring(++runs) + L".txt";
        // Output reaches the file through an inherited handle. That takes this attribute, the TRUE
        // for inheritance in CreateProcessW and STARTF_USESTDHANDLES together; without any one of
        // them the file would stay empty.
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        HANDLE output = CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output;
        startup.hStdError = output;
        // CreateProcessW may write to the command line, so it gets a buffer of its own. The
        // arguments bring their own leading space, and an empty string starts the agent with none.
        std::wstring line = L"\"" + kAgent + L"\"" + arguments;
        PROCESS_INFORMATION started{};
        if (CreateProcessW(kAgent.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                           &started)) {
            process = started.hProcess;
            CloseHandle(started.hThread);
        }
        // The agent holds its own inherited copy, so this one can go. If the start failed, process
        // stays null, which the tests and the destructor check.
        CloseHandle(output);
    }
    ~AgentProcess()
    {
        if (process) {
            // A wait of 0 only asks whether the agent still runs, as it may after a failed check;
            // then it is ended so that it does not outlive the test.
            if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT)
                TerminateProcess(process, 1);
            CloseHandle(process);
        }
        DeleteFileW(outputPath.c_str());
    }

    // The exit status as the signed value the agent returned.
    std::optional<int> exitStatus()
    {
        // No value means that the agent did not start or still ran after 10 seconds. A returned -1
        // arrives as 4294967295 and becomes -1 again through the cast.
        DWORD code = 0;
        if (!process || WaitForSingleObject(process, 10000) != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &code))
            return std::nullopt;
        return static_cast<int>(code);
    }

    // The output with the line ends of a text-mode stream as plain "\n".
    std::string output() const
    {
        std::ifstream file(outputPath.c_str(), std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        std::string lines = text.str();
        lines.erase(std::remove(lines.begin(), lines.end(), '\r'), lines.end());
        return lines;
    }

    HANDLE process = nullptr;
    std::wstring outputPath;
};

class AgentSessionTest : public testing::Test {
protected:
    void SetUp() override
    {
        // By default the test counts as an installer of the publisher and one helper as signed.
        // The empty confirm list stands for a user who declines.
        allow_list::setList(allow_list::kPublisherFiles, {ownPath()});
        allow_list::setList(allow_list::kSignedFiles, {kHelper});
        allow_list::setList(allow_list::kConfirmInstaller, {});
    }
    void TearDown() override
    {
        allow_list::setList(allow_list::kPublisherFiles, {});
        allow_list::setList(allow_list::kSignedFiles, {});
        allow_list::setList(allow_list::kConfirmInstaller, {});
    }

    // Made with the fixture, so that the pipe is there before an agent starts: an agent that finds
    // no pipe ends with -1.
    InstallerPipe installer;
};

TEST_F(AgentSessionTest, ServesCommandsUntilExit)
{
    AgentProcess agent(L" " + installer.suffix);
    ASSERT_TRUE(agent.process);
    ASSERT_TRUE(installer.connect(agent.process));

    EXPECT_EQ(installer.ask(L"testConnection"), L"ok");
    // The number after "ok:" is the exit status of the program that was run. 4294967295 is -1 as
    // an unsigned value and stands for a program that was refused or could not be started.
    EXPECT_EQ(installer.ask(L"exe," + kHelper), L"ok:7");
    EXPECT_EQ(installer.ask(L"exe," + kHelper + L", 9"), L"ok:9");
    EXPECT_EQ(installer.ask(L"exe," + kHelper + L", 9,/log"), L"ok:7");
    EXPECT_EQ(installer.ask(L"exe," + kHelper + L", 0"), L"ok:0");
    EXPECT_EQ(installer.ask(L"exe," + kUntrustedHelper), L"ok:4294967295");
    EXPECT_EQ(installer.ask(L"exe,C:\\nowhere\\missing.exe"), L"ok:4294967295");
    EXPECT_EQ(installer.ask(L"launch"), L"fail");
    // Wine has no driver tool, so its start fails.
    EXPECT_EQ(installer.ask(L"driver,C:\\nowhere"), L"ok:2");
    // Empty parts around the commas are skipped, so this is a plain exit.
    EXPECT_EQ(installer.ask(L",,exit,,"), L"ok");
    EXPECT_EQ(agent.exitStatus(), 0);

    const std::string output = agent.output();
    EXPECT_EQ(output.rfind("testConnection\ntestConnection\nNumber of bytes sent: 4\n", 0), 0u) << output;
    EXPECT_NE(output.find("launch\nlaunch\nNumber of bytes sent: 8\n"), std::string::npos) << output;
    // Replies are UTF-16 with two bytes a character: "ok" takes 4 bytes, "fail" 8 and
    // "ok:4294967295", with its 13 characters, 26.
    EXPECT_NE(output.find("Number of bytes sent: 26\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("Failed"), std::string::npos) << output;
}

// A lost pipe ends the session like an exit command does: the failed read is written to the
// output, but the status is 0.
TEST_F(AgentSessionTest, InstallerClosingItsEndEndsTheAgentNormally)
{
    AgentProcess agent(L" " + installer.suffix);
    ASSERT_TRUE(installer.connect(agent.process));
    EXPECT_EQ(installer.ask(L"testConnection"), L"ok");
    installer.close();
    EXPECT_EQ(agent.exitStatus(), 0);
    const std::string output = agent.output();
    EXPECT_NE(output.find("Failed to read data from the pipe.\n"), std::string::npos) << output;
}

TEST_F(AgentSessionTest, OverlongMessageIsRefusedAndOddByteDropped)
{
    AgentProcess agent(L" " + installer.suffix);
    ASSERT_TRUE(installer.connect(agent.process));

    // 1024 bytes and more: refused whole, and the session goes on.
    EXPECT_TRUE(installer.send(L"exe," + kHelper + L"," + std::wstring(512, L' ')));
    EXPECT_EQ(installer.reply(), L"fail");
    // 14 letters and 498 commas are 512 units, so exactly 1024 bytes, the shortest message that is
    // refused. Since empty parts are skipped, a shorter one of this kind would be answered with
    // "ok".
    EXPECT_TRUE(installer.send(L"testConnection" + std::wstring(498, L',')));
    EXPECT_EQ(installer.reply(), L"fail");

    // 1023 bytes: the word ends the 511 units, and the odd byte would have
    // made it another word.
    std::string bytes = InstallerPipe::utf16(std::wstring(497, L',') + L"testConnection");
    bytes.push_back('x');
    ASSERT_EQ(bytes.size(), 1023u);
    EXPECT_TRUE(installer.sendBytes(bytes));
    EXPECT_EQ(installer.reply(), L"ok");
    EXPECT_EQ(installer.ask(L"exit"), L"ok");
    EXPECT_EQ(agent.exitStatus(), 0);
}

TEST_F(AgentSessionTest, UntrustedInstallerNeedsTheUsersConsent)
{
    allow_list::setList(allow_list::kPublisherFiles, {});
    {
        AgentProcess declined(L" " + installer.suffix);
        ASSERT_TRUE(installer.connect(declined.process));
        // The agent connects before it checks the installer, so the connect succeeds even here. It
        // then ends with -1 and sends nothing, which the installer sees as no reply.
        EXPECT_EQ(declined.exitStatus(), -1);
        EXPECT_EQ(installer.reply(), std::nullopt);
    }
    allow_list::setList(allow_list::kConfirmInstaller, {L"1"});
    // The first pipe was used up by the agent that declined, so the second agent gets a new one
    // with its own suffix.
    InstallerPipe second;
    AgentProcess confirmed(L" " + second.suffix);
    ASSERT_TRUE(second.connect(confirmed.process));
    EXPECT_EQ(second.ask(L"testConnection"), L"ok");
    EXPECT_EQ(second.ask(L"exit"), L"ok");
    EXPECT_EQ(confirmed.exitStatus(), 0);
}

TEST_F(AgentSessionTest, WithoutArgumentOrPipeTheAgentEndsAtOnce)
{
    // The second case adds the fixture's suffix to make a pipe name that no server has. Both runs
    // must end before the agent writes anything.
    const std::wstring cases[] = {L"", L" nobody_serves_this_" + installer.suffix};
    for (const std::wstring& arguments : cases) {
        AgentProcess agent(arguments);
        ASSERT_TRUE(agent.process);
        EXPECT_EQ(agent.exitStatus(), -1) << testing::PrintToString(arguments);
        EXPECT_EQ(agent.output(), "");
    }
}

} // namespace
