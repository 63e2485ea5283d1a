/*
 * Checks two console helpers against the operating system itself: the directory of the executable
 * against /proc/self/exe, and the sleep against a real timer signal.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>

#include <sys/time.h>

#include "console/Utility.h"

namespace {

using namespace TessaroElectronics::HALOConsole;

TEST(ConsoleUtilityTest, ExecutableDirectoryEndsInASlash)
{
    const std::string expected = std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/";
    EXPECT_EQ(Utility::getCurrentExecutableDirectory(), expected);
}

extern "C" void ignoreAlarm(int) {}

TEST(ConsoleUtilityTest, SleepOutlastsASignal)
{
    struct sigaction action {};
    action.sa_handler = ignoreAlarm;  // no SA_RESTART: the signal interrupts the sleep
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    itimerval timer{};
    // The alarm fires once, after 10 ms and so well inside the 60 ms sleep. A sleep that returned
    // when interrupted would measure about 10 ms and fail.
    timer.it_value.tv_usec = 10000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

    const auto start = std::chrono::steady_clock::now();
    Utility::sleepInMs(60);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_GE(elapsed, std::chrono::milliseconds(60));
}

}  // namespace
