// Waits, the executable's folder, system error texts and the UI language.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "api/core/TimeSource.h"
#include "api/core/Utility.h"
#include "windows/api/core/SystemText.h"
#include "windows/api/core/WaitPlan.h"

namespace {

// A length is rounded up to whole milliseconds, so 1 gives 1 and 9001 gives 10, while the kind is
// chosen from the microseconds themselves: 9000 still spins on the counter and 9001 does not.
// Without a counter, 500 falls to the timer.
TEST(WaitPlanTest, ShortWaitsSpinOnTheCounterMediumOnTheTimerLongOnesSleep)
{
    struct Case {
        u64 us;
        bool counter;
        WaitKind kind;
        u64 ms;
    } cases[] = {
        {0, true, WaitKind::NONE, 0},
        {1, true, WaitKind::COUNTER_SPIN, 1},
        {9000, true, WaitKind::COUNTER_SPIN, 9},
        {9001, true, WaitKind::TIMER_SPIN, 10},
        {49000, true, WaitKind::TIMER_SPIN, 49},
        {49001, true, WaitKind::SLEEP, 50},
        {500, false, WaitKind::TIMER_SPIN, 1},  // no performance counter
        {50000, false, WaitKind::SLEEP, 50},
    };
    for (const Case& c : cases) {
        WaitPlan plan = PlanWait(c.us, c.counter);
        EXPECT_EQ(plan.kind, c.kind) << c.us;
        EXPECT_EQ(plan.milliseconds, c.ms) << c.us;
    }
}

TEST(WaitTest, WaitsLastAtLeastTheirLength)
{
    // With a performance counter present, the three lengths take the three ways of waiting in
    // turn. The second is accepted from 8001 microseconds up, the third from 48001.
    for (u32 us : {300u, 9001u, 49001u}) {
        LARGE_INTEGER frequency, start, end;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        Wait_us(us);
        QueryPerformanceCounter(&end);
        const double elapsedUs = double(end.QuadPart - start.QuadPart) * 1e6 / double(frequency.QuadPart);
        // The timer-based waits count whole milliseconds of a 1 ms clock.
        EXPECT_GE(elapsedUs, us < 10000 ? double(us) : double(us) - 1000.0) << us;
    }
}

TEST(ExecutableDirectoryTest, DriveAndFolderOfThePathEndingInItsSeparator)
{
    struct Case {
        const char* path;
        const char* folder;
    } cases[] = {
        {"C:\\Tools\\Bin\\host.exe", "C:\\Tools\\Bin\\"},
        {"D:\\app.exe", "D:\\"},
        {"D:app.exe", "D:"},
        {"app.exe", ""},
    };
    // A drive without a backslash keeps just "D:", and a bare file name has no folder.
    for (const Case& c : cases) EXPECT_EQ(ExecutableDirectoryOf(c.path), c.folder) << c.path;

    // The running program's own folder, where its files are.
    const std::string folder = GetCurrentExecutableDirectory();
    // back() on an empty string is undefined, so an empty folder has to stop the test here.
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '\\');
    char own[MAX_PATH];
    GetModuleFileNameA(nullptr, own, sizeof(own));
    // rfind from position 0 can match at the very start alone, which makes this a prefix check.
    EXPECT_EQ(std::string(own).rfind(folder, 0), 0u);
}

TEST(ErrorTextTest, CallerTextJoinedWithTheSystemMessage)
{
    const std::string missing = "Z:\\no\\such\\folder\\file.hex";
    // The failed open leaves its error code with the thread, and GetErrorNoMessage picks it up
    // from there, so no other system call may come between the two.
    ASSERT_EQ(CreateFileA(missing.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    const std::string text = GetErrorNoMessage(missing);
    const std::string message = SystemMessage(ERROR_PATH_NOT_FOUND);
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(text, missing + ": " + message);
    EXPECT_NE(message.back(), ' ');
    EXPECT_EQ(message.find('\n'), std::string::npos);

    // With no error pending, the caller's text is dropped as well. With an error but empty text,
    // the message stands without the ": " in front.
    SetLastError(0);
    EXPECT_EQ(GetErrorNoMessage(missing), "");
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetErrorNoMessage(""), SystemMessage(ERROR_FILE_NOT_FOUND));
    // A code without a message leaves the caller's text alone.
    EXPECT_EQ(GetErrorNoMessage("x", 0x2FFFFFFF), "x");
}

TEST(ErrorTextTest, SystemTextsAreUtf8)
{
    const wchar_t wide[] = L"Gr\u00FC\u00DFe \u65E5\u672C";
    // The literal is split after \x9F because the following "e" is a hex digit and would be read
    // as part of the escape.
    EXPECT_EQ(Utf8FromWide(wide, int(wcslen(wide))), "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC");
}

// Run with the language the test's environment gives Wine (QVL_EXPECT_LANGUAGE).
TEST(LanguageTest, JapaneseOnlyForAJapaneseUserInterface)
{
    const char* expected = std::getenv("QVL_EXPECT_LANGUAGE");
    EXPECT_EQ(GetCurrentLanguage(), expected != nullptr ? u32(std::atoi(expected)) : 1033u);
}

}  // namespace
