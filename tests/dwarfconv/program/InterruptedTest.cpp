#include "program/Interrupted.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dwarfconv/support/ElfBuilder.h"
#include "program/ConverterMain.h"
#include "wholefile/Seam.h"

namespace dwc {
namespace {

namespace fs = std::filesystem;

std::set<std::string> names(const fs::path& folder)
{
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.insert(entry.path().filename().string());
    return found;
}

std::string text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The converter run in a child process with the arguments, held where the
// test wants it until a signal ends it: the child tells a pipe that it got
// there. Without a DSP split the run is held once its output's temporary is
// complete; with one, the objcopy of the folder path, which the search path
// then names first, holds it, told the pipe's descriptor in DWC_TELL.
class HeldRun {
public:
    HeldRun(std::vector<std::string> arguments, const std::string& path = {})
    {
        int ready[2];
        if (pipe(ready) != 0) return;
        child_ = fork();
        if (child_ == 0) {
            close(ready[0]);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            static int tell;
            tell = ready[1];
            if (!path.empty()) {
                const char* rest = getenv("PATH");
                setenv("PATH", (path + ":" + (rest ? rest : "/usr/bin:/bin")).c_str(), 1);
                setenv("DWC_TELL", std::to_string(tell).c_str(), 1);
            } else {
                wholefile::SetStepCall(
                    [](wholefile::Step step, void*) {
                        if (step != wholefile::Step::Replacing) return;
                        (void)!write(tell, "r", 1);
                        for (;;) pause();
                    },
                    nullptr);
            }
            arguments.insert(arguments.begin(), "tessaro_cc_converter");
            std::vector<char*> argv;
            for (std::string& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            _exit(runConverter(int(argv.size() - 1), argv.data()) == 0 ? 0 : 1);
        }
        close(ready[1]);
        pollfd wait{ready[0], POLLIN, 0};
        char reached = 0;
        held_ = child_ > 0 && poll(&wait, 1, 10000) == 1 && read(ready[0], &reached, 1) == 1;
        close(ready[0]);
    }
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;
    ~HeldRun()
    {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
    }

    // Whether the run reached its output's replacement and waits there.
    bool Held() const { return held_; }
    // Sends the signal; the child's status once it ended, within five
    // seconds, else -1.
    int End(int signal)
    {
        kill(child_, signal);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (waitpid(child_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        child_ = -1;
        return status;
    }

private:
    pid_t child_ = -1;
    bool held_ = false;
};

// A run that SIGINT, SIGTERM or SIGHUP ends while its output is written
// removes the output's temporary, whole as it is, and then ends by that
// signal; the older output stays as it was.
TEST(Interrupted, ASignalThatEndsTheRunRemovesTheOutputsTemporary)
{
    const fs::path folder = fs::temp_directory_path() / ("dwc_interrupted_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    test::ElfBuilder elf;
    elf.machine = 42;
    const std::vector<uint8_t> image = elf.build();
    std::ofstream(folder / "in.elf", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        std::ofstream(folder / "out.elf", std::ios::binary) << "old";
        HeldRun run({(folder / "in.elf").string(), (folder / "out.elf").string()});
        ASSERT_TRUE(run.Held());
        ASSERT_EQ(names(folder).size(), 3u) << "the temporary is there while the output is written";
        const int status = run.End(signal);
        ASSERT_NE(status, -1) << "the run did not end within seconds";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(names(folder), (std::set<std::string>{"in.elf", "out.elf"}));
        EXPECT_EQ(text(folder / "out.elf"), "old");
    }
    fs::remove_all(folder);
}

// A run that a signal ends while the DSP split's objcopy reads the
// temporary image removes the image and ends by that signal; the output,
// already written, stays. The objcopy on the search path writes its process
// number beside itself, tells the test it runs and waits.
TEST(Interrupted, ASignalThatEndsTheRunWhileObjcopyRunsRemovesTheTemporaryImage)
{
    const fs::path folder = fs::temp_directory_path() / ("dwc_interrupted_dsp_" + std::to_string(getpid()));
    const fs::path out = folder / "out", bin = folder / "bin";
    fs::remove_all(folder);
    fs::create_directories(out);
    fs::create_directories(bin);
    const fs::path objcopy = bin / "arm-none-eabi-objcopy", standIn = bin / "objcopy.pid";
    std::ofstream(objcopy) << "#!/bin/sh\necho $$ >\"" << standIn.string()
                           << "\"\nprintf r >&\"$DWC_TELL\"\nexec sleep 30\n";
    fs::permissions(objcopy, fs::perms::owner_all);
    test::ElfBuilder elf;  // an Arm image
    test::TestSection code;
    code.name = "DSP_CODE1";
    code.flags = 6;
    code.addr = 0x1000;
    code.data = {1, 2, 3, 4};
    elf.add(code);
    const std::vector<uint8_t> image = elf.build();
    std::ofstream(folder / "in.elf", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove(standIn);
        HeldRun run({(folder / "in.elf").string(), (out / "dsp.elf").string(), "-dsp_section=DSP_CODE1"},
                    bin.string());
        ASSERT_TRUE(run.Held());
        const pid_t waiting = std::stoi(text(standIn));
        EXPECT_EQ(names(out), (std::set<std::string>{"dsp.elf", "TealDSP.x"})) << "objcopy reads the temporary image";
        const int status = run.End(signal);
        kill(waiting, SIGKILL);
        ASSERT_NE(status, -1) << "the run did not end within seconds";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(names(out), (std::set<std::string>{"dsp.elf"}));
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace dwc
