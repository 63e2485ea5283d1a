// The program the agent checks is the program it starts: the agent holds the
// file from before the check until the program has run, so that nobody can
// write, rename or delete it in between, and starts it as the file it holds,
// whatever has become of the folders on its path. The check runs over a
// stand-in for the trust provider; the file, the hold and the start are the
// system's own.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "agent/AgentSystem.h"
#include "agent/PipeAgent.h"
#include "fakes/installer/verify/FakeTrustSystem.h"
#include "installer/agent/HelperPrograms.h"
#include "installer/agent/HostFiles.h"

namespace {

const std::wstring kReplacement = windowsPath(REPLACEMENT_HELPER_PATH);
constexpr std::uint32_t kHelperExit = 7;
constexpr std::uint32_t kReplacementExit = 13;
constexpr std::uint32_t kUntrusted = 0xFFFFFFFF;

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

    std::uint32_t runProcess(const std::wstring& commandLine, const std::wstring* workingDirectory) override
    {
        return system_.runProcess(commandLine, workingDirectory);
    }
    std::optional<std::uint32_t> runHeldProgram(HANDLE program, const std::wstring& commandLine) override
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
        return system_.runHeldProgram(program, commandLine);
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
        identity = identityAt(program);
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
    std::optional<FileIdentity> identity;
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
    EXPECT_EQ(result, kUntrusted);
    EXPECT_TRUE(system.attempts.empty());
}

// What another program of the same user does to the folders on the path
// after the agent has opened the file it checks.
enum class Move {
    None,
    // The link on the path is pointed at the other program's folder.
    RepointLink,
    // The checked program's folder is renamed away and the other one takes
    // its name, which the open file's own final name then names (Windows
    // refuses to rename the folder of an open file; Wine does not).
    SwapFolders,
};

const char* moveName(Move move)
{
    switch (move) {
    case Move::None:
        return "none";
    case Move::RepointLink:
        return "link re-pointed";
    case Move::SwapFolders:
        return "folders swapped";
    }
    return "?";
}

// In a host folder: "checked/prog.exe", the program the check accepts (it
// ends with 7); "other/prog.exe", one that must never run (it leaves a
// marker when it does); and "link", a symbolic link to "checked" through
// which the agent is asked to run "link\prog.exe".
class Layout {
public:
    explicit Layout(const std::string& folder) : folder_(folder)
    {
        made_ = CreateDirectoryW(path("").c_str(), nullptr) && CreateDirectoryW(path("checked").c_str(), nullptr) &&
                CreateDirectoryW(path("other").c_str(), nullptr) &&
                CopyFileW(kHelper.c_str(), path("checked\\prog.exe").c_str(), TRUE) &&
                CopyFileW(kReplacement.c_str(), path("other\\prog.exe").c_str(), TRUE) &&
                host::pointLink(folder_ + "/link", "checked");
        checked_ = identityAt(path("checked\\prog.exe"));
    }
    ~Layout() { host::run({"/bin/rm", "-rf", folder_}); }
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

    bool made() const { return made_ && checked_; }
    std::wstring program() const { return path("link\\prog.exe"); }
    std::wstring marker() const { return path("other-ran"); }
    const std::optional<FileIdentity>& checked() const { return checked_; }

    bool apply(Move move) const
    {
        switch (move) {
        case Move::None:
            return true;
        case Move::RepointLink:
            return host::pointLink(folder_ + "/link", "other");
        case Move::SwapFolders:
            return MoveFileExW(path("checked").c_str(), path("checked.old").c_str(), 0) &&
                   MoveFileExW(path("other").c_str(), path("checked").c_str(), 0);
        }
        return false;
    }

private:
    std::wstring path(const std::string& name) const { return windowsPath(("Z:" + folder_ + "/" + name).c_str()); }

    std::string folder_;
    bool made_ = false;
    std::optional<FileIdentity> checked_;
};

class RepointedFolder : public testing::Test {
protected:
    void SetUp() override
    {
        if (!host::available())
            GTEST_SKIP() << "the folder links are made with the host's tools, under Wine";
        trust.signatures = {{ERROR_SUCCESS, 0, L"other-publisher"}};
    }
    void TearDown() override { SetEnvironmentVariableW(L"EXIT_CODE_HELPER_MARKER", nullptr); }

