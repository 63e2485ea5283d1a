#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "agent/AgentSystem.h"
#include "agent/PipeAgent.h"
#include "fakes/installer/agent/FakeAgentSystem.h"
#include "fakes/installer/verify/AllowListVerification.h"
#include "installer/agent/HelperPrograms.h"
#include "installer/agent/InstallerPipe.h"

namespace {

// Files that exist, since a program is started only while the agent holds it.
const std::wstring kProgram = kHelper;
const std::wstring kSigned = kAgent;
const std::wstring kUntrusted = kUntrustedHelper;

// The agent's end of a pipe in this process, with the system's commands and
// the trust lists stood in for.
class DispatchTest : public testing::Test {
protected:
    void SetUp() override
    {
        agentEnd = openAgentPipe(installer.name);
        ASSERT_NE(agentEnd, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(installer.connect());
        allow_list::setList(allow_list::kPublisherFiles, {kProgram});
        allow_list::setList(allow_list::kSignedFiles, {kSigned});
    }
    void TearDown() override
    {
        allow_list::setList(allow_list::kPublisherFiles, {});
        allow_list::setList(allow_list::kSignedFiles, {});
        CloseHandle(agentEnd);
    }

    // Dispatches the text and gives the reply the installer reads.
    std::wstring dispatch(const std::wstring& text, bool expectedStop = false)
    {
        EXPECT_EQ(dispatchPipeCommand(agentEnd, text), expectedStop) << testing::PrintToString(text);
        return installer.reply().value_or(L"(no reply)");
    }

    InstallerPipe installer;
    HANDLE agentEnd = INVALID_HANDLE_VALUE;
    FakeAgentSystem system;
    ScopedAgentSystem scoped{system};
};

TEST_F(DispatchTest, WordsWithoutActionReplyAndOnlyExitStops)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* reply;
        bool stop;
    };
    const Case cases[] = {
        {L"testConnection", L"ok", false},
        {L"testConnection,more,fields", L"ok", false},
        {L"TestConnection", L"fail", false},
        {L",,exit,,,", L"ok", true},
        {L"exit,later", L"ok", true},
        {L"Exit", L"fail", false},
        {L"exe", L"fail", false},
        {L"driver,,,", L"fail", false},
        {L"driverSingle", L"fail", false},
        {L"install,C:\\x", L"fail", false},
        {L"", L"fail", false},
        {L",,,", L"fail", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dispatch(c.text, c.stop), c.reply) << testing::PrintToString(std::wstring(c.text));
    EXPECT_TRUE(system.runs.empty());
    EXPECT_TRUE(system.driverFiles.empty());
}

TEST_F(DispatchTest, TrustedProgramRunsWithItsQuotedPathAndAThirdFieldOnly)
{
    struct Case {
        std::wstring text;
        std::wstring commandLine;
    };
    const Case cases[] = {
        {L"exe," + kProgram, L"\"" + kProgram + L"\""},
        {L"exe," + kProgram + L", /quiet", L"\"" + kProgram + L"\" /quiet"},
        {L"exe," + kProgram + L",/quiet", L"\"" + kProgram + L"\"/quiet"},
        {L"exe," + kProgram + L", /quiet,/log", L"\"" + kProgram + L"\""},
        {L"exe," + kSigned + L", /x", L"\"" + kSigned + L"\" /x"},
    };
    system.processResult = 0;
    for (const Case& c : cases) {
        system.runs.clear();
        EXPECT_EQ(dispatch(c.text), L"ok:0");
        ASSERT_EQ(system.runs.size(), 1u) << testing::PrintToString(c.text);
        EXPECT_EQ(system.runs[0].program, identityAt(splitCommandFields(c.text)[1]));
        EXPECT_EQ(system.runs[0].commandLine, c.commandLine);
        EXPECT_EQ(system.runs[0].workingDirectory, std::nullopt);
    }
}

TEST_F(DispatchTest, ProgramResultIsTheExitCodeOrTheStartError)
{
    system.processResult = 7;
    EXPECT_EQ(dispatch(L"exe," + kProgram), L"ok:7");
    system.processResult = ERROR_BAD_EXE_FORMAT;
    EXPECT_EQ(dispatch(L"exe," + kProgram), L"ok:193");
    // A process found to map another file than the one checked was ended
    // unstarted: the answer is that of an untrusted program.
    system.mapsAnotherFile = true;
    EXPECT_EQ(dispatch(L"exe," + kProgram), L"ok:4294967295");
}

TEST_F(DispatchTest, UntrustedProgramIsNotStarted)
{
    EXPECT_EQ(dispatch(L"exe," + kUntrusted + L", /quiet"), L"ok:4294967295");
    EXPECT_EQ(dispatch(L"exe,C:\\nowhere\\missing.exe"), L"ok:4294967295");
    EXPECT_TRUE(system.runs.empty());
}

TEST_F(DispatchTest, DriverPackageRunsTheSystemDriverToolInTheChosenFolder)
{
    const std::wstring tool =
        L"C:\\windows\\system32\\pnputil.exe /add-driver \"D:\\pkg\\*.inf\" /subdirs /install";
    struct Case {
        const wchar_t* text;
        std::optional<std::wstring> workingDirectory;
    };
    const Case cases[] = {
        {L"driver,D:\\pkg", std::nullopt},
        {L"driver,D:\\pkg,D:\\work", L"D:\\work"},
        {L"driver,D:\\pkg,D:\\work,extra", std::nullopt},
    };
    system.processResult = 0;
    for (const Case& c : cases) {
        system.runs.clear();
        EXPECT_EQ(dispatch(c.text), L"ok:0");
        ASSERT_EQ(system.runs.size(), 1u);
        EXPECT_EQ(system.runs[0].program, std::nullopt);
        EXPECT_EQ(system.runs[0].commandLine, tool);
        EXPECT_EQ(system.runs[0].workingDirectory, c.workingDirectory) << testing::PrintToString(std::wstring(c.text));
    }
}

// A driver tool found by the search path could be any pnputil.exe, the one
// beside the agent or in its working directory included.
TEST_F(DispatchTest, DriverPackageIsRefusedWithoutTheSystemFolder)
{
    system.folder.reset();
    EXPECT_EQ(dispatch(L"driver,D:\\pkg"), L"ok:3");
    EXPECT_TRUE(system.runs.empty());
}

TEST_F(DispatchTest, DriverFolderWithAQuoteAddsNoToolArguments)
{
    EXPECT_EQ(dispatch(L"driver,D:\\pkg\" /delete-driver oem1.inf \""), L"ok:123");
    EXPECT_TRUE(system.runs.empty());
}

TEST_F(DispatchTest, SingleDriverReportsZeroOrTheInstallError)
{
    EXPECT_EQ(dispatch(L"driverSingle,D:\\pkg\\a.inf,ignored"), L"ok:0");
    system.driverResult = 0xE000022F;
    EXPECT_EQ(dispatch(L"driverSingle,D:\\pkg\\b.inf"), L"ok:3758096943");
    EXPECT_EQ(system.driverFiles, (std::vector<std::wstring>{L"D:\\pkg\\a.inf", L"D:\\pkg\\b.inf"}));
}

// Programs the agent starts inherit its inheritable handles; the pipe to the
// installer must not be one of them.
TEST_F(DispatchTest, PipeHandleIsNotInherited)
{
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(agentEnd, &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
}

// The installer may learn who the agent is, but not act as the agent. Wine
// grants a pipe server full impersonation whatever the client asked for.
TEST_F(DispatchTest, InstallerCannotImpersonateTheAgent)
{
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
        GTEST_SKIP() << "Wine does not limit a pipe server's impersonation";
    EXPECT_EQ(dispatch(L"testConnection"), L"ok");
    ASSERT_TRUE(ImpersonateNamedPipeClient(installer.server));
    HANDLE token = nullptr;
    SECURITY_IMPERSONATION_LEVEL level = SecurityAnonymous;
    DWORD size = 0;
    const bool opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
    const bool queried =
        opened && GetTokenInformation(token, TokenImpersonationLevel, &level, sizeof level, &size);
    RevertToSelf();
    if (token)
        CloseHandle(token);
    ASSERT_TRUE(queried);
    EXPECT_EQ(level, SecurityIdentification);
}

} // namespace
