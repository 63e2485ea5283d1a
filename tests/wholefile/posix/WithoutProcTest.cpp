#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "ScratchFolder.h"
#include "fakes/AccessLists.h"
#include "wholefile/Seam.h"
#include "wholefile/WholeFile.h"

namespace {

using wholefile::Other;

class WithoutProc : public ScratchFolder {
protected:
    // Runs body in a child whose mount namespace has nothing at /proc; the
    // child's first failure comes back as its text, "" when every check
    // held. Skips where no namespace of its own can be had.
    std::string InChildWithoutProc(const std::function<std::string()>& body)
    {
        int pipe[2];
        if (::pipe(pipe) != 0) return "no pipe";
        const pid_t child = fork();
        if (child == 0) {
            close(pipe[0]);
            std::string failure;
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0) {
                failure = "skip";
            } else if (std::filesystem::exists("/proc/self")) {
                failure = "/proc is still there";
            } else {
                failure = body();
            }
            (void)!write(pipe[1], failure.data(), failure.size());
            // No exit handlers: they would look for /proc.
            _exit(0);
        }
        close(pipe[1]);
        std::string text;
        char buffer[256];
        for (ssize_t n; (n = read(pipe[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
        close(pipe[0]);
        int status = 0;
        waitpid(child, &status, 0);
        return text;
    }
};

// Where /proc is not mounted, a save still takes the target's access and
// writes a device or a FIFO where it is, all on the file that was looked at.
TEST_F(WithoutProc, SavesActOnTheFileLookedAt)
{
    const std::string listed = Path("listed");
    Put(listed, "old");
    const bool lists = test::SetAccessList(listed, test::kListWithAUser);
    const std::string listBefore = lists ? test::AccessList(listed) : "";
    const std::string plain = Path("plain");
    Put(plain, "old");
    chmod(plain.c_str(), 0640);
    const std::string fifo = Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    const std::string failure = InChildWithoutProc([&]() -> std::string {
        if (Save(listed, "new") != 0 || Read(listed) != "new") return "the listed file is not replaced";
        if (lists && test::AccessList(listed) != listBefore) return "the list is not kept";
        if (Save(plain, "new") != 0 || Read(plain) != "new") return "the plain file is not replaced";
        struct stat st {};
        if (stat(plain.c_str(), &st) != 0 || (st.st_mode & 07777) != 0640) return "the mode is not kept";
        if (Save(Path("new"), "new") != 0 || Read(Path("new")) != "new") return "a new file is not made";
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        if (Save(fifo, "new", {Other::WrittenIfReady}) != 0) return "the FIFO is not written";
        char got[8] = {};
        const bool read = ::read(reader, got, sizeof got) == 3 && std::string(got) == "new";
        close(reader);
        return read ? "" : "the FIFO does not hold the bytes";
    });
    if (failure == "skip") GTEST_SKIP() << "no mount namespace of its own here";
    EXPECT_EQ(failure, "");
    EXPECT_EQ(Names(), (std::set<std::string>{"fifo", "listed", "new", "plain"}));
}

// A file its owner may write but not read is saved without /proc too: its
// access list is read by its path, which takes no right to the file, and
// only while the path names the file looked at.
TEST_F(WithoutProc, ATargetItsOwnerMayNotReadIsSaved)
{
    constexpr uid_t kOwner = 65534;
    const std::string folder = Path("owned");
    std::filesystem::create_directory(folder);
    const std::string target = folder + "/w";
    Put(target, "old");
    if (chown(folder.c_str(), kOwner, kOwner) != 0 || chown(target.c_str(), kOwner, kOwner) != 0 ||
        chmod(target.c_str(), 0200) != 0) {
        GTEST_SKIP() << "only a privileged process gives a file to another user";
    }
    const std::string failure = InChildWithoutProc([&]() -> std::string {
        if (setgroups(0, nullptr) != 0 || setgid(kOwner) != 0 || setuid(kOwner) != 0) return "skip";
        if (const int error = Save(target, "new"); error != 0) return "the save gives " + std::to_string(error);
        return "";
    });
    if (failure == "skip") GTEST_SKIP() << "no mount namespace of its own here";
    EXPECT_EQ(failure, "");
    EXPECT_EQ(Read(target), "new");
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0200u);
    EXPECT_EQ(st.st_uid, kOwner);
    EXPECT_EQ(Names("owned"), std::set<std::string>{"w"});
}

// Without /proc the name of a device or a FIFO is opened again to write it
// in place; when another file has taken the name since the look, nothing
// is written to it.
TEST_F(WithoutProc, ANameTakenByAnotherFileAfterTheLookIsNotWritten)
{
    const std::string fifo = Path("fifo");
    const std::string other = Path("other");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(other.c_str(), 0600), 0);
    struct Swap {
        std::string from, to;
    } swap{other, fifo};
    const std::string failure = InChildWithoutProc([&]() -> std::string {
        const int reader = open(other.c_str(), O_RDONLY | O_NONBLOCK);
        wholefile::SetStepCall(
            [](wholefile::Step step, void* context) {
                const auto* s = static_cast<const Swap*>(context);
                if (step == wholefile::Step::Looked) std::rename(s->from.c_str(), s->to.c_str());
            },
            &swap);
        wholefile::File out;
        const int opened = out.Open(fifo, {Other::WrittenIfReady});
        wholefile::SetStepCall(nullptr, nullptr);
        if (opened == 0) out.Write("new", 3);
        out.Discard();
        char got[8] = {};
        const ssize_t n = read(reader, got, sizeof got);
        close(reader);
        if (opened != ESTALE) return "opened gives " + std::to_string(opened);
        return n > 0 ? "the other FIFO got bytes" : "";
    });
    if (failure == "skip") GTEST_SKIP() << "no mount namespace of its own here";
    EXPECT_EQ(failure, "");
}

}  // namespace
