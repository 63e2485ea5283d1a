// The Windows body: what the name holds and what each policy makes of it,
// the one-step replacement on the folder's handle and what the process
// leaves when it is ended at any step, the folder checked as it is opened,
// the temporary's name near the length limit, and saves that meet.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../Saves.h"
#include "fakes/WholeFileScenarios.h"
#include "flashlib/windows/WinTempFolder.h"
#include "wholefile/Seam.h"
#include "wholefile/TemporaryName.h"
#include "wholefile/WholeFile.h"

namespace {

using wholefile::Link;
using wholefile::Other;
using wholefile::Policy;
using wholefile_test::Put;
using wholefile_test::Read;
using wholefile_test::Save;

class WholeFile : public ::testing::Test {
protected:
    void TearDown() override
    {
        wholefile::SetStepCall(nullptr, nullptr);
        wholefile::SetSystemCalls(nullptr);
        wholefile::SetNameBits(nullptr);
        // The folders and links the test made go with it, links unfollowed.
        for (const std::string& name : Names()) {
            test::RemoveLinkedFolder(Path(name));
        }
    }

public:
    std::string Path(const std::string& name) const { return folder.Path(name); }
    std::set<std::string> Names() const
    {
        const std::vector<std::string> names = folder.Names();
        return {names.begin(), names.end()};
    }

