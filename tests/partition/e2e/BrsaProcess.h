// Runs the staged brsa as its own process, the way a user starts it, with
// extra environment variables, and collects its output and exit status.
#pragma once

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

struct BrsaResult {
    int status = -1;  // the exit status, or -1 when brsa did not exit normally
    std::string out;
    std::string err;
};

class BrsaProcess {
public:
    // Starts brsa from folder with the arguments; its output goes to files in outputFolder.
    BrsaProcess(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment, const std::filesystem::path& outputFolder)
        : outPath(outputFolder / "stdout"), errPath(outputFolder / "stderr")
    {
        std::vector<std::string> words{(folder / "brsa").string()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);

        std::map<std::string, std::string> variables;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            const auto equals = text.find('=');
            if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
        for (const auto& [name, value] : environment) variables[name] = value;
        std::vector<std::string> pairs;
        for (const auto& [name, value] : variables) pairs.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (std::string& pair : pairs) envp.push_back(pair.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~BrsaProcess()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    void killHard() { kill(pid, SIGKILL); }

    BrsaResult wait()
    {
        BrsaResult result;
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
        pid = -1;
        result.out = read(outPath);
        result.err = read(errPath);
        return result;
    }

    // As wait, but a run that has not ended within the limit is killed and
    // counts as not having exited.
    BrsaResult wait(std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (pid > 0 && !ended()) {
            if (std::chrono::steady_clock::now() > end) {
                killHard();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return wait();
    }

    // Waits until the file exists while the run goes on, for at most the
    // limit; false when the run ended first or the limit passed.
    bool waitForFileWhileRunning(const std::filesystem::path& path, std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!std::filesystem::exists(path)) {
            if (pid <= 0 || ended() || std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

private:
    // Whether the run has ended, leaving it to be waited for.
    bool ended() const
    {
        siginfo_t state{};
        return waitid(P_PID, static_cast<id_t>(pid), &state, WEXITED | WNOHANG | WNOWAIT) != 0 || state.si_pid != 0;
    }

    static std::string read(const std::filesystem::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::filesystem::path outPath;
    std::filesystem::path errPath;
    pid_t pid = -1;
};

// Waits until the file exists, for at most the limit.
inline bool waitForFile(const std::filesystem::path& path, std::chrono::seconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
