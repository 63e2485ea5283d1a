/*
 * Checks the decisions liftwrap makes before it starts an installer, as plain functions with no
 * files or windows involved. installerPath and besideWrapper find the paths, modeFromMarkers and
 * modeFromDialog choose the install mode, and installStartFor turns a mode into a verb and
 * parameters. An empty optional means there is no usable path or no choice. The path tests sit on
 * both sides of the limit of 259 units plus a terminator.
 */
#include "wrap/InstallScope.h"

#include <gtest/gtest.h>

namespace {

const std::wstring kWrapper = L"C:\\Tools\\liftwrap.exe";

// A wrapper path whose folder is the given count of units long.
std::wstring wrapperInFolderOf(size_t folderUnits)
{
    // The drive prefix "C:\" takes three units, so folderUnits must be at least 3 or the unsigned
    // subtraction wraps round. "\liftwrap.exe" adds 13 more, so a folder of 245 units gives a path
    // of 258.
    return L"C:\\" + std::wstring(folderUnits - 3, L'd') + L"\\liftwrap.exe";
}

// An expected value of std::nullopt means that no installer path may be returned, not even a
// shortened one.
struct PathCase {
    const char* name;
    std::vector<std::wstring> arguments;
    std::wstring ownPath;
    std::optional<std::wstring> expected;
};

// Only a command line of exactly two entries, the program and one argument, names the installer.
// With any other count the name comes from the wrapper's own folder. An empty argument still
// counts as one, so it gives no path instead of falling back to that folder.
TEST(InstallerPath, FromTheOnlyArgumentOrBesideTheWrapper)
{
    // The folder of 245 units plus "\installer.exe" is the longest path that
    // still leaves room for the terminator.
    const std::wstring longestFolder = L"C:\\" + std::wstring(242, L'd');
    // 3 + 252 + 4 units make 259, the longest argument accepted; the case with one more "x"
    // reaches 260 and is refused.
    const std::wstring longestNamed = L"C:\\" + std::wstring(252, L'n') + L".exe";
    const PathCase cases[] = {
        {"no arguments at all", {}, kWrapper, L"C:\\Tools\\installer.exe"},
        {"only the program", {L"liftwrap"}, kWrapper, L"C:\\Tools\\installer.exe"},
        {"one argument names the installer", {L"liftwrap", L"D:\\other\\setup.exe"}, kWrapper,
         L"D:\\other\\setup.exe"},
        {"two arguments are ignored", {L"liftwrap", L"D:\\a.exe", L"D:\\b.exe"}, kWrapper,
         L"C:\\Tools\\installer.exe"},
        {"three arguments are ignored", {L"liftwrap", L"a", L"b", L"c"}, kWrapper, L"C:\\Tools\\installer.exe"},
        {"argument 0 does not choose the folder", {L"E:\\decoy\\liftwrap.exe"}, kWrapper,
         L"C:\\Tools\\installer.exe"},
        {"wrapper in a drive's root", {}, L"C:\\liftwrap.exe", L"C:\\installer.exe"},
        {"wrapper on a share", {}, L"\\\\host\\share\\liftwrap.exe", L"\\\\host\\share\\installer.exe"},
        {"own path without a folder", {}, L"liftwrap.exe", std::nullopt},
        {"no own path", {}, L"", std::nullopt},
        {"empty argument", {L"liftwrap", L""}, kWrapper, std::nullopt},
        {"longest folder that fits", {}, wrapperInFolderOf(245), longestFolder + L"\\installer.exe"},
        {"folder one unit too long", {}, wrapperInFolderOf(246), std::nullopt},
        {"own path of 260 units", {}, wrapperInFolderOf(260 - 13), std::nullopt},
        {"own path far too long", {}, wrapperInFolderOf(4000), std::nullopt},
        {"longest argument that fits", {L"liftwrap", longestNamed}, kWrapper, longestNamed},
        {"argument one unit too long", {L"liftwrap", longestNamed + L"x"}, kWrapper, std::nullopt},
    };
    // Guards the arithmetic above, since the cases at the limit would prove nothing if this length
    // were off.
    ASSERT_EQ(longestNamed.size(), 259u);
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(installerPath(c.arguments, c.ownPath), c.expected);
    }
}