    WinTempFolder folder;
};

// The policies of the three writers: the recorder's, the converter's, and
// the flash library's with and without overwriting.
const Policy kPolicies[] = {{Other::WrittenIfReady, Link::Replaced},
                            {Other::Written, Link::Replaced},
                            {Other::Refused, Link::Kept, true},
                            {Other::Refused, Link::Kept, false}};

// What the name holds decides, for each policy, what a save gives: a device
// or a pipe is written where it is or refused, a folder, a missing folder
// and a read-only file are refused, a file is replaced, a new one is made;
// nothing is ever left beside the name.
TEST_F(WholeFile, WhatTheNameHoldsDecidesWhatIsWritten)
{
    std::filesystem::create_directory(Path("sub"));
    Put(Path("ro"), "old");
    SetFileAttributesA(Path("ro").c_str(), FILE_ATTRIBUTE_READONLY);
    const bool device = test::PointLink(Path("null"), "/dev/null", false);
    // An instance of the pipe for each writer that writes one.
    HANDLE pipes[2];
    for (HANDLE& pipe : pipes) {
        pipe = CreateNamedPipeA("\\\\.\\pipe\\tessaro-wholefile", PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE,
                                PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
        ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    }
    struct Case {
        const char* name;
        std::string path;
        int results[4];  // per policy, as kPolicies
        const char* written;
    };
    const std::vector<Case> cases = {
        {"the null device", "NUL", {0, 0, ERROR_BAD_DEV_TYPE, ERROR_FILE_EXISTS}, nullptr},
        {"the null device in a folder", Path("NUL"), {0, 0, ERROR_BAD_DEV_TYPE, ERROR_FILE_EXISTS}, nullptr},
        {"a pipe", "\\\\.\\pipe\\tessaro-wholefile", {0, 0, ERROR_BAD_DEV_TYPE, ERROR_BAD_DEV_TYPE}, nullptr},
        {"no pipe", "\\\\.\\pipe\\tessaro-none",
         {ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND, ERROR_BAD_DEV_TYPE, ERROR_BAD_DEV_TYPE}, nullptr},
        {"a folder", Path("sub"), {ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_FILE_EXISTS},
         nullptr},
        {"a folder's own path", Path("sub\\"),
         {ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_FILE_EXISTS}, nullptr},
        {"a missing folder", Path("none\\t"),
         {ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND}, nullptr},
        {"a read-only file", Path("ro"), {ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_FILE_EXISTS},
         "old"},
        {"a name with a trailing dot", Path("td."), {0, 0, 0, ERROR_FILE_EXISTS}, "new"},
        {"a new name", Path("n"), {0, 0, 0, 0}, "new"},
        {"nothing at all", "", {ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
         nullptr},
    };
    std::vector<Case> all = cases;
    if (device) {
        all.push_back({"a device in a folder", Path("null"), {0, 0, ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
                       nullptr});
    }
    for (const Case& c : all) {
        for (size_t p = 0; p < std::size(kPolicies); ++p) {
            SCOPED_TRACE(std::string(c.name) + ", policy " + std::to_string(p));
            Put(Path("td"), "old");
            DeleteFileA(Path("n").c_str());
            const std::set<std::string> before = Names();
            EXPECT_EQ(Save(c.path, "new", kPolicies[p]), c.results[p]);
            std::set<std::string> expected = before;
            if (c.results[p] == 0 && c.written != nullptr) {
                expected.insert(c.path == Path("n") ? "n" : "td");
            }
            EXPECT_EQ(Names(), expected) << "nothing made beside the name";
            if (c.written != nullptr) {
                const std::string at = c.path == Path("td.") ? Path("td") : c.path;
                EXPECT_EQ(Read(at), c.results[p] == 0 ? c.written : std::string(c.path == Path("n") ? "" : "old"));
            }
        }
    }
    for (const HANDLE pipe : pipes) {
        CloseHandle(pipe);
    }
    SetFileAttributesA(Path("ro").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A symbolic link at the name stays where the policy keeps it, and the file
// it leads to is replaced; elsewhere the saved file takes the link's name
// and the file it led to stays as it was.
TEST_F(WholeFile, ALinkIsKeptOrReplacedAsThePolicySays)
{
    for (const Link link : {Link::Kept, Link::Replaced}) {
        SCOPED_TRACE(link == Link::Kept ? "kept" : "replaced");
        Put(Path("real"), "old");
        if (!test::PointLink(Path("link"), "real", false)) {
            GTEST_SKIP() << "no link can be made here";
        }
        EXPECT_EQ(Save(Path("link"), "new", {Other::Refused, link}), 0);
        EXPECT_EQ(Read(Path("real")), link == Link::Kept ? "new" : "old");
        EXPECT_EQ(Read(Path("link")), "new");
        EXPECT_EQ(Names(), (std::set<std::string>{"link", "real"}));
        Put(Path("real"), "later");
        EXPECT_EQ(Read(Path("link")), link == Link::Kept ? "later" : "new") << "the link stays a link";
        test::RemoveLinkedFolder(Path("link"));
    }
}

// A replaced file keeps its access list, owner and attributes, which are
// given to the temporary before any data, for every policy that replaces.
TEST_F(WholeFile, AReplacedFileKeepsItsSecurityAndAttributes)
{
    for (size_t p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        test::ExpectSecurityAndAttributesKept(std::filesystem::path(Path("kept" + std::to_string(p))), "t",
                                              [&](const std::string& target) {
                                                  return Save(target, "new", kPolicies[p]) == 0;
                                              });
    }
}

// A save of a file that another program holds open without share-delete is
// refused with the system's reason, the old file kept and nothing left
// beside it.
TEST_F(WholeFile, ATargetHeldOpenWithoutShareDeleteIsRefused)
{
    test::ExpectAHeldTargetRefusedCleanly(std::filesystem::path(Path("held")), "t", [](const std::string& target) {
        const int result = Save(target, "new");
        EXPECT_TRUE(result == ERROR_ACCESS_DENIED || result == ERROR_SHARING_VIOLATION) << result;
        return result == 0;
    });
}

// A folder link on the path re-pointed between two steps: the file goes
// into the folder the save began in, and nothing of the other folder is
// taken or changed.
TEST_F(WholeFile, AFolderLinkRepointedBetweenStepsChangesNothingElsewhere)
{
    const auto save = [](const std::string& target, const std::string& real) {
        return Save(target, "new") == 0 && Read(real) == "new";
    };
    if (test::ExpectRepointedFoldersUnharmed(std::filesystem::path(Path("linked")), "x", save) == 0) {
        GTEST_SKIP() << "no link can be made here";
    }
}

// The folder that the path names is exchanged for another just as it is
// opened, so that the handle is of one folder and (on Wine) named by the
// other's path: the folder is opened again until its handle and its name
// agree, and the save is made whole in the folder the path then names;
// nothing is made in the one first opened.
TEST_F(WholeFile, AFolderExchangedAsItIsOpenedIsOpenedAgain)
{
    std::filesystem::create_directory(Path("real"));
    std::filesystem::create_directory(Path("other"));
    Put(Path("real\\t"), "old");
    Put(Path("other\\t"), "theirs");
    static int opened;
    opened = 0;
    wholefile::SetStepCall(
        [](wholefile::Step step, void* context) {
            const auto* self = static_cast<const WholeFile*>(context);
            if (step == wholefile::Step::FolderOpened && opened++ == 0) {
                MoveFileA(self->Path("real").c_str(), self->Path("moved").c_str());
                MoveFileA(self->Path("other").c_str(), self->Path("real").c_str());
            }
        },
        this);
    EXPECT_EQ(Save(Path("real\\t"), "new"), 0);
    EXPECT_GE(opened, 2);
    EXPECT_EQ(Read(Path("real\\t")), "new");
    EXPECT_EQ(test::Names(Path("real")), std::set<std::string>{"t"});
    EXPECT_EQ(Read(Path("moved\\t")), "old");
    EXPECT_EQ(test::Names(Path("moved")), std::set<std::string>{"t"}) << "nothing made in the folder first opened";
    std::filesystem::remove_all(Path("real"));
    std::filesystem::remove_all(Path("moved"));
}

// What the processes that the tests below start are asked for, and where
// each ends: a status of kEndedAt plus the step it ended after, or 0 once
// its save was made whole.
const char* const kAsked = "TESSARO_WHOLEFILE_SAVER";
constexpr DWORD kEndedAt = 100;

// Starts this program with the filter and what it is asked for, its output
// dropped: the process ends in the middle.
PROCESS_INFORMATION StartSaver(const char* filter, const std::string& asked)
{
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(program) + L"\" --gtest_also_run_disabled_tests --gtest_filter=" +
                        std::wstring(filter, filter + std::strlen(filter));
    // The environment is the whole program's: one start at a time.
    static std::mutex starting;
    const std::lock_guard<std::mutex> one(starting);
    SetEnvironmentVariableA(kAsked, asked.c_str());
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const HANDLE quiet = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = quiet;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started)) {
        started = {};
    }
    CloseHandle(quiet);
    SetEnvironmentVariableA(kAsked, nullptr);
    return started;
}

// The status of a process once it ended, or of one ended now.
DWORD Ended(PROCESS_INFORMATION& process, bool now = false)
{
    if (now) TerminateProcess(process.hProcess, 9);
    DWORD status = 0xFFFFFFFF;
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return status;
}

// The names beside name in a folder.
std::set<std::string> Beside(const std::string& folder, const std::string& name)
{
    std::set<std::string> names = test::Names(folder);
    names.erase(name);
    return names;
}

// A file's bytes read through a handle that no process started meanwhile
// inherits: the C runtime's opens are inheritable, and Wine replaces no file
// that any process holds open, so a saver another thread starts during the
// read would hold the file up for its whole life.
std::string ReadUninherited(const std::string& path)
{
    const HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string text;
    char part[4096];
    DWORD got = 0;
    while (ReadFile(file, part, sizeof part, &got, nullptr) && got != 0) text.append(part, got);
    CloseHandle(file);
    return text;
}

// Writes a file through a handle that no process started meanwhile
// inherits, for the same reason.
void PutUninherited(const std::string& path, const std::string& text)
{
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(file);
}

// Beside a target t in base\f, names of its temporary's form: a file that
// an ended save left, and Unix links to a file in another folder
// (base\other\precious) and to the target, which no save may act through.
const std::string kLeft = wholefile::TemporaryName(std::string("t"), 0x0123456789abcdefull);
const std::string kToOther = wholefile::TemporaryName(std::string("t"), 0x1111111111111111ull);
const std::string kToTarget = wholefile::TemporaryName(std::string("t"), 0xbbull);

// Makes base\f and base\other with the file and the two links: false where
// no link can be made here.
bool MakeLinkedLeftovers(const std::string& base)
{
    std::filesystem::create_directories(base + "\\f");
    std::filesystem::create_directories(base + "\\other");
    PutUninherited(base + "\\other\\precious", "precious");
    PutUninherited(base + "\\f\\" + kLeft, "left");
    return test::PointLink(base + "\\f\\" + kToOther, "../other/precious", false) &&
           test::PointLink(base + "\\f\\" + kToTarget, "t", false);
}

// The names beside the target t in a folder but the two links, which stay.
std::set<std::string> BesideButTheLinks(const std::string& in)
{
    std::set<std::string> names = Beside(in, "t");
    names.erase(kToOther);
    names.erase(kToTarget);
    return names;
}

// Whether a Unix test of a file holds (/usr/bin/test with the flag), as
// Wine's listings show no link that leads nowhere.
bool UnixTest(const char* flag, const std::string& path)
{
    return test::RunUnix({"/usr/bin/test", flag, test::UnixPath(path)});
}

// Whether both links of MakeLinkedLeftovers are still links, and the file
// the one leads to keeps its bytes.
void ExpectTheLinksUnharmed(const std::string& base)
{
    EXPECT_TRUE(UnixTest("-L", base + "\\f\\" + kToOther));
    EXPECT_TRUE(UnixTest("-L", base + "\\f\\" + kToTarget));
    EXPECT_EQ(ReadUninherited(base + "\\other\\precious"), "precious");
}

// Not run by itself: the process that the tests below start, asked for
// "<n>:<target>", which saves 1 MiB to the target and ends itself, as
// TerminateProcess ends it, just after the n-th step it reaches; asked for
// 0, it makes the save whole and ends with 0.
TEST(EndedSave, DISABLED_EndsItselfAfterAStep)
{
    const char* asked = std::getenv(kAsked);
    ASSERT_NE(asked, nullptr);
    static int left;
    left = std::atoi(asked);
    wholefile::SetStepCall(
        [](wholefile::Step step, void*) {
            if (--left == 0) TerminateProcess(GetCurrentProcess(), kEndedAt + DWORD(step));
        },
        nullptr);
    Save(std::strchr(asked, ':') + 1, std::string(1 << 20, 'n'));
    TerminateProcess(GetCurrentProcess(), 0);
}

// The status of a whole save of a target by a process started now, as the
// first save of the target by a later process: 0 once made.
DWORD SavedByALaterProcess(const std::string& target)
{
    PROCESS_INFORMATION saver = StartSaver("EndedSave.DISABLED_EndsItselfAfterAStep", "0:" + target);
    // Under load Wine now and then fails a start: it is tried once more.
    if (saver.hProcess == nullptr) {
        saver = StartSaver("EndedSave.DISABLED_EndsItselfAfterAStep", "0:" + target);
    }
    return saver.hProcess != nullptr ? Ended(saver) : 0xFFFFFFFF;
}

// A save ended just after each step it reaches, one after another, over an
// old file and of a new one, as TerminateProcess ends it (no handler of the
// program's runs), beside a file an ended save left and the links of
// MakeLinkedLeftovers: the name holds the whole old file or the whole new
// one, and the file a link leads to keeps its bytes. Nothing more is left
// beside it, but where the process ended just after the temporary was made
// or just after its delete mark was taken off, the two moments before the
// system would remove it. The first save of the target by a later process
// removes what those and the ended save's predecessors left, and no link.
TEST_F(WholeFile, ASaveEndedAfterAnyStepLeavesTheOldFileOrTheNewAndNothingBeside)
{
    const std::string base = Path("ended"), in = base + "\\f", target = in + "\\t";
    if (!MakeLinkedLeftovers(base)) {
        GTEST_SKIP() << "no link can be made here";
    }
    const std::string whole(1 << 20, 'n');
    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "over an old file" : "of a new file");
        std::set<DWORD> endedAfter;
        for (int n = 1;; ++n) {
            SCOPED_TRACE("ended after step " + std::to_string(n));
            DeleteFileA(target.c_str());
            if (existing) Put(target, "old");
            Put(in + "\\" + kLeft, "left");
            PROCESS_INFORMATION saver =
                StartSaver("EndedSave.DISABLED_EndsItselfAfterAStep", std::to_string(n) + ":" + target);
            ASSERT_NE(saver.hProcess, nullptr);
            const DWORD status = Ended(saver);
            ASSERT_TRUE(status == 0 || status >= kEndedAt) << status;
            const auto step = wholefile::Step(status - kEndedAt);
            const bool placed = status == 0 || step == wholefile::Step::Placed;
            if (placed || existing) {
                EXPECT_EQ(Read(target), placed ? whole : "old");
            }
            EXPECT_EQ(Read(base + "\\other\\precious"), "precious");
            const bool unmarked =
                status != 0 && (step == wholefile::Step::Created || step == wholefile::Step::Unmarked);
            std::set<std::string> beside = BesideButTheLinks(in);
            beside.erase(kLeft);
            EXPECT_LE(beside.size(), unmarked ? 1u : 0u) << "left beside the name";
            EXPECT_EQ(SavedByALaterProcess(target), 0u);
            EXPECT_EQ(Read(target), whole);
            EXPECT_EQ(BesideButTheLinks(in), std::set<std::string>{})
                << "nothing left once a later process saved the target";
            if (status == 0) break;
            endedAfter.insert(status - kEndedAt);
        }
        const std::set<DWORD> steps = {
            DWORD(wholefile::Step::FolderOpened), DWORD(wholefile::Step::Looked),    DWORD(wholefile::Step::Created),
            DWORD(wholefile::Step::LeftOpened),   DWORD(wholefile::Step::LeftMarked), DWORD(wholefile::Step::Replacing),
            DWORD(wholefile::Step::Unmarked),     DWORD(wholefile::Step::Placed)};
        EXPECT_EQ(endedAfter, steps);
    }
    ExpectTheLinksUnharmed(base);
}

// Not run by itself: the process that the next test starts, asked for
// "<events>:<target>", which sets the event <events>-ready once it runs,
// waits for <events>-go, saves 4 KiB to the target, sets <events>-saved,
// waits for <events>-go again, and then saves again and again, alternately
// of two letters.
TEST(EndedSave, DISABLED_SavesUntilEnded)
{
    const char* asked = std::getenv(kAsked);
    ASSERT_NE(asked, nullptr);
    const char* colon = std::strchr(asked, ':');
    const std::string events(asked, size_t(colon - asked));
    const HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, (events + "-ready").c_str());
    const HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, (events + "-go").c_str());
    const HANDLE saved = OpenEventA(EVENT_MODIFY_STATE, FALSE, (events + "-saved").c_str());
    ASSERT_TRUE(ready != nullptr && go != nullptr && saved != nullptr);
    SetEvent(ready);
    WaitForSingleObject(go, INFINITE);
    for (unsigned round = 0;; ++round) {
        Save(colon + 1, std::string(4096, round % 2 == 0 ? 'a' : 'b'));
        if (round == 0) {
            SetEvent(saved);
            WaitForSingleObject(go, INFINITE);
        }
    }
}

