// The Linux body of the platform object.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <string>
#include <vector>

#include "core/CoreConstants.h"
#include "core/IPal.h"
#include "core/MessageBoxArguments.h"

// Passed to posix_spawnp so that child programs inherit this process's environment, including the
// variables that a display program needs.
extern char** environ;

namespace TessaroElectronics::TessaroTrustZoneDebug {

namespace {

// Switches every locale category to en_US.UTF-8 and back again; when that
// locale is missing the locale in force stays.
class Utf8LocaleScope {
public:
    // The locale belongs to the whole process, so other threads also see the switch while a scope
    // is alive.
    Utf8LocaleScope()
    {
        // Copied into a string at once, because the next setlocale call may overwrite the text
        // behind the pointer.
        if (const char* current = std::setlocale(LC_ALL, nullptr)) saved_ = current;
        std::setlocale(LC_ALL, "en_US.UTF-8");
    }
    ~Utf8LocaleScope()
    {
        if (!saved_.empty()) std::setlocale(LC_ALL, saved_.c_str());
    }
    // A copy would restore the locale a second time, at a moment of its own.
    Utf8LocaleScope(const Utf8LocaleScope&) = delete;
    Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;

private:
    std::string saved_;
};

// Starts the program found on PATH with exactly these arguments (no
// command interpreter) and returns its exit status, or -1 when it could not
// be started or did not exit normally.
int runProgram(const std::vector<std::string>& arguments, bool discardOutput)
{
    // The pointers borrow from arguments, which must stay unchanged until the spawn returns. At
    // least one argument is needed, since argv[0] names the program.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    // The argument array must end in a null pointer.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child only; this process keeps its own output streams.
    if (discardOutput) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t child = 0;
    // The error comes back as the return value, not through errno.
    const int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    // Released before the result is examined, so both outcomes free it.
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;

    int status = 0;
    // A signal can interrupt the wait. Giving up then would lose the exit status and leave the
    // finished child unreaped.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // An exit with status 3 returns 3, while a child ended by a signal returns -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Holds no data of its own, which lets IPal::get share a single object among all callers.
class LinImp : public IPal {
public:
    void* GetFunctionAddress(void* library, const char* name) override
    {
        // Clears any older error. A symbol's address may itself be null, so the lookup is judged
        // by dlerror afterwards, not by the address.
        dlerror();
        void* address = dlsym(library, name);
        return dlerror() != nullptr ? nullptr : address;
    }

    void* LoadLib(const char* path) override
    {
        // RTLD_NOW makes unresolved functions fail here instead of at their first call, and
        // RTLD_LOCAL keeps the library's symbols out of the lookups of libraries loaded later.
        void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            // Read once and kept, because a call to dlerror also clears the message.
            const char* reason = dlerror();
            std::fprintf(stderr, "ERROR : Could not load \"%s\": \"%s\"\n", path, reason ? reason : "");
        }
        return library;
    }

    bool FreeLib(void* library) override { return library != nullptr && dlclose(library) == 0; }

    std::uint64_t GetUptimeMs() override
    {
        timespec now{};
        // The monotonic clock is not moved by changes to the system time, so differences between
        // two readings stay meaningful. A result of 0 signals failure.
        if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
            std::fprintf(stderr, "ERROR : clock_gettime failed\n");
            return 0;
        }
        // 2 s and 345678901 ns become 2345678901 ns, which is cut down to 2345 ms.
        return (static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec)) /
               1000000u;
    }

    void SleepMs(std::uint32_t ms) override
    {
        // The split keeps the nanoseconds below one second, as nanosleep requires: 1500 ms becomes
        // 1 s and 500000000 ns.
        timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        // An interrupted sleep writes the remaining time back into left, so the retry does not
        // start over.
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }

    std::string WStringToString(const std::wstring& text) override
    {
        Utf8LocaleScope scope;
        // This first pass only measures. It reports -1 for a character the locale cannot express,
        // and the whole result is then empty. Conversion stops at the first zero character.
        const std::size_t length = std::wcstombs(nullptr, text.c_str(), 0);
        if (length == static_cast<std::size_t>(-1)) return {};
        // One byte more than the text for the terminator, which the final resize removes again.
        std::string converted(length + 1, '\0');
        std::wcstombs(converted.data(), text.c_str(), converted.size());
        converted.resize(length);
        return converted;
    }

    int IMessageBox(std::uint32_t, const wchar_t* text, const wchar_t* caption, std::uint32_t type) override
    {
        const std::string message = WStringToString(text ? text : L"");
        const std::string title = WStringToString(caption ? caption : L"");
        // Any normal exit counts as present; only a failed start or an abnormal end gives -1 and
        // selects xmessage.
        const bool haveZenity = runProgram({"zenity", "--version"}, true) >= 0;
        const MessageBoxProgram program = haveZenity ? MessageBoxProgram::ZENITY : MessageBoxProgram::XMESSAGE;
        const int status = runProgram(messageBoxArguments(program, message, title, type), haveZenity);
        // Only exit status 0 gives 1. Other statuses, and a program that could not run, give 2.
        return status == 0 ? 1 : 2;
    }

    int PrintWideString(wchar_t* buffer, std::uint64_t capacity, const wchar_t* format, va_list args) override
    {
        if (buffer == nullptr || format == nullptr || capacity == 0) return -1;
        Utf8LocaleScope scope;
        // Returns a negative value when the text and its terminator do not fit in capacity, which
        // counts wide characters, not bytes.
        return std::vswprintf(buffer, static_cast<std::size_t>(capacity), format, args);
    }

    std::string CurrentExecutableDirectory() override
    {
        char resolved[PATH_MAX];
        // Resolves the link to the real executable, so a program started through a symbolic link
        // gets the directory of its target.
        if (realpath("/proc/self/exe", resolved) == nullptr) return {};
        std::string path = resolved;
        const std::size_t slash = path.rfind('/');
        // The slash is kept: "/opt/app/tool" gives "/opt/app/".
        return slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
    }

    std::string ProcessAndGetNativeLibraryPath(const std::string& path) override
    {
        std::string result = path;
        const std::size_t slash = result.rfind('/');
        const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
        // Only a dot of the file name starts an extension; a dot in a
        // directory name must not cut the path.
        const std::size_t dot = result.rfind('.');
        const bool endsInSo = result.size() >= 3 && result.compare(result.size() - 3, 3, ".so") == 0;
        // "/opt/v1.2/probe.dll" gets ".so" in place of ".dll", while "/opt/v1.2/probe" has no dot
        // in its file name and gains no extension. The cut never falls before nameStart, so that
        // index stays valid for the prefix.
        if (!endsInSo && dot != std::string::npos && dot >= nameStart) result.replace(dot, std::string::npos, ".so");
        // The prefix goes in front of the file name, not the path, and is not added twice.
        if (result.compare(nameStart, LIB_PREFIX.size(), LIB_PREFIX) != 0) result.insert(nameStart, LIB_PREFIX);
        return result;
    }
};

// Borrowed, never deleted here.
IPal* s_replacement = nullptr;

}  // namespace

IPal* IPal::get()
{
    // Built on the first call, so code running during static initialisation can already use it.
    static LinImp platform;
    return s_replacement != nullptr ? s_replacement : &platform;
}

// Passing null brings the built-in platform back. The caller keeps ownership and must leave the
// replacement alive while it is set; pointers obtained earlier from get are not redirected.
void IPal::set(IPal* replacement)
{
    s_replacement = replacement;
}

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
