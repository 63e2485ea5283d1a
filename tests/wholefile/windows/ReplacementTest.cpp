// The Windows body: the system's replacement, what it falls back on, the
// temporary's name near the length limit, and saves that meet.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../Saves.h"
#include "flashlib/windows/WinTempFolder.h"
#include "wholefile/Seam.h"
#include "wholefile/WholeFile.h"

namespace {

using wholefile::Other;
using wholefile_test::Put;
using wholefile_test::Read;
using wholefile_test::Save;

// What the replacement was asked to do, and what it does instead of the
// system's.
struct Calls {
    static inline std::vector<std::wstring> replaced;
    static inline int waits = 0;
    static inline bool (*next)(const wchar_t* replaced, const wchar_t* replacement) = nullptr;

    static bool Replace(const wchar_t* target, const wchar_t* replacement)
    {
        replaced.push_back(target);
        return next != nullptr ? next(target, replacement)
                               : ReplaceFileW(target, replacement, nullptr, 0, nullptr, nullptr) != 0;
    }
    static void Wait(uint32_t) { ++waits; }
};
constexpr wholefile::SystemCalls kCalls{Calls::Replace, Calls::Wait};

class Replacement : public ::testing::Test {
protected:
    void SetUp() override
    {
        Calls::replaced.clear();
        Calls::waits = 0;
        Calls::next = nullptr;
        wholefile::SetSystemCalls(&kCalls);
    }
    void TearDown() override { wholefile::SetSystemCalls(nullptr); }

public:
    std::string Path(const std::string& name) const { return folder.Path(name); }
    std::set<std::string> Names() const
    {
        const std::vector<std::string> names = folder.Names();
        return {names.begin(), names.end()};
    }
    static std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

