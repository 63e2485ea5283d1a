// liftwrap.exe as a caller starts it, beside a stand-in installer that
// records its arguments. The shell starts the installer for real; under Wine
// "runas" starts it without elevation.
#include "flashlib/windows/WinTempFolder.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

std::wstring wide(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

class LiftwrapProgram : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CopyFileA(LIFTWRAP_EXE, wrapper().c_str(), FALSE));
    }

    std::string wrapper() const { return folder.Path("liftwrap.exe"); }

    void install(const WinTempFolder& where, const char* name) const
    {
        ASSERT_TRUE(CopyFileA(RECORDING_INSTALLER_EXE, where.Path(name).c_str(), FALSE));
    }

    // The arguments the stand-in of the name received, one a line; nothing
    // when it did not run.
    static std::optional<std::wstring> received(const WinTempFolder& where, const char* name)
    {
        const std::string bytes = WinTempFolder::ReadFile(where.Path(name) + ".args");
        if (bytes.empty()) return std::nullopt;
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    }

    // Runs the wrapper with the command line and returns its exit status.
    DWORD run(const std::wstring& commandLine) const
    {
        std::wstring line = commandLine;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        const std::wstring program = wide(wrapper());
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process))
            return 0xFFFFFFFF;
        DWORD status = 0xFFFFFFFE;
        if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return status;
    }

    // Runs the wrapper with the command line on a desktop that nobody
    // watches: Wine's explorer makes one of its null display driver, where
    // windows are made but never seen, so a message box there waits for
    // ever. Returns its exit status, or kStillRunning where it has not ended
    // by itself within seconds (it is then ended).
    static constexpr DWORD kStillRunning = 0xFFFFFFFD;
    DWORD runUnwatched(const std::wstring& commandLine) const
    {
        static int made = 0;
        std::wstring desktop =
            L"tessaro-liftwrap-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++made);
        std::wstring shellLine = L"explorer.exe /desktop=" + desktop + L",640x480,null";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION shell{};
        if (!CreateProcessW(nullptr, shellLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &shell))
            return 0xFFFFFFFF;
        // The desktop is ready once its explorer waits for input.
        WaitForInputIdle(shell.hProcess, 10000);
        startup.lpDesktop = desktop.data();
        std::wstring line = commandLine;
        PROCESS_INFORMATION process{};
        const std::wstring program = wide(wrapper());
        DWORD status = 0xFFFFFFFF;
        if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &process)) {
            if (WaitForSingleObject(process.hProcess, 10000) == WAIT_OBJECT_0) {
                GetExitCodeProcess(process.hProcess, &status);
            } else {
                TerminateProcess(process.hProcess, 0);
                status = kStillRunning;
            }
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        TerminateProcess(shell.hProcess, 0);
        CloseHandle(shell.hThread);
        CloseHandle(shell.hProcess);
        return status;
    }

    std::wstring quotedWrapper() const { return L"\"" + wide(wrapper()) + L"\""; }

    WinTempFolder folder;
};

TEST_F(LiftwrapProgram, MarkersStartTheInstallerBesideTheWrapper)
{
    struct Case {
        bool allUsersMarker;
        bool currentUserMarker;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {false, true, L"-install.singleuser\n"},
        {true, true, L"-install.allusers\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "all users " << c.allUsersMarker);
        DeleteFileA(folder.Path("installer.exe.args").c_str());
        DeleteFileA(folder.Path("force_allusers").c_str());
        if (c.allUsersMarker) folder.Write("force_allusers", "");
        if (c.currentUserMarker) folder.Write("force_currentuser", "");
        install(folder, "installer.exe");

        EXPECT_EQ(run(quotedWrapper()), 0u);
        EXPECT_EQ(received(folder, "installer.exe"), c.expected);
    }
}

TEST_F(LiftwrapProgram, OneArgumentNamesTheProgramTwoAreIgnored)
{
    folder.Write("force_currentuser", "");
    install(folder, "installer.exe");
    WinTempFolder elsewhere;
    install(elsewhere, "other.exe");

    EXPECT_EQ(run(quotedWrapper() + L" \"" + wide(elsewhere.Path("other.exe")) + L"\""), 0u);
    EXPECT_EQ(received(elsewhere, "other.exe"), L"-install.singleuser\n");
    EXPECT_FALSE(received(folder, "installer.exe"));

    EXPECT_EQ(run(quotedWrapper() + L" \"" + wide(elsewhere.Path("other.exe")) + L"\" second"), 0u);
    EXPECT_EQ(received(folder, "installer.exe"), L"-install.singleuser\n");
}

TEST_F(LiftwrapProgram, ArgumentZeroDoesNotChooseTheFolder)
{
    // A decoy folder with its own marker and installer, named as argument 0.
    WinTempFolder decoy;
    decoy.Write("force_allusers", "");
    install(decoy, "installer.exe");
    folder.Write("force_currentuser", "");
    install(folder, "installer.exe");

    EXPECT_EQ(run(L"\"" + wide(decoy.Path("liftwrap.exe")) + L"\""), 0u);
    EXPECT_EQ(received(folder, "installer.exe"), L"-install.singleuser\n");
    EXPECT_FALSE(received(decoy, "installer.exe"));
}

// An installer that is missing, a text file, or a program cut short: the
// shell shows no message about it, and the wrapper ends by itself with 1,
// as a script that started it with nobody at the screen needs.
TEST_F(LiftwrapProgram, AMissingOrBrokenInstallerEndsTheWrapperWithoutAMessage)
{
    const std::string program = WinTempFolder::ReadFile(RECORDING_INSTALLER_EXE);
    struct Case {
        const char* name;
        const char* marker;
        std::string installer;  // nothing: none at all
    };
    const Case cases[] = {
        {"no installer", "force_currentuser", ""},
        {"a text file", "force_allusers", "not a program\r\n"},
        {"a program cut short", "force_currentuser", program.substr(0, 1024)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* marker : {"force_allusers", "force_currentuser", "installer.exe"}) {
            DeleteFileA(folder.Path(marker).c_str());
        }
        folder.Write(c.marker, "");
        if (!c.installer.empty()) folder.Write("installer.exe", c.installer);

        EXPECT_EQ(runUnwatched(quotedWrapper()), 1u);
    }
}

TEST(LiftwrapImage, IsAGuiProgramWithItsManifest)
{
    HMODULE image = LoadLibraryExA(LIFTWRAP_EXE, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(image, nullptr);
    HRSRC found = FindResourceA(image, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    ASSERT_NE(found, nullptr);
    const char* data = static_cast<const char*>(LockResource(LoadResource(image, found)));
    const std::string manifest(data, SizeofResource(image, found));
    FreeLibrary(image);
    for (const char* wanted : {R"(level="asInvoker")", R"(uiAccess="false")",
                               R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")", ">True/PM<"}) {
        EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted;
    }

    const std::string file = WinTempFolder::ReadFile(LIFTWRAP_EXE);
    ASSERT_GT(file.size(), sizeof(IMAGE_DOS_HEADER));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(file.data());
    ASSERT_LT(static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64), file.size());
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(file.data() + dos->e_lfanew);
    EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

}  // namespace