// Savers ended by TerminateProcess at random moments of a loop of small
// saves, four at a time, each in a folder of its own that holds a file an
// ended save left and the links of MakeLinkedLeftovers: every other saver
// is ended in its first save, which alone lists the folder for what ended
// saves left, or just after it; the others make their first save whole,
// a save of the target by a process later than every saver before, and
// are ended in the loop after it. The name always holds one whole save,
// the file a link leads to keeps its bytes, and after each whole first
// save, and after a last save once all ended, nothing but the links is
// left beside it.
TEST_F(WholeFile, SaversEndedAtRandomMomentsLeaveNothingBesideTheName)
{
    constexpr int kSavers = 4, kKillsEach = 60;
    for (int k = 0; k < kSavers; ++k) {
        if (!MakeLinkedLeftovers(Path("saver" + std::to_string(k)))) {
            GTEST_SKIP() << "no link can be made here";
        }
    }
    std::atomic<int> killed{0}, torn{0}, harmed{0}, left{0};
    std::mutex noting;
    std::string noted;  // what each save that left something found
    const auto note = [&](int k, int round, const std::string& what) {
        const std::lock_guard<std::mutex> one(noting);
        noted += "\nsaver " + std::to_string(k) + ", round " + std::to_string(round) + ": " + what;
    };
    const std::string whole(1 << 20, 'n');  // what the target holds first, and at the end
    // Anything but the links beside the name, where a whole save of the
    // target by a later process has just been made.
    const auto expectNothingLeft = [&](int k, int round, const std::string& in, DWORD saved) {
        const std::set<std::string> beside = BesideButTheLinks(in);
        if (saved != 0 || !beside.empty()) {
            ++left;
            std::string names;
            for (const std::string& name : beside) names += " " + name;
            note(k, round, "the later save gave " + std::to_string(saved) + ", beside the name:" + names);
        }
    };
    std::vector<std::thread> killers;
    for (int k = 0; k < kSavers; ++k) {
        killers.emplace_back([&, k] {
            const std::string base = Path("saver" + std::to_string(k)), in = base + "\\f", target = in + "\\t";
            PutUninherited(target, whole);
            const std::string events =
                "Local\\tessaro-wholefile-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(k);
            const HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, (events + "-ready").c_str());
            const HANDLE go = CreateEventA(nullptr, FALSE, FALSE, (events + "-go").c_str());
            const HANDLE saved = CreateEventA(nullptr, FALSE, FALSE, (events + "-saved").c_str());
            std::mt19937 random(unsigned(k) * 7919u + GetTickCount());
            LARGE_INTEGER frequency;
            QueryPerformanceFrequency(&frequency);
            for (int round = 0; round < kKillsEach; ++round) {
                PutUninherited(in + "\\" + kLeft, "left");
                // A saver ended before it took its go leaves it set.
                for (const HANDLE event : {ready, go, saved}) ResetEvent(event);
                PROCESS_INFORMATION saver = StartSaver("EndedSave.DISABLED_SavesUntilEnded", events + ":" + target);
                // Under load Wine now and then fails a start: it is tried once more.
                if (saver.hProcess == nullptr) {
                    saver = StartSaver("EndedSave.DISABLED_SavesUntilEnded", events + ":" + target);
                }
                if (saver.hProcess == nullptr || WaitForSingleObject(ready, 30000) != WAIT_OBJECT_0) {
                    note(k, round, saver.hProcess == nullptr ? "not started" : "not ready");
                    ++left;
                    if (saver.hProcess != nullptr) Ended(saver, true);
                    continue;
                }
                // Up to 3 ms into the saves, whose first takes about 2 ms, or
                // into the loop after it.
                SetEvent(go);
                if (round % 2 == 1) {
                    if (WaitForSingleObject(saved, 30000) != WAIT_OBJECT_0) {
                        note(k, round, "no first save");
                        ++left;
                        Ended(saver, true);
                        continue;
                    }
                    expectNothingLeft(k, round, in, 0);
                    SetEvent(go);
                }
                LARGE_INTEGER from, now;
                QueryPerformanceCounter(&from);
                const LONGLONG wait = LONGLONG(random() % 3000) * frequency.QuadPart / 1000000;
                do {
                    QueryPerformanceCounter(&now);
                } while (now.QuadPart - from.QuadPart < wait);
                Ended(saver, true);
                ++killed;
                const std::string text = ReadUninherited(target);
                torn += text != std::string(4096, 'a') && text != std::string(4096, 'b') && text != whole;
                harmed += ReadUninherited(base + "\\other\\precious") != "precious";
            }
            expectNothingLeft(k, kKillsEach, in, SavedByALaterProcess(target));
            for (const HANDLE event : {ready, go, saved}) CloseHandle(event);
        });
    }
    for (std::thread& killer : killers) {
        killer.join();
    }
    EXPECT_GE(killed, 200);
    EXPECT_EQ(torn, 0) << "the name held no whole save";
    EXPECT_EQ(harmed, 0) << "the file a link leads to lost its bytes";
    EXPECT_EQ(left, 0) << "later saves that left something beside the name, or savers that did not start:" << noted;
    for (int k = 0; k < kSavers; ++k) {
        ExpectTheLinksUnharmed(Path("saver" + std::to_string(k)));
    }
}