TEST(InstallerPath, MarkerNamesNeedTheirOwnRoom)
{
    // The marker names are longer than "installer.exe": a folder that holds
    // the installer's path can be too long for a marker's.
    struct Case {
        size_t folderUnits;
        const wchar_t* name;
        bool fits;
    };
    // The separator and name take 14 units for installer.exe, 15 for force_allusers and 18 for
    // force_currentuser. With 259 units to fill, the longest folders are 245, 244 and 241. A
    // folder of 245 therefore holds the installer's path, but force_allusers beside it would need
    // 260.
    const Case cases[] = {
        {245, L"installer.exe", true},     {245, L"force_allusers", false},
        {244, L"force_allusers", true},    {242, L"force_currentuser", false},
        {241, L"force_currentuser", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.folderUnits << " " << c.name);
        const std::optional<std::wstring> path = besideWrapper(wrapperInFolderOf(c.folderUnits), c.name);
        // Has to stop the test on a mismatch, because the path is dereferenced below and may be
        // empty.
        ASSERT_EQ(path.has_value(), c.fits);
        if (c.fits) {
            EXPECT_EQ(*path, L"C:\\" + std::wstring(c.folderUnits - 3, L'd') + L"\\" + c.name);
        }
    }
}

// No marker gives no mode, which leaves the choice open. With both markers present the result is
// AllUsers.
TEST(InstallMode, MarkersForceAModeAndAllUsersWins)
{
    struct Case {
        bool allUsers;
        bool currentUser;
        std::optional<InstallMode> expected;
    };
    const Case cases[] = {
        {false, false, std::nullopt},
        {true, false, InstallMode::AllUsers},
        {false, true, InstallMode::CurrentUser},
        {true, true, InstallMode::AllUsers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "all users " << c.allUsers << ", current user " << c.currentUser);
        EXPECT_EQ(modeFromMarkers(c.allUsers, c.currentUser), c.expected);
    }
}

// A failed result gives no mode even when it comes with a valid install button, so the result has
// to be checked before the button.
TEST(InstallMode, OnlyTheTwoInstallChoicesOfASucceededDialogStartAnything)
{
    struct Case {
        HRESULT result;
        int button;
        std::optional<InstallMode> expected;
    };
    const Case cases[] = {
        {S_OK, kAllUsersButton, InstallMode::AllUsers},
        {S_OK, kCurrentUserButton, InstallMode::CurrentUser},
        {S_OK, kCancelButton, std::nullopt},
        {S_OK, IDCANCEL, std::nullopt},
        {S_OK, 0, std::nullopt},
        {E_OUTOFMEMORY, kAllUsersButton, std::nullopt},
        {E_INVALIDARG, kCurrentUserButton, std::nullopt},
    };
    for (const Case& c : cases) {
        // std::hex stays in force on the stream, so std::dec is needed for the button to be
        // printed in decimal.
        SCOPED_TRACE(testing::Message() << std::hex << c.result << " button " << std::dec << c.button);
        EXPECT_EQ(modeFromDialog(c.result, c.button), c.expected);
    }
}

// The "runas" verb asks the shell to start the program elevated, and "open" starts it normally.
// EXPECT_STREQ is needed because these are C strings, and EXPECT_EQ would compare their addresses.
TEST(InstallMode, EachModeHasItsVerbAndParameters)
{
    const InstallStart allUsers = installStartFor(InstallMode::AllUsers);
    EXPECT_STREQ(allUsers.verb, L"runas");
    EXPECT_STREQ(allUsers.parameters, L"-install.allusers");
    const InstallStart currentUser = installStartFor(InstallMode::CurrentUser);
    EXPECT_STREQ(currentUser.verb, L"open");
    EXPECT_STREQ(currentUser.parameters, L"-install.singleuser");
}

TEST(ChoiceDialog, CurrentUserTextNamesTheUserOrFallsBack)
{
    // The name goes into the second of three lines, and the lines around it stay the same whoever
    // the user is.
    EXPECT_EQ(currentUserButtonText(L"mara"),
              L"Current user\nInstall for mara only\nParts may require Administrator permissions");
    EXPECT_EQ(currentUserButtonText(std::nullopt),
              L"Current user\nInstall for \"the current user only\nParts may require Administrator permissions");
}

}  // namespace