    std::string folderFor(const std::string& name) const
    {
        return LIFT_SCRATCH_DIR "/repointed_" + std::to_string(GetCurrentProcessId()) + "_" + name;
    }

    // Asks the agent to run the layout's program and gives its result; the
    // program the check saw and whether the other one ran are checked here.
    std::uint32_t runAndCheck(const Layout& layout, const std::string& label)
    {
        SetEnvironmentVariableW(L"EXIT_CODE_HELPER_MARKER", layout.marker().c_str());
        trust.calls.clear();
        testing::internal::CaptureStdout();
        const std::uint32_t result = runSignedProgram({L"exe", layout.program()});
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(GetFileAttributesW(layout.marker().c_str()), INVALID_FILE_ATTRIBUTES)
            << label << ": the other program ran";
        // Every check read the checked file. Its volume is left out: Wine
        // cannot name the volume of a file while no folder has the name the
        // file was opened by, as in the middle of a swap.
        EXPECT_FALSE(trust.calls.empty()) << label;
        for (const TrustCall& call : trust.calls)
            EXPECT_EQ(call.heldFile.value_or(FileIdentity{}).second, layout.checked()->second) << label;
        return result;
    }

    FakeTrustSystem trust;
    ScopedTrustSystem trustScope{trust};
};

// The move is made inside the agent's check, at its first call to the trust
// provider (right after the agent opened the file) or at its last (right
// before the start).
TEST_F(RepointedFolder, MoveDuringTheCheckNeverStartsTheOtherProgram)
{
    struct Case {
        Move move;
        bool atLastCall;
        std::uint32_t result;
    };
    const Case cases[] = {
        {Move::None, false, kHelperExit},
        {Move::RepointLink, false, kHelperExit},
        {Move::RepointLink, true, kHelperExit},
        {Move::SwapFolders, false, kUntrusted},
        {Move::SwapFolders, true, kUntrusted},
    };
    // The checks of a program that the publisher check refuses and the plain
    // check accepts, each a verification and its close.
    constexpr size_t kCalls = 6;
    for (const Case& c : cases) {
        const std::string label = std::string(moveName(c.move)) + (c.atLastCall ? " at the last call" : " at the first call");
        const Layout layout(folderFor(std::to_string(&c - cases)));
        ASSERT_TRUE(layout.made()) << label;
        trust.duringCall = [&, moved = false]() mutable {
            if (!moved && (!c.atLastCall || trust.calls.size() == kCalls)) {
                moved = true;
                EXPECT_TRUE(layout.apply(c.move)) << label;
            }
        };
        EXPECT_EQ(runAndCheck(layout, label), c.result) << label;
        EXPECT_EQ(trust.calls.size(), kCalls) << label;
    }
}

// Another program makes the move while the agent checks and starts the
// program, at several delays after the agent opened the file. A swap that
// lands between the start and the image's check ends a program that was the
// checked one after all, which is answered as untrusted too; a start that
// looks the file up halfway through the swap finds none and gives the error
// of that lookup (Wine looks the file up in the agent and again in the new
// process). Whether the other program ran, its marker tells.
TEST_F(RepointedFolder, MoveAtAnyMomentOfTheStartNeverStartsTheOtherProgram)
{
    const int delaysMs[] = {0, 1, 2, 4, 8, 16, 32, 64};
    for (const Move move : {Move::RepointLink, Move::SwapFolders}) {
        for (const int delay : delaysMs) {
            const std::string label = std::string(moveName(move)) + " after " + std::to_string(delay) + " ms";
            const Layout layout(folderFor(std::to_string(static_cast<int>(move)) + "_" + std::to_string(delay)));
            ASSERT_TRUE(layout.made()) << label;
            HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            ASSERT_NE(opened, nullptr);
            trust.duringCall = [opened] { SetEvent(opened); };
            bool applied = false;
            std::thread mover([&] {
                if (WaitForSingleObject(opened, 10000) != WAIT_OBJECT_0)
                    return;
                Sleep(delay);
                applied = layout.apply(move);
            });
            const std::uint32_t result = runAndCheck(layout, label);
            mover.join();
            CloseHandle(opened);
            EXPECT_TRUE(applied) << label;
            if (move == Move::RepointLink)
                EXPECT_EQ(result, kHelperExit) << label;
            else
                EXPECT_NE(result, kReplacementExit) << label;
        }
    }
}

} // namespace