    WinTempFolder folder;
};

// An existing file is replaced through the system's replacement, which
// keeps its security descriptor and attributes (Wine's does not, so only
// the call is seen here); a new one is moved in.
TEST_F(Replacement, AnExistingFileIsReplacedByTheSystemsReplacement)
{
    Put(Path("t"), "old");
    for (const Other other : {Other::Written, Other::WrittenIfReady, Other::Refused}) {
        Calls::replaced.clear();
        EXPECT_EQ(Save(Path("t"), "new", {other}), 0);
        EXPECT_EQ(Calls::replaced, std::vector<std::wstring>{Wide(Path("t"))});
        EXPECT_EQ(Read(Path("t")), "new");
    }
    EXPECT_EQ(Save(Path("n"), "new"), 0);
    EXPECT_EQ(Read(Path("n")), "new");
    EXPECT_EQ(Names(), (std::set<std::string>{"n", "t"}));
}

// A replacement that fails after the replaced file is gone leaves the new
// file under its own name, the only copy there is: it moves in. A failure
// that moved nothing leaves the old file, and the temporary goes.
TEST_F(Replacement, AReplacementThatLostTheTargetMovesTheNewFileIn)
{
    struct Case {
        const char* name;
        bool (*call)(const wchar_t*, const wchar_t*);
        int result;
        const char* target;
    };
    const Case cases[] = {
        {"the replaced file removed, the new one not moved",
         [](const wchar_t* replaced, const wchar_t*) {
             DeleteFileW(replaced);
             SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
             return false;
         },
         0, "new"},
        {"nothing changed",
         [](const wchar_t*, const wchar_t*) {
             SetLastError(ERROR_UNABLE_TO_REMOVE_REPLACED);
             return false;
         },
         ERROR_UNABLE_TO_REMOVE_REPLACED, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(Path("t"), "old");
        Calls::next = c.call;
        EXPECT_EQ(Save(Path("t"), "new"), c.result);
        EXPECT_EQ(Read(Path("t")), c.target);
        EXPECT_EQ(Names(), std::set<std::string>{"t"}) << "no temporary left";
    }
}

// A file that takes the name between the look, which found none, and the
// move is replaced in its turn, not failed on.
TEST_F(Replacement, ATargetThatAppearsMeanwhileIsReplaced)
{
    static std::string appearing;
    appearing = Path("t");
    Calls::next = [](const wchar_t* replaced, const wchar_t* replacement) {
        if (Calls::replaced.size() == 1) {
            // The other saver's file lands just after this replacement found nothing.
            Put(appearing, "theirs");
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        return ReplaceFileW(replaced, replacement, nullptr, 0, nullptr, nullptr) != 0;
    };
    EXPECT_EQ(Save(Path("t"), "new"), 0);
    EXPECT_EQ(Calls::replaced.size(), 2u);
    EXPECT_EQ(Read(Path("t")), "new");
    EXPECT_EQ(Names(), std::set<std::string>{"t"});
}

// Another save's replacement in the way is waited out for a moment; one
// that stays in the way fails the save with the old file kept.
TEST_F(Replacement, AReplacementInTheWayIsWaitedOut)
{
    Put(Path("t"), "old");
    Calls::next = [](const wchar_t* replaced, const wchar_t* replacement) {
        if (Calls::replaced.size() <= 3) {
            SetLastError(Calls::replaced.size() == 2 ? ERROR_ACCESS_DENIED : ERROR_SHARING_VIOLATION);
            return false;
        }
        return ReplaceFileW(replaced, replacement, nullptr, 0, nullptr, nullptr) != 0;
    };
    EXPECT_EQ(Save(Path("t"), "new"), 0);
    EXPECT_EQ(Calls::waits, 3);
    EXPECT_EQ(Read(Path("t")), "new");

    Calls::replaced.clear();
    Calls::waits = 0;
    Calls::next = [](const wchar_t*, const wchar_t*) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return false;
    };
    EXPECT_EQ(Save(Path("t"), "newer"), ERROR_SHARING_VIOLATION);
    EXPECT_GT(Calls::waits, 0);
    EXPECT_EQ(Calls::replaced.size(), size_t(Calls::waits) + 1);
    EXPECT_EQ(Read(Path("t")), "new");
    EXPECT_EQ(Names(), std::set<std::string>{"t"});
}

// Paths of 250 to 259 characters, new and replaced: the temporary's name is
// cut so that its path is no longer than the system's calls take (which
// Wine does not hold its callers to), and the file is saved.
TEST_F(Replacement, PathsUpToTheLengthLimitAreSaved)
{
    // The longest path in the folder once the temporary is complete.
    static size_t longest = 0;
    wholefile::SetStepCall(
        [](wholefile::Step step, void* folder) {
            const auto* self = static_cast<const Replacement*>(folder);
            for (const std::string& name : self->Names()) {
                if (step == wholefile::Step::Replacing) {
                    longest = std::max(longest, self->Path(name).size());
                }
            }
        },
        this);
    for (size_t length = 250; length <= 259; ++length) {
        SCOPED_TRACE(length);
        const std::string name(length - Path("").size(), 'n');
        for (const char* text : {"one", "two"}) {
            longest = 0;
            EXPECT_EQ(Save(Path(name), text), 0);
            EXPECT_LE(longest, size_t(MAX_PATH - 1));
            EXPECT_EQ(Read(Path(name)), text);
            EXPECT_EQ(Names(), std::set<std::string>{name}) << "no temporary left";
        }
        DeleteFileA(Path(name).c_str());
    }
    wholefile::SetStepCall(nullptr, nullptr);
}

// The null device takes the bytes where it is, for the writers that write
// such a name in place; nothing is made beside it.
TEST_F(Replacement, TheNullDeviceIsWrittenWhereItIs)
{
    wholefile::File out;
    ASSERT_EQ(out.Open("NUL", {Other::Written}), 0);
    EXPECT_TRUE(out.InPlace());
    EXPECT_EQ(out.Write("new", 3), 0);
    EXPECT_EQ(out.Replace(), 0);
    EXPECT_TRUE(Calls::replaced.empty());
}

// Two savers of one file at once: each save succeeds, and the file is one
// of theirs whole.
TEST_F(Replacement, TwoSaversOfOneFileLeaveItWhole)
{
    wholefile::SetSystemCalls(nullptr);
    constexpr int kRounds = 40;
    const std::string target = Path("t");
    std::atomic<int> failed{0};
    std::vector<std::thread> savers;
    for (const char letter : {'a', 'b'}) {
        savers.emplace_back([&, letter] {
            const std::string text(65536, letter);
            for (int round = 0; round < kRounds; ++round) {
                failed += Save(target, text) != 0;
            }
        });
    }
    for (std::thread& saver : savers) {
        saver.join();
    }
    EXPECT_EQ(failed, 0);
    const std::string now = Read(target);
    EXPECT_TRUE(now == std::string(65536, 'a') || now == std::string(65536, 'b'));
    // Wine's replacement leaves a file of its own ("rfb*.tmp") where it
    // fails for the other one in the way; none of the savers' temporaries
    // is left.
    for (const std::string& name : Names()) {
        EXPECT_NE(name.rfind("t.~", 0), 0u) << name;
    }
}

}  // namespace
