// A child process of this user or of another local user, for the tests of
// what such a user can do to the files that brsa uses. Only a privileged
// test run that keeps the system's user ids can start one of another user.
#pragma once

#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Work done in a child process, which exits with what the work returns.
class ChildProcess {
public:
    // nobody's id.
    static constexpr uid_t ANOTHER_ID = 65534;

    // Another user's work runs with no umask.
    explicit ChildProcess(const std::function<int()>& work, bool asAnotherUser = false)
    {
        pid = ::fork();
        if (pid != 0) return;
        if (asAnotherUser) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(ANOTHER_ID, ANOTHER_ID, ANOTHER_ID) != 0 ||
                ::setresuid(ANOTHER_ID, ANOTHER_ID, ANOTHER_ID) != 0)
                ::_exit(NOT_THAT_USER);
            ::umask(0);
        }
        ::_exit(work());
    }
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // How the child ended: its exit status, or -1 after a signal.
    int wait()
    {
        int status = 0;
        if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Whether the child has ended, leaving it to be waited for.
    bool ended() const
    {
        siginfo_t state{};
        return pid <= 0 || ::waitid(P_PID, static_cast<id_t>(pid), &state, WEXITED | WNOHANG | WNOWAIT) != 0 ||
               state.si_pid != 0;
    }

    // Ends the child, for one that works until it is stopped.
    void stop()
    {
        if (pid > 0) ::kill(pid, SIGKILL);
        wait();
    }

private:
    static constexpr int NOT_THAT_USER = 125;
    pid_t pid = -1;
};

class AnotherUserProcess : public ChildProcess {
public:
    static constexpr uid_t ID = ANOTHER_ID;

    explicit AnotherUserProcess(const std::function<int()>& work) : ChildProcess(work, true) {}

    static bool possible() { return AnotherUserProcess([] { return 0; }).wait() == 0; }
};

// Writes a new file with the bytes and exactly the mode; 0 when it was written.
inline int writeNewFile(const std::string& path, const std::string& bytes, mode_t mode)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return 1;
    const bool written = ::fchmod(fd, mode) == 0 &&
                         ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && written ? 0 : 1;
}
