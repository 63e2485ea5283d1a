/*
 * Exercises the platform layer behind IPal on the running system: library loading, the clock, wide
 * text, the program's directory, library names and message boxes. The real object is reached
 * through IPal::get(), and the last test swaps in a fake to show that Utility follows the swap.
 * Dialogs are checked in two halves: the argument lists as plain data, then real runs in which a
 * script found through PATH logs what it received and calls() reads the log back. Locale,
 * environment and the installed platform object belong to the whole process, so a test that
 * changes one sets it back for those that follow.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"
#include "core/IPal.h"
#include "core/MessageBoxArguments.h"
#include "core/Utility.h"

using namespace TessaroElectronics::TessaroTrustZoneDebug;
namespace fs = std::filesystem;

namespace {

// PrintWideString takes a va_list, so this turns a plain argument list into one, and va_end has to
// run before the return.
int printWide(wchar_t* buffer, std::uint64_t capacity, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = IPal::get()->PrintWideString(buffer, capacity, format, args);
    va_end(args);
    return result;
}

// A null locale makes setlocale a query that changes nothing. The result is copied into a string
// because a later setlocale call may overwrite the buffer it points to.
std::string currentLocale()
{
    return std::setlocale(LC_ALL, nullptr);
}

}  // namespace

TEST(Pal, LoadsBindsAndFreesALibrary)
{
    IPal* pal = IPal::get();
    void* library = pal->LoadLib(TINY_LIBRARY_PATH);
    ASSERT_NE(library, nullptr);
    // The cast fixes the signature by hand, so it must match the library's function. The pointer
    // is valid only until FreeLib below.
    auto answer = reinterpret_cast<int (*)()>(Utility::getDllFuncAddress(library, "tinyAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(pal->GetFunctionAddress(library, "noSuchFunction"), nullptr);
    EXPECT_TRUE(pal->FreeLib(library));
}

TEST(Pal, FailedLoadsReportOneLine)
{
    struct Case {
        const char* path;
        const char* reasonStart;
    };
    const Case cases[] = {
        {"/nonexistent/libprobe.so", "/nonexistent/libprobe.so: cannot open shared object file"},
        {"./nonexistent/libprobe.so", "./nonexistent/libprobe.so: cannot open shared object file"},
        {"libnonexistent_probe.so", "libnonexistent_probe.so: cannot open shared object file"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(IPal::get()->LoadLib(c.path), nullptr);
        const std::string line = testing::internal::GetCapturedStderr();
        // Only the start of the reason is compared, up to the system's "cannot open" text; the
        // closing quote and line end are checked separately, so whatever lies between them is left
        // open.
        const std::string start = std::string("ERROR : Could not load \"") + c.path + "\": \"" + c.reasonStart;
        EXPECT_EQ(line.substr(0, start.size()), start);
        EXPECT_EQ(line.substr(line.size() - 2), "\"\n");
    }
}

TEST(Pal, UptimeIsTheMonotonicClockInMilliseconds)
{
    using namespace std::chrono;
    // Both bounds are cut to whole milliseconds just as the uptime is, so equal values are
    // allowed. The comparison holds only if GetUptimeMs counts from the same epoch as
    // steady_clock.
    const std::uint64_t before = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    const std::uint64_t uptime = IPal::get()->GetUptimeMs();
    const std::uint64_t after = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    EXPECT_GE(uptime, before);
    EXPECT_LE(uptime, after);
}

TEST(Pal, WideTextsBecomeUtf8AndTheLocaleIsRestored)
{
    std::setlocale(LC_ALL, "C");
    // One category that differs from the rest makes the LC_ALL query describe a mixed locale, so
    // restoring a single name for all categories would show. If the Japanese locale is not
    // installed, the call changes nothing and the check runs with plain "C".
    std::setlocale(LC_NUMERIC, "ja_JP.UTF-8");
    const std::string before = currentLocale();
    EXPECT_EQ(IPal::get()->WStringToString(L"Caption \u65E5\u672C \"x\""), "Caption \xE6\x97\xA5\xE6\x9C\xAC \"x\"");
    // A lone surrogate has no UTF-8 form; the failed conversion gives an empty text, the same
    // result as for empty input below.
    EXPECT_EQ(IPal::get()->WStringToString(std::wstring(1, static_cast<wchar_t>(0xD800))), "");
    EXPECT_EQ(IPal::get()->WStringToString(L""), "");
    EXPECT_EQ(currentLocale(), before);
    std::setlocale(LC_ALL, "C");
}

TEST(Pal, PrintsWideTextsUnderUtf8)
{
    std::setlocale(LC_ALL, "C");
    wchar_t buffer[16];
    // The count is in wide characters without the terminator: two ideographs, the equals sign and
    // two digits make 5.
    EXPECT_EQ(printWide(buffer, 16, L"%ls=%d", L"\u65E5\u672C", 42), 5);
    EXPECT_EQ(std::wstring(buffer), L"\u65E5\u672C=42");
    // Five digits and a terminator do not fit in 3. The result is negative, not the length needed
    // as with snprintf, so a caller cannot size a buffer from it.
    EXPECT_LT(printWide(buffer, 3, L"%d", 12345), 0);
    EXPECT_LT(printWide(buffer, 0, L"x"), 0);
    EXPECT_EQ(currentLocale(), "C");
}

TEST(Pal, ExecutableDirectoryIsThatOfTheLinkTarget)
{
    TempDir dir;
    // The program is started through a link in another directory, so a path taken from the command
    // line would give the temporary directory instead of the target's.
    fs::create_symlink(EXEDIR_PROGRAM_PATH, dir.file("linked"));
    std::string output;
    // popen hands the line to a shell, hence the quotes around the path. If it fails, output stays
    // empty and the comparison below fails.
    if (FILE* pipe = popen(("'" + dir.file("linked") + "'").c_str(), "r")) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        pclose(pipe);
    }
    EXPECT_EQ(output, fs::canonical(EXEDIR_PROGRAM_PATH).parent_path().string() + "/");
}

TEST(Pal, NativeLibraryNames)
{
    struct Case {
        std::string path;
        std::string native;
    };
    // The file name gains "lib" unless it already has it, and a final ".dll" becomes ".so"; a name
    // without an extension gets none. In "libvendor.1.dll" only the last extension changes.
    const Case cases[] = {
        {"/opt/x/probe.dll", "/opt/x/libprobe.so"},
        {"probe.so", "libprobe.so"},
        {"libjlinkarm.so", "libjlinkarm.so"},
        {"probe", "libprobe"},
        {"libvendor.1.dll", "libvendor.1.so"},
        // A dot of a directory name is no extension.
        {"/opt/tool.d/probe", "/opt/tool.d/libprobe"},
        {"/opt/tool.d/probe.dll", "/opt/tool.d/libprobe.so"},
    };
    for (const Case& c : cases) EXPECT_EQ(IPal::get()->ProcessAndGetNativeLibraryPath(c.path), c.native) << c.path;
}

TEST(Pal, DialogArguments)
{
    using A = std::vector<std::string>;
    struct Case {
        MessageBoxProgram program;
        std::uint32_t type;
        A arguments;
    };
    // The leading dash and the quotes must arrive unchanged inside one element, with no escaping
    // added.
    const std::string text = "-t \"x\"";
    // The caption is used only for type 1; the other types have a fixed title in xmessage and none
    // in zenity. The number after each xmessage button label is the exit status it yields.
    const Case cases[] = {
        {MessageBoxProgram::ZENITY, 32, {"zenity", "--question", "--width=400", "--text=" + text}},
        {MessageBoxProgram::ZENITY, 64, {"zenity", "--info", "--width=400", "--text=" + text}},
        {MessageBoxProgram::ZENITY, 48, {"zenity", "--warning", "--width=400", "--text=" + text}},
        {MessageBoxProgram::ZENITY, 1,
         {"zenity", "--question", "--title=Cap", "--width=400", "--ok-label=OK", "--cancel-label=Cancel",
          "--text=" + text}},
        {MessageBoxProgram::ZENITY, 16, {"zenity", "--error", "--width=400", "--text=" + text}},
        {MessageBoxProgram::XMESSAGE, 32,
         {"xmessage", "-center", "-title", "Question", "-buttons", "No:2,Yes:0", text}},
        {MessageBoxProgram::XMESSAGE, 64, {"xmessage", "-center", "-title", "Information", "-buttons", "Ok:0", text}},
        {MessageBoxProgram::XMESSAGE, 48, {"xmessage", "-center", "-title", "Warning", "-buttons", "Ok:0", text}},
        {MessageBoxProgram::XMESSAGE, 1, {"xmessage", "-center", "-title", "Cap", "-buttons", "OK:0,Cancel:2", text}},
        {MessageBoxProgram::XMESSAGE, 0, {"xmessage", "-center", "-title", "Error", "-buttons", "Ok:0", text}},
    };
    for (const Case& c : cases) EXPECT_EQ(messageBoxArguments(c.program, text, "Cap", c.type), c.arguments) << c.type;
}

// Desktop dialogs replaced by a script that records its arguments.
class PalMessageBox : public testing::Test {
protected:
    void SetUp() override
    {
        // Copied at once, since the setenv calls in provide() may invalidate the pointer getenv
        // returned.
        savedPath_ = std::getenv("PATH");
        setenv("FAKE_DIALOG_LOG", dir_.file("log").c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", savedPath_.c_str(), 1);
        unsetenv("FAKE_DIALOG_LOG");
        unsetenv("FAKE_DIALOG_STATUS");
    }
    // Only these dialog programs can be found.
    void provide(const std::vector<std::string>& programs, int status)
    {
        fs::create_directory(dir_.file("bin"));
        // Each name links to the same script, and the name it was called by is the first entry of
        // its log record. A link that already exists makes this throw, so a test that calls
        // provide() again must remove the directory first.
        for (const std::string& program : programs) fs::create_symlink(FAKE_DIALOG_PATH, dir_.file("bin/" + program));
        setenv("PATH", dir_.file("bin").c_str(), 1);
        setenv("FAKE_DIALOG_STATUS", std::to_string(status).c_str(), 1);
    }
    // One argument list per call.
    std::vector<std::vector<std::string>> calls() const
    {
        // In the log a zero byte ends each argument and a newline where an argument would begin
        // ends the call: "zenity", zero, "--version", zero, newline gives one list of two. A
        // newline further inside an argument is kept as text, so no argument may start with one.
        std::vector<std::vector<std::string>> result;
        std::vector<std::string> current;
        std::string argument;
        for (char c : Utility::readFileIntoString(dir_.file("log"))) {
            if (c == '\0') {
                current.push_back(argument);
                argument.clear();
            } else if (c == '\n' && argument.empty()) {
                result.push_back(current);
                current.clear();
            } else {
                argument += c;
            }
        }
        return result;
    }

    TempDir dir_;
    std::string savedPath_;
};

TEST_F(PalMessageBox, ZenityGetsEveryTextAsOneLiteralArgument)
{
    provide({"zenity", "xmessage"}, 0);
    const std::wstring marker = fs::path(dir_.file("pwned")).wstring();
    const std::wstring text = L"It's $(touch " + marker + L") `touch " + marker + L"`; a & b | c \u65E5";
    // Type 1 is the one that passes the caption on, so both texts are tested. Exit status 0
    // becomes answer 1.
    EXPECT_EQ(IPal::get()->IMessageBox(0, text.c_str(), L"\"; rm -rf x", 1), 1);
    const auto recorded = calls();
    // The first call only asks for the version, to find out whether zenity is there; the second
    // shows the dialog. xmessage is present too but is not run.
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0], (std::vector<std::string>{"zenity", "--version"}));
    EXPECT_EQ(recorded[1], (std::vector<std::string>{"zenity", "--question", "--title=\"; rm -rf x", "--width=400",
                                                     "--ok-label=OK", "--cancel-label=Cancel",
                                                     "--text=" + IPal::get()->WStringToString(text)}));
    EXPECT_FALSE(fs::exists(dir_.file("pwned")));
}

TEST_F(PalMessageBox, AnswersByExitStatus)
{
    struct Case {
        std::vector<std::string> programs;
        int status;
        int answer;
        std::string shownBy;
    };
    const Case cases[] = {
        {{"zenity"}, 1, 2, "zenity"},
        {{"xmessage"}, 0, 1, "xmessage"},
        {{"xmessage"}, 2, 2, "xmessage"},
        {{}, 0, 2, ""},  // no dialog program at all
    };
    for (const Case& c : cases) {
        // All cases share the fixture's directory, so the links and the log of the case before
        // have to go first.
        fs::remove_all(dir_.file("bin"));
        fs::remove(dir_.file("log"));
        provide(c.programs, c.status);
        EXPECT_EQ(IPal::get()->IMessageBox(0, L"Text", L"Caption", 32), c.answer) << c.shownBy << c.status;
        const auto recorded = calls();
        if (c.shownBy.empty()) {
            EXPECT_TRUE(recorded.empty());
        } else {
            // Stops the test here, because back() on an empty list is undefined.
            ASSERT_FALSE(recorded.empty());
            EXPECT_EQ(recorded.back().front(), c.shownBy);
        }
    }
}

namespace {

class FakePal : public IPal {
public:
    // Returns its own address as a value the test can recognise. The std::string makes this a
    // comparison of text, not of pointers.
    void* GetFunctionAddress(void*, const char* name) override { return name == std::string("bound") ? this : nullptr; }
    void* LoadLib(const char*) override { return nullptr; }
    bool FreeLib(void*) override { return false; }
    std::uint64_t GetUptimeMs() override { return 1234; }
    void SleepMs(std::uint32_t) override {}
    std::string WStringToString(const std::wstring&) override { return {}; }
    int IMessageBox(std::uint32_t, const wchar_t*, const wchar_t*, std::uint32_t) override { return 2; }
    int PrintWideString(wchar_t*, std::uint64_t, const wchar_t*, va_list) override { return -1; }
    std::string CurrentExecutableDirectory() override { return {}; }
    std::string ProcessAndGetNativeLibraryPath(const std::string& path) override { return path; }
};

}  // namespace

TEST(Pal, TestsCanPutAFakePlatformInPlace)
{
    FakePal fake;
    IPal* real = IPal::get();
    IPal::set(&fake);
    // Its address merely serves as a library handle; the fake ignores it.
    int library = 0;
    EXPECT_EQ(Utility::getDllFuncAddress(&library, "bound"), &fake);
    EXPECT_EQ(IPal::get()->GetUptimeMs(), 1234u);
    // Null brings the real object back. It must happen before the local fake goes out of scope, or
    // later tests would use a dangling pointer.
    IPal::set(nullptr);
    EXPECT_EQ(IPal::get(), real);
}
