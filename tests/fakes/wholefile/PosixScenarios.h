#pragma once

// What every writer of whole files meets on Linux, for each writer's tests
// (through fakes/WholeFileScenarios.h): a folder link that another user
// re-points in the middle of a save, a folder whose default access list
// must not reach a replaced file, and a target that another process holds
// under a read lease.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/AccessLists.h"
#include "wholefile/Seam.h"

namespace test {

// What a folder holds, name by name: the kind, mode, owner, size and bytes
// of each entry (a device's number, a link's target) and its access list.
inline std::map<std::string, std::string> FolderState(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> state;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string path = entry.path().string();
        struct stat st {};
        lstat(path.c_str(), &st);
        std::ostringstream out;
        out << std::oct << st.st_mode << std::dec << " " << st.st_uid << ":" << st.st_gid << " " << st.st_size;
        if (S_ISCHR(st.st_mode)) {
            out << " device " << major(st.st_rdev) << "," << minor(st.st_rdev);
        } else if (S_ISLNK(st.st_mode)) {
            out << " -> " << std::filesystem::read_symlink(entry.path()).string();
        } else if (S_ISREG(st.st_mode)) {
            out << " " << FileText(path) << " " << AccessList(path);
        }
        state[entry.path().filename().string()] = out.str();
    }
    return state;
}

// base/link leads to base/real, which holds the save's target: a 0600 file.
// base/other holds, under the target's name, a file the save must never
// touch or take anything from: a character device, or a 0666 file with an
// access list (where the file system takes one); beside it a file named as
// the writers once named their first temporary. A
// save to base/link/<name> re-points the link at base/other when it
// reaches the step asked for.
class RepointedFolder {
public:
    enum class Other { Device, ListedFile };