// A save removes the temporaries of its name form that ended saves of the
// same target left, each only where no process holds it open, and no file
// of another name. The process lists the folder at its first save there:
// a later save of another target removes that target's from what the
// listing found, and one that was held goes at the next save of its target.
TEST_F(WholeFile, ASaveRemovesTheTemporariesEndedSavesOfItsTargetLeft)
{
    const auto named = [](const char* name, uint64_t bits) {
        return wholefile::TemporaryName(std::string(name), bits);
    };
    const std::string leftBehind = named("t", 0x0123456789abcdefull), held = named("t", 0xfedcba9876543210ull);
    const std::set<std::string> others = {"t.~0123", "t.~0123456789abcdeg", "t.~0123456789abcdef0",
                                          "t.~AAAAAAAAAAAAAAAA", "tt.~0123456789abcdef", named("u", 1), "t"};
    for (const std::string& name : others) {
        Put(Path(name), "theirs");
    }
    Put(Path(leftBehind), "left");
    Put(Path(held), "held");
    std::filesystem::create_directory(Path(named("t", 7)));
    const HANDLE holder = CreateFileA(Path(held).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Save(Path("t"), "new"), 0);
    CloseHandle(holder);
    EXPECT_EQ(Read(Path("t")), "new");
    std::set<std::string> expected = others;
    expected.insert({held, named("t", 7)});
    EXPECT_EQ(Names(), expected);

    EXPECT_EQ(Save(Path("t"), "newer"), 0);
    expected.erase(held);
    EXPECT_EQ(Names(), expected) << "the one held before goes once it is let go";
    EXPECT_EQ(Save(Path("u"), "new"), 0);
    expected.erase(named("u", 1));
    expected.insert("u");
    EXPECT_EQ(Names(), expected) << "another target's goes at its first save";
    RemoveDirectoryA(Path(named("t", 7)).c_str());
}

