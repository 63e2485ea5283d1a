// The converter's input saved again and again by another process while the
// converter reads it, under Wine: a save holds the file for a moment once it
// is in place, which the converter's open waits out, so no run fails.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "flashlib/windows/WinTempFolder.h"
#include "wholefile/WholeFile.h"

namespace {

// A Unix path as Wine's Z: drive gives it.
std::string onDriveZ(std::string path)
{
    for (char& c : path)
        if (c == '/') c = '\\';
    return "Z:" + path;
}

// Runs the converter on input into output and returns its exit code; what it
// prints goes to printed.
DWORD convert(const std::string& input, const std::string& output, const std::string& printed)
{
    std::string command = "\"" + onDriveZ(DWC_WINDOWS_CONVERTER) + "\" \"" + input + "\" \"" + output + "\"";
    SECURITY_ATTRIBUTES inherited{sizeof(inherited), nullptr, TRUE};
    const HANDLE log = CreateFileA(printed.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = log;
    startup.hStdError = log;
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(log);
    if (!started) return ~DWORD(0);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = ~DWORD(0);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

TEST(ConverterInputTest, RunsDuringSavesOfTheirInputNeverFail)
{
    constexpr int RUNS = 300;
    WinTempFolder folder;
    const std::string image = WinTempFolder::ReadFile(onDriveZ(DWC_WINDOWS_FIXTURE));
    ASSERT_FALSE(image.empty());
    const std::string input = folder.Write("in.elf", image);
    const std::string printed = folder.Path("printed.txt");
    ASSERT_EQ(convert(input, folder.Path("whole.elf"), printed), 0u) << WinTempFolder::ReadFile(printed);
    const std::string whole = folder.Read("whole.elf");

    // The input saved whole, the same bytes again and again, as long as the
    // runs go on.
    std::atomic<bool> running{true};
    std::atomic<int> saves{0}, failedSaves{0};
    std::thread saver([&] {
        while (running) {
            wholefile::File file;
            const bool saved = file.Open(input, {}) == 0 && file.Write(image.data(), image.size()) == 0 &&
                               file.Replace() == 0;
            failedSaves += !saved;
            ++saves;
        }
    });
    int failed = 0, other = 0;
    std::string firstFailure;
    for (int run = 0; run < RUNS; ++run) {
        const DWORD code = convert(input, folder.Path("out.elf"), printed);
        if (code != 0) {
            if (++failed == 1) firstFailure = WinTempFolder::ReadFile(printed);
            continue;
        }
        other += folder.Read("out.elf") != whole;
    }
    running = false;
    saver.join();
    EXPECT_EQ(failed, 0) << "of " << RUNS << " runs beside " << saves << " saves; the first printed:\n" << firstFailure;
    EXPECT_EQ(other, 0);
    EXPECT_EQ(failedSaves, 0);
    EXPECT_GT(saves, RUNS);
}

}  // namespace