    RepointedFolder(const std::filesystem::path& base, const std::string& name, Other other)
        : base_(base), name_(name)
    {
        std::filesystem::create_directories(base / "real");
        std::filesystem::create_directories(base / "other");
        Put(Real(), "old");
        chmod(Real().c_str(), 0600);
        const std::string theirs = (base / "other" / name).string();
        if (other == Other::Device) {
            ready_ = mknod(theirs.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
        } else {
            // Its list where the file system takes one.
            Put(theirs, "theirs");
            chmod(theirs.c_str(), 0666);
            SetAccessList(theirs, "u::rw-,u:4444:rw-,g::rw-,m::rw-,o::rw-");
            ready_ = true;
        }
        Put((base / "other" / (name + ".~00")).string(), "planted");
        std::filesystem::create_directory_symlink("real", base / "link");
        otherBefore_ = FolderState(base / "other");
    }
    RepointedFolder(const RepointedFolder&) = delete;
    RepointedFolder& operator=(const RepointedFolder&) = delete;
    ~RepointedFolder() { wholefile::SetStepCall(nullptr, nullptr); }

    // False where the other file cannot be made here: a device needs a
    // privileged process.
    bool Ready() const { return ready_; }
    std::string Target() const { return (base_ / "link" / name_).string(); }
    std::string Real() const { return (base_ / "real" / name_).string(); }

    void RepointAt(wholefile::Step step)
    {
        step_ = step;
        wholefile::SetStepCall(
            [](wholefile::Step reached, void* context) {
                auto* self = static_cast<RepointedFolder*>(context);
                if (reached == self->step_ && !self->repointed_) {
                    std::filesystem::create_directory_symlink("other", self->base_ / "link.new");
                    std::filesystem::rename(self->base_ / "link.new", self->base_ / "link");
                    self->repointed_ = true;
                }
            },
            this);
    }

    // What went wrong in a save that succeeded: the record of the save must
    // be the only entry of base/real, with its 0600 mode and no list beyond
    // it, and base/other must be as it was. Empty when nothing did.
    std::vector<std::string> Faults() const
    {
        std::vector<std::string> faults;
        if (!repointed_) {
            faults.push_back("the link was not re-pointed");
        }
        std::vector<std::string> names;
        for (const auto& [name, what] : FolderState(base_ / "real")) {
            names.push_back(name);
        }
        if (names != std::vector<std::string>{name_}) {
            faults.push_back("the target's folder holds more or less than the target");
        }
        struct stat st {};
        if (stat(Real().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 07777) != 0600) {
            faults.push_back("the target is no 0600 file");
        }
        if (!AccessList(Real()).empty() && AccessList(Real()) != "user::rw-,group::---,other::---") {
            faults.push_back("the target took a list: " + AccessList(Real()));
        }
        if (FolderState(base_ / "other") != otherBefore_) {
            faults.push_back("the other folder changed");
        }
        return faults;
    }

private:
    static void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    std::filesystem::path base_;
    std::string name_;
    bool ready_ = false;
    bool repointed_ = false;
    wholefile::Step step_ = wholefile::Step::Looked;
    std::map<std::string, std::string> otherBefore_;
};

// Saves through each case of RepointedFolder, in a folder of its own below
// base: save(target, real) saves to the target and tells whether the save
// succeeded with the bytes it wrote in real. Returns how many cases could be
// made here.
template <class Save>
int ExpectRepointedFoldersUnharmed(const std::filesystem::path& base, const std::string& name, Save save)
{
    int made = 0, n = 0;
    for (const auto other : {RepointedFolder::Other::Device, RepointedFolder::Other::ListedFile}) {
        for (const auto step : {wholefile::Step::Looked, wholefile::Step::Replacing}) {
            const std::filesystem::path folder = base / ("repointed" + std::to_string(n++));
            SCOPED_TRACE(std::string(other == RepointedFolder::Other::Device ? "a device" : "a listed file") +
                         (step == wholefile::Step::Looked ? " after the look" : " before the replacement"));
            RepointedFolder repointed(folder, name, other);
            if (!repointed.Ready()) {
                continue;
            }
            ++made;
            repointed.RepointAt(step);
            EXPECT_TRUE(save(repointed.Target(), repointed.Real()));
            EXPECT_EQ(repointed.Faults(), std::vector<std::string>{});
            std::filesystem::remove_all(folder);
        }
    }
    return made;
}

// A folder whose default access list gives user 4444 read and write, with
// a 0640 target in it that has no list of its own: a write in place keeps
// 4444 out, and so must a save that replaces the target.
class DefaultListFolder {
public:
    explicit DefaultListFolder(const std::filesystem::path& folder, const std::string& name)
        : target_((folder / name).string())
    {
        std::filesystem::create_directories(folder);
        std::ofstream(target_, std::ios::binary) << "old";
        chmod(target_.c_str(), 0640);
        const acl_t list = acl_from_text("u::rwx,u:4444:rw-,g::r-x,m::rwx,o::---");
        ready_ = list != nullptr && acl_set_file(folder.c_str(), ACL_TYPE_DEFAULT, list) == 0;
        acl_free(list);
    }
    // False where the file system takes no lists.
    bool Ready() const { return ready_; }
    const std::string& Target() const { return target_; }
    // The target's list once saved: what its mode gives, and nothing more.
    static constexpr const char* kKept = "user::rw-,group::r--,other::---";

private:
    std::string target_;
    bool ready_ = false;
};

// Another process holds a read lease on the file, as a file server or an
// indexer may: it opens the file for reading, takes the lease and waits.
// Opening the file for writing would break the lease (the holder gets
// SIGIO and dies of it) or, without waiting, be refused.
class LeaseHolder {
public:
    explicit LeaseHolder(const std::string& path)
    {
        int ready[2];
        if (pipe(ready) != 0) {
            return;
        }
        child_ = fork();
        if (child_ == 0) {
            close(ready[0]);
            const int fd = open(path.c_str(), O_RDONLY);
            const char held = fd >= 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 1 : 0;
            (void)!write(ready[1], &held, 1);
            for (;;) {
                pause();
            }
        }
        close(ready[1]);
        char held = 0;
        held_ = child_ > 0 && read(ready[0], &held, 1) == 1 && held == 1;
        close(ready[0]);
    }
    LeaseHolder(const LeaseHolder&) = delete;
    LeaseHolder& operator=(const LeaseHolder&) = delete;
    ~LeaseHolder()
    {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
    }
    // False where the kernel or the file system refuses the lease.
    bool Held() const { return held_; }
    // Whether the holder was told to let go: someone opened the file for
    // writing.
    bool Broken()
    {
        int status = 0;
        if (child_ <= 0 || waitpid(child_, &status, WNOHANG) != child_) {
            return false;
        }
        child_ = -1;
        return true;
    }

private:
    pid_t child_ = -1;
    bool held_ = false;
};

}  // namespace test