// A name of a left temporary's form that is no file of the folder's own:
// Unix symbolic links, which Wine follows whatever an open asks (to a file
// in another folder, to the target, to a folder, to a device, to nothing),
// and a FIFO, beside a save that succeeds, one dropped after its open and
// one whose replacement fails. Each stays as it is, what a link leads to
// keeps its bytes, and the target holds its whole old or new file. A hard
// link is a name of the folder's own: it goes, and its file keeps its bytes
// under its other name, as does a plain left file.
TEST_F(WholeFile, ALeftTemporarysNameGoesOnlyWhereItIsTheFoldersOwnFile)
{
    const std::string entry = wholefile::TemporaryName(std::string("t"), 0x1111111111111111ull);
    enum class Made { File, Link, FolderLink, Fifo, HardLink };
    struct Case {
        const char* kind;
        Made made;
        const char* to;  // what a link leads to
        bool stays;
    };
    const Case cases[] = {
        {"a file of its own", Made::File, nullptr, false},
        {"a link to a file in another folder", Made::Link, "../other/precious", true},
        {"a link to the target", Made::Link, "t", true},
        {"a link to a folder", Made::FolderLink, "../other/folder", true},
        {"a link to a device", Made::Link, "/dev/null", true},
        {"a link to nothing", Made::Link, "nowhere", true},
        {"a FIFO", Made::Fifo, nullptr, true},
        {"a hard link to a file in another folder", Made::HardLink, nullptr, false},
    };
    const auto make = [](const Case& c, const std::string& at, const std::string& other) {
        switch (c.made) {
        case Made::File: Put(at, "left"); return true;
        case Made::Link:
        case Made::FolderLink: return test::PointLink(at, c.to, c.made == Made::FolderLink);
        case Made::Fifo: return test::RunUnix({"/usr/bin/mkfifo", test::UnixPath(at)});
        case Made::HardLink: return CreateHardLinkA(at.c_str(), (other + "\\precious").c_str(), nullptr) != 0;
        }
        return false;
    };
    enum class Ending { Replaced, Dropped, ReplacementRefused };
    static const wholefile::SystemCalls kRefused{
        [](void*, void*, const wchar_t*, bool) -> uint32_t { return ERROR_WRITE_FAULT; }, [](uint32_t) {}};
    int made = 0;
    for (const Case& c : cases) {
        for (const Ending ending : {Ending::Replaced, Ending::Dropped, Ending::ReplacementRefused}) {
            SCOPED_TRACE(std::string(c.kind) + (ending == Ending::Replaced  ? ", replaced"
                                                : ending == Ending::Dropped ? ", dropped after its open"
                                                                            : ", its replacement refused"));
            // A folder of its own for each, which this process lists at its
            // first save.
            const std::string base = Path("case" + std::to_string(made++));
            const std::string in = base + "\\f", other = base + "\\other", target = in + "\\t";
            std::filesystem::create_directories(in);
            std::filesystem::create_directories(other + "\\folder");
            Put(target, "old");
            Put(other + "\\precious", "precious");
            if (!make(c, in + "\\" + entry, other)) {
                GTEST_SKIP() << "no " << c.kind << " can be made here";
            }
            if (ending == Ending::Replaced) {
                EXPECT_EQ(Save(target, "new"), 0);
            } else if (ending == Ending::Dropped) {
                wholefile::File file;
                ASSERT_EQ(file.Open(target, {}), 0);
                EXPECT_EQ(file.Write("new", 3), 0);
                file.Discard();
            } else {
                wholefile::SetSystemCalls(&kRefused);
                EXPECT_EQ(Save(target, "new"), ERROR_WRITE_FAULT);
                wholefile::SetSystemCalls(nullptr);
            }
            EXPECT_EQ(Read(target), ending == Ending::Replaced ? "new" : "old");
            EXPECT_EQ(Read(other + "\\precious"), "precious");
            EXPECT_TRUE(std::filesystem::is_directory(other + "\\folder"));
            if (c.stays) {
                EXPECT_TRUE(UnixTest(c.made == Made::Fifo ? "-p" : "-L", in + "\\" + entry))
                    << "the name stays what it was";
            }
            // Beside the target: the name where it stays, nothing else.
            std::set<std::string> beside = Beside(in, "t");
            if (c.stays) beside.erase(entry);
            EXPECT_EQ(beside, std::set<std::string>{});
        }
    }
}

