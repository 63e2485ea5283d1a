// A process of another local user, for the tests of what such a user can do
// to the files that brsa uses. Only a privileged test run that keeps the
// system's user ids can start one.
#pragma once

#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class AnotherUserProcess {
public:
    // nobody's id.
    static constexpr uid_t ID = 65534;

    // Runs work as that user in a child process, with no umask; the child
    // exits with what work returns.
    explicit AnotherUserProcess(const std::function<int()>& work)
    {
        pid = ::fork();
        if (pid != 0) return;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(ID, ID, ID) != 0 || ::setresuid(ID, ID, ID) != 0)
            ::_exit(NOT_THAT_USER);
        ::umask(0);
        ::_exit(work());
    }
    ~AnotherUserProcess() { stop(); }
    AnotherUserProcess(const AnotherUserProcess&) = delete;
    AnotherUserProcess& operator=(const AnotherUserProcess&) = delete;

    // How the child ended: its exit status, or -1 after a signal.
    int wait()
    {
        int status = 0;
        if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Ends the child, for one that works until it is stopped.
    void stop()
    {
        if (pid > 0) ::kill(pid, SIGKILL);
        wait();
    }

    static bool possible() { return AnotherUserProcess([] { return 0; }).wait() == 0; }

private:
    static constexpr int NOT_THAT_USER = 125;
    pid_t pid = -1;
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
