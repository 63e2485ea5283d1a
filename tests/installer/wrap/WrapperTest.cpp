/*
 * Runs runWrapper against a fake that records each dialog and each process start, and checks which
 * of them a given situation leads to. Marker files beside the wrapper settle the user scope;
 * without one the dialog asks, and the answer becomes the verb and the parameter of a shell start.
 * Each test sets up markers and the fake's answers first, then makes the call, then reads the
 * records. The fake is put in place through a ScopedWrapSystem, so the fake has to exist before
 * that object and outlive it.
 */
#include "wrap/Wrapper.h"

#include "fakes/installer/wrap/FakeWrapSystem.h"
#include "flashlib/windows/WinTempFolder.h"

#include <gtest/gtest.h>

namespace {

// Each char becomes one wchar_t with no decoding, so the result is right for ASCII text only. The
// path of the temporary folder goes through here as well.
std::wstring wide(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

// A wrapper in a fresh folder, with marker files as a test puts them there.
class WrapperFlow : public testing::Test {
protected:
    std::wstring own() const { return wide(folder.Path("liftwrap.exe")); }
    std::wstring beside(const char* name) const { return wide(folder.Path(name)); }
    void mark(const char* name) const { folder.Write(name, ""); }

    // Members are built in this order and destroyed in reverse: scoped refers to calls, so it has
    // to stay below it.
    WinTempFolder folder;
    FakeWrapSystem calls;
    ScopedWrapSystem scoped{calls};
};

TEST(Wrapper, MarkersAndTheUsersChoiceDecideTheStart)
{
    struct Case {
        const char* name;
        bool allUsersMarker;
        bool currentUserMarker;
        HRESULT dialogResult;
        int button;
        bool dialogShown;
        const wchar_t* verb;  // nothing started when null
        const wchar_t* parameters;
    };
    // The all-users marker wins when both are present, and a marker leaves the dialog out. The
    // last row presses a valid button but fails the dialog itself, so the button must not be used
    // when the result is a failure.
    const Case cases[] = {
        {"both markers", true, true, S_OK, 0, false, L"runas", L"-install.allusers"},
        {"all-users marker", true, false, S_OK, 0, false, L"runas", L"-install.allusers"},
        {"current-user marker", false, true, S_OK, 0, false, L"open", L"-install.singleuser"},
        {"user chooses all users", false, false, S_OK, kAllUsersButton, true, L"runas", L"-install.allusers"},
        {"user chooses current user", false, false, S_OK, kCurrentUserButton, true, L"open",
         L"-install.singleuser"},
        {"user cancels", false, false, S_OK, kCancelButton, true, nullptr, nullptr},
        {"dialog fails", false, false, E_FAIL, kAllUsersButton, true, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WinTempFolder caseFolder;
        FakeWrapSystem caseCalls;
        caseCalls.dialogResult = c.dialogResult;
        caseCalls.chosenButton = c.button;
        ScopedWrapSystem caseScope(caseCalls);
        if (c.allUsersMarker) caseFolder.Write("force_allusers", "");
        // The other marker is empty and this one is not: a marker counts by being there, not by
        // what it holds.
        if (c.currentUserMarker) caseFolder.Write("force_currentuser", "any content");

        EXPECT_EQ(runWrapper({L"liftwrap"}, wide(caseFolder.Path("liftwrap.exe"))), c.verb != nullptr);

        EXPECT_EQ(caseCalls.dialogs.size(), c.dialogShown ? 1u : 0u);
        // A null verb cannot be compared with a recorded string, so these rows end here, after
        // showing that nothing was started.
        if (c.verb == nullptr) {
            EXPECT_TRUE(caseCalls.starts.empty());
            continue;
        }
        ASSERT_EQ(caseCalls.starts.size(), 1u);
        EXPECT_EQ(caseCalls.starts[0].verb, c.verb);
        EXPECT_EQ(caseCalls.starts[0].parameters, c.parameters);
        EXPECT_EQ(caseCalls.starts[0].file, wide(caseFolder.Path("installer.exe")));
    }
}

TEST_F(WrapperFlow, StartsTheInstallerThroughTheShellAndWaitsForItsProcess)
{
    mark("force_currentuser");
    // A single extra argument replaces the default installer path. Compare the next test, where
    // two of them are ignored.
    EXPECT_TRUE(runWrapper({L"liftwrap", L"D:\\setup\\other.exe"}, own()));

    ASSERT_EQ(calls.starts.size(), 1u);
    const RecordedStart& start = calls.starts[0];
    // The shell shows no message of its own when the start fails.
    EXPECT_EQ(start.mask, static_cast<ULONG>(SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI));
    EXPECT_EQ(start.window, nullptr);
    EXPECT_EQ(start.file, L"D:\\setup\\other.exe");
    EXPECT_FALSE(start.hasDirectory);
    EXPECT_EQ(start.show, SW_SHOW);
    // The wait consumed the signal of the auto-reset event, and the handle
    // the wrapper got is closed.
    EXPECT_EQ(WaitForSingleObject(calls.installerEnded(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    DWORD flags = 0;
    // GetHandleInformation fails for a handle that is no longer open, which is how the close
    // becomes visible here.
    EXPECT_FALSE(GetHandleInformation(calls.handedOut(), &flags));
}

TEST_F(WrapperFlow, TwoExtraArgumentsStartTheInstallerBesideTheWrapper)
{
    mark("force_allusers");
    EXPECT_TRUE(runWrapper({L"liftwrap", L"D:\\a.exe", L"D:\\b.exe"}, own()));
    ASSERT_EQ(calls.starts.size(), 1u);
    EXPECT_EQ(calls.starts[0].file, beside("installer.exe"));
}

TEST_F(WrapperFlow, AFailedOrProcesslessStartEndsTheWrapper)
{
    mark("force_allusers");
    calls.startResult = FALSE;  // e.g. the elevation prompt was refused
    EXPECT_FALSE(runWrapper({L"liftwrap"}, own()));
    EXPECT_EQ(calls.starts.size(), 1u);
    // The event is still signalled, so nothing waited on it after the failed start. This check
    // takes the signal itself, because the event is auto-reset.
    EXPECT_EQ(WaitForSingleObject(calls.installerEnded(), 0), static_cast<DWORD>(WAIT_OBJECT_0));

    calls.startResult = TRUE;
    calls.handsOutProcess = false;
    // A successful start may hand out no process. There is nothing to wait for then, and the run
    // still counts as a success. The fake keeps its records from the first run, hence two starts
    // below.
    EXPECT_TRUE(runWrapper({L"liftwrap"}, own()));
    EXPECT_EQ(calls.starts.size(), 2u);
}

TEST_F(WrapperFlow, ShowsTheChoiceDialog)
{
    // Cancelling ends the run right after the dialog, which is the only thing examined here.
    calls.chosenButton = kCancelButton;
    EXPECT_FALSE(runWrapper({L"liftwrap"}, own()));

    ASSERT_EQ(calls.dialogs.size(), 1u);
    const RecordedDialog& dialog = calls.dialogs[0];
    EXPECT_EQ(dialog.parent, nullptr);
    EXPECT_EQ(dialog.flags, TDF_USE_COMMAND_LINKS);
    EXPECT_EQ(dialog.commonButtons, 0);
    EXPECT_EQ(dialog.title, L"Tessaro Installer");
    EXPECT_EQ(dialog.mainIcon, TD_SHIELD_ICON);
    EXPECT_EQ(dialog.instruction, L"Select which users to install for");
    EXPECT_FALSE(dialog.hasContent);
    EXPECT_EQ(dialog.defaultButton, 0);
    ASSERT_EQ(dialog.buttons.size(), 3u);
    EXPECT_EQ(dialog.buttons[0],
              std::make_pair(kAllUsersButton, std::wstring(L"All Users\nInstall for all users on this computer\n"
                                                           L"Requires Administrator permissions")));
    wchar_t user[257];
    // Buffer size on the way in, used length on the way out. The string below is built up to the
    // terminator, so the changed value is not needed.
    DWORD units = 257;
    ASSERT_TRUE(GetUserNameW(user, &units));
    EXPECT_EQ(dialog.buttons[1], std::make_pair(kCurrentUserButton, currentUserButtonText(std::wstring(user))));
    EXPECT_EQ(dialog.buttons[2], std::make_pair(kCancelButton, std::wstring(L"Cancel installation")));
}

TEST_F(WrapperFlow, PathsThatDoNotFitStartNothing)
{
    // A folder whose installer path fits but whose current-user marker path
    // does not: the marker's absence cannot be told, so no dialog either.
    const std::wstring own = L"C:\\" + std::wstring(240, L'd') + L"\\liftwrap.exe";
    // With 240 letters in the folder name, the path ending in installer.exe has 257 characters and
    // the one ending in force_currentuser has 261; the limit lies between them.
    ASSERT_TRUE(installerPath({}, own));
    EXPECT_FALSE(runWrapper({L"liftwrap"}, own));
    // The local variable hides the fixture's own(), hence this->. That folder has a short path and
    // no marker, so only the 303-character argument can stop the run before the dialog.
    EXPECT_FALSE(runWrapper({L"liftwrap", L"C:\\" + std::wstring(300, L'n')}, this->own()));
    EXPECT_TRUE(calls.starts.empty());
    EXPECT_TRUE(calls.dialogs.empty());
}

}  // namespace
