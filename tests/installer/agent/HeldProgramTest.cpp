// The program the agent checks is the program it starts: the agent holds the
// file from before the check until the program has run, so that nobody can
// write, rename or delete it in between. The check runs over a stand-in for
// the trust provider; the file, the hold and the start are the system's own.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/AgentSystem.h"
#include "agent/PipeAgent.h"
#include "fakes/installer/verify/FakeTrustSystem.h"
#include "installer/agent/HelperPrograms.h"

namespace {

const std::wstring kReplacement = windowsPath(REPLACEMENT_HELPER_PATH);
constexpr std::uint32_t kHelperExit = 7;
constexpr std::uint32_t kReplacementExit = 13;

std::optional<std::pair<DWORD, ULONGLONG>> fileIdentity(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (!known)
        return std::nullopt;
    return std::pair{info.dwVolumeSerialNumber, ULONGLONG{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}

// The system's own process start, after an attempt to put another program
// in place of the one the agent was asked to run.
class ReplacingSystem final : public AgentSystem {
public:
    ReplacingSystem(AgentSystem& system, const std::wstring& program, const std::wstring& replacement)
        : system_(system), program_(program), replacement_(replacement)
    {
    }

    struct Attempts {
        bool renamedOver = false;
        bool deleted = false;
        bool openedForWriting = false;
    };
    std::vector<Attempts> attempts;

    std::uint32_t runProcess(const std::wstring* applicationName, const std::wstring& commandLine,
                             const std::wstring* workingDirectory) override
    {
        Attempts tried;
        tried.renamedOver = MoveFileExW(replacement_.c_str(), program_.c_str(), MOVEFILE_REPLACE_EXISTING);
        tried.deleted = DeleteFileW(program_.c_str());
        HANDLE writer = CreateFileW(program_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        tried.openedForWriting = writer != INVALID_HANDLE_VALUE;
        if (tried.openedForWriting)
            CloseHandle(writer);
        attempts.push_back(tried);
        return system_.runProcess(applicationName, commandLine, workingDirectory);
    }
    std::optional<std::wstring> systemFolder() override { return system_.systemFolder(); }
    std::uint32_t installDriverFile(const std::wstring& infPath) override { return system_.installDriverFile(infPath); }

private:
    AgentSystem& system_;
    const std::wstring& program_;
    const std::wstring& replacement_;
};

class HeldProgram : public testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
        folder = std::wstring(temp) + L"held_program_" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder.c_str(), nullptr);
        program = folder + L"\\setup.exe";
        other = folder + L"\\other.exe";
        ASSERT_TRUE(CopyFileW(kHelper.c_str(), program.c_str(), FALSE));
        ASSERT_TRUE(CopyFileW(kReplacement.c_str(), other.c_str(), FALSE));
        identity = fileIdentity(program);
        ASSERT_TRUE(identity);
        // A valid signature, of a publisher whose key is not pinned: the
        // plain check lets the program run.
        trust.signatures = {{ERROR_SUCCESS, 0, L"other-publisher"}};
    }
    void TearDown() override
    {
        DeleteFileW(program.c_str());
        DeleteFileW(other.c_str());
        RemoveDirectoryW(folder.c_str());
    }

    std::wstring folder;
    std::wstring program;
    std::wstring other;
    std::optional<std::pair<DWORD, ULONGLONG>> identity;
    FakeTrustSystem trust;
    ScopedTrustSystem trustScope{trust};
    ReplacingSystem system{currentAgentSystem(), program, other};
    ScopedAgentSystem systemScope{system};
};

TEST_F(HeldProgram, ReplacementBetweenCheckAndStartFailsAndTheCheckedProgramRuns)
{
    testing::internal::CaptureStdout();
    const std::uint32_t result = runSignedProgram({L"exe", program});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, kHelperExit);
    ASSERT_EQ(system.attempts.size(), 1u);
    EXPECT_FALSE(system.attempts[0].renamedOver);
    EXPECT_FALSE(system.attempts[0].deleted);
    EXPECT_FALSE(system.attempts[0].openedForWriting);
    // Every check read the held file itself.
    ASSERT_FALSE(trust.calls.empty());
    for (const TrustCall& call : trust.calls) {
        EXPECT_EQ(call.path, program);
        EXPECT_EQ(call.heldFile, identity);
    }
    // Once the program has run, the file is free again.
    EXPECT_TRUE(MoveFileExW(other.c_str(), program.c_str(), MOVEFILE_REPLACE_EXISTING));
}

TEST_F(HeldProgram, ProgramThatCannotBeHeldIsNotStarted)
{
    // Someone else has the file open for writing, so the agent cannot hold it.
    HANDLE writer = CreateFileW(program.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    testing::internal::CaptureStdout();
    const std::uint32_t result = runSignedProgram({L"exe", program});
    testing::internal::GetCapturedStdout();
    CloseHandle(writer);
    EXPECT_EQ(result, std::uint32_t{ERROR_SHARING_VIOLATION});
    EXPECT_TRUE(system.attempts.empty());
}

TEST_F(HeldProgram, UntrustedProgramIsNotStarted)
{
    trust.signatures.clear();
    testing::internal::CaptureStdout();
    const std::uint32_t result = runSignedProgram({L"exe", program});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0xFFFFFFFFu);
    EXPECT_TRUE(system.attempts.empty());
}

} // namespace