// Another save's replacement in the way is waited out for a moment; one
// that stays in the way fails the save with the old file kept and nothing
// left beside it.
TEST_F(WholeFile, AReplacementInTheWayIsWaitedOut)
{
    static int replaced, waits;
    static int refusals;
    replaced = waits = 0;
    static const wholefile::SystemCalls calls{
        [](void* file, void* folder, const wchar_t* name, bool replace) -> uint32_t {
            if (++replaced <= refusals) {
                return replaced % 2 == 0 ? ERROR_ACCESS_DENIED : ERROR_SHARING_VIOLATION;
            }
            return wholefile::SystemsCalls().replace(file, folder, name, replace);
        },
        [](uint32_t) { ++waits; }};
    wholefile::SetSystemCalls(&calls);
    Put(Path("t"), "old");
    refusals = 3;
    EXPECT_EQ(Save(Path("t"), "new"), 0);
    EXPECT_EQ(waits, 3);
    EXPECT_EQ(Read(Path("t")), "new");

    replaced = waits = 0;
    refusals = 1000;
    EXPECT_EQ(Save(Path("t"), "newer"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(replaced, waits + 1);
    EXPECT_GT(waits, 0);
    EXPECT_EQ(Read(Path("t")), "new");
    EXPECT_EQ(Names(), std::set<std::string>{"t"});
}

// A file that takes the name between the look, which found none, and the
// replacement is replaced in its turn, not failed on; where the saver may
// not overwrite, it is kept and the save refused.
TEST_F(WholeFile, ATargetThatAppearsMeanwhileIsReplaced)
{
    static std::string appearing;
    wholefile::SetStepCall(
        [](wholefile::Step step, void*) {
            if (step == wholefile::Step::Replacing) Put(appearing, "theirs");
        },
        nullptr);
    appearing = Path("t");
    EXPECT_EQ(Save(Path("t"), "new"), 0);
    appearing = Path("u");
    EXPECT_EQ(Read(Path("t")), "new");
    EXPECT_EQ(Save(Path("u"), "new", {Other::Refused, Link::Kept, false}), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Read(Path("u")), "theirs");
    EXPECT_EQ(Names(), (std::set<std::string>{"t", "u"}));
}

// A name drawn for the temporary that a file or a folder already holds is
// drawn again; the save fails only where every name drawn is taken, which
// takes knowing the bits drawn for it. Names anyone can guess stand in no
// save's way, and a file put at the temporary's name (here held open, as
// another save holds its own) is never taken for it.
TEST_F(WholeFile, TheTemporaryTakesANameNoFileHolds)
{
    static uint64_t drawn;
    drawn = 0;
    wholefile::SetNameBits([] { return drawn++; });
    Put(Path("t"), "old");
    std::filesystem::create_directory(Path(wholefile::TemporaryName(std::string("t"), 0)));
    Put(Path(wholefile::TemporaryName(std::string("t"), 1)), "theirs");
    const HANDLE holder = CreateFileA(Path(wholefile::TemporaryName(std::string("t"), 1)).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(Save(Path("t"), "new"), 0);
    CloseHandle(holder);
    EXPECT_EQ(Read(Path("t")), "new");
    EXPECT_EQ(Read(Path(wholefile::TemporaryName(std::string("t"), 1))), "theirs");
    EXPECT_EQ(Names().size(), 3u);
    drawn = 0;
    for (uint64_t n = 2; n < 64; ++n) {
        Put(Path(wholefile::TemporaryName(std::string("t"), n)), "theirs");
    }
    EXPECT_EQ(Save(Path("t"), "newer"), ERROR_FILE_EXISTS);
    EXPECT_EQ(Read(Path("t")), "new");
    EXPECT_EQ(Names().size(), 65u);
    RemoveDirectoryA(Path(wholefile::TemporaryName(std::string("t"), 0)).c_str());
    wholefile::SetNameBits(nullptr);

    const auto save = [](const std::string& target) { return Save(target, "new") == 0; };
    test::ExpectGuessableNamesInNoWay(std::filesystem::path(Path("guessable")), "x", save);
    test::ExpectATemporarysNameLeftToWhoeverTakesIt(std::filesystem::path(Path("taken")), "x", save);
}

// Paths of 250 to 259 characters, new and replaced, with long names and
// with names of one to three characters: the temporary is made in the
// target's folder and reached through it, so its name is the target's
// whole name with the suffix, whatever the length of the path, and the
// file is saved. A name as long as a name may be is saved too, its
// temporary's stem cut to fit.
TEST_F(WholeFile, PathsUpToTheLengthLimitAreSaved)
{
    struct Seen {
        std::string folder, name;
        bool temporaryNamedAfterTarget = false;
    };
    static Seen seen;
    wholefile::SetStepCall(
        [](wholefile::Step step, void*) {
            if (step != wholefile::Step::Replacing) return;
            for (const std::string& entry : test::Names(seen.folder)) {
                seen.temporaryNamedAfterTarget = seen.temporaryNamedAfterTarget ||
                                                 (entry.size() == seen.name.size() + wholefile::kTemporarySuffixLength &&
                                                  entry.rfind(seen.name + ".~", 0) == 0);
            }
        },
        nullptr);
    for (size_t length = 250; length <= 259; ++length) {
        for (const size_t name : {length - Path("").size(), size_t(1), size_t(2), size_t(3)}) {
            if (name < 4 && length < 257) continue;
            SCOPED_TRACE(std::to_string(length) + " characters, a name of " + std::to_string(name));
            // A folder that leaves the name its length: made through the
            // long-path prefix, which the system needs beyond 248.
            const std::string in = name > 3 ? Path("") : Path(std::string(length - name - Path("").size() - 1, 'f'));
            const std::wstring wideIn(in.begin(), in.end());
            CreateDirectoryW((L"\\\\?\\" + wideIn).c_str(), nullptr);
            seen.folder = in;
            seen.name = std::string(name, 'n');
            const std::string path = (name > 3 ? in : in + "\\") + seen.name;
            ASSERT_EQ(path.size(), length);
            for (const char* text : {"one", "two"}) {
                seen.temporaryNamedAfterTarget = false;
                EXPECT_EQ(Save(path, text), 0);
                EXPECT_TRUE(seen.temporaryNamedAfterTarget);
                EXPECT_EQ(Read(path), text);
                EXPECT_EQ(test::Names(in), std::set<std::string>{seen.name}) << "no temporary left";
            }
            DeleteFileA(path.c_str());
            if (name <= 3) RemoveDirectoryW((L"\\\\?\\" + wideIn).c_str());
        }
    }
    wholefile::SetStepCall(nullptr, nullptr);
    const std::string longest = "\\\\?\\" + Path(std::string(255, 'n'));
    for (const char* text : {"one", "two"}) {
        EXPECT_EQ(Save(longest, text), 0);
        EXPECT_EQ(Names(), std::set<std::string>{std::string(255, 'n')}) << "no temporary left";
    }
    const std::wstring wide(longest.begin(), longest.end());
    DeleteFileW(wide.c_str());
}

// Two savers of one file at once, and a reader loading it meanwhile: each
// save succeeds, the reader finds the whole file of one of them at every
// load, and nothing of the savers' or the system's is left beside it.
TEST_F(WholeFile, TwoSaversOfOneFileLeaveItWholeAtEveryMoment)
{
    constexpr int kRounds = 40;
    constexpr size_t kSize = 65536;
    const std::string target = Path("t");
    Put(target, std::string(kSize, 'a'));
    std::atomic<int> failed{0}, missing{0}, torn{0};
    std::atomic<bool> saving{true};
    std::vector<std::thread> savers;
    for (const char letter : {'a', 'b'}) {
        savers.emplace_back([&, letter] {
            const std::string text(kSize, letter);
            for (int round = 0; round < kRounds; ++round) {
                failed += Save(target, text) != 0;
            }
        });
    }
    std::thread reader([&] {
        while (saving) {
            const HANDLE file = CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE) {
                missing += GetLastError() == ERROR_FILE_NOT_FOUND;
                Sleep(1);
                continue;
            }
            std::string now(kSize + 1, '\0');
            DWORD got = 0;
            ReadFile(file, now.data(), DWORD(now.size()), &got, nullptr);
            CloseHandle(file);
            now.resize(got);
            torn += now != std::string(kSize, 'a') && now != std::string(kSize, 'b');
            Sleep(1);
        }
    });
    for (std::thread& saver : savers) {
        saver.join();
    }
    saving = false;
    reader.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(missing, 0) << "the name held no file";
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(Names(), std::set<std::string>{"t"}) << "nothing left beside the name";
}

}  // namespace
