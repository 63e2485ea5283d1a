#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ScratchFolder.h"
#include "fakes/AccessLists.h"
#include "fakes/WholeFileScenarios.h"
#include "wholefile/WholeFile.h"

namespace {

class Access : public ScratchFolder {
protected:
    static mode_t Mode(const std::string& path)
    {
        struct stat st {};
        stat(path.c_str(), &st);
        return st.st_mode & 07777;
    }
};

// A replaced file keeps the rest of its mode, but set-id bits are not kept.
TEST_F(Access, AReplacedFileKeepsItsModeButNoSetIdBits)
{
    const struct {
        mode_t before, after;
    } cases[] = {{06755, 0755}, {04700, 0700}, {02640, 0640}, {0604, 0604}, {0666, 0666}};
    const std::string path = Path("program");
    for (const auto& c : cases) {
        Put(path, "old");
        ASSERT_EQ(chmod(path.c_str(), c.before), 0);
        EXPECT_EQ(Save(path, "new"), 0);
        EXPECT_EQ(Mode(path), c.after) << std::oct << c.before;
        EXPECT_EQ(Read(path), "new");
    }
}

// A replaced file keeps its access list: the owning group's entry, not the
// list's mask, is what its group has.
TEST_F(Access, AReplacedFileKeepsItsAccessList)
{
    const std::string path = Path("listed");
    Put(path, "old");
    if (!test::SetAccessList(path, test::kListWithAUser)) {
        GTEST_SKIP() << "the file system takes no access lists";
    }
    const std::string before = test::AccessList(path);
    EXPECT_EQ(Save(path, "new"), 0);
    EXPECT_EQ(test::AccessList(path), before);
    EXPECT_EQ(Names(), std::set<std::string>{"listed"});
}

// The folder's default list is what a new file gets, as "wb" gives it, and
// never what a replaced one gets: that keeps the list its mode gives.
TEST_F(Access, TheFoldersDefaultListReachesOnlyANewFile)
{
    const test::DefaultListFolder shared(dir / "shared", "t");
    if (!shared.Ready()) {
        GTEST_SKIP() << "the file system takes no access lists";
    }
    EXPECT_EQ(Save(shared.Target(), "new"), 0);
    EXPECT_EQ(test::AccessList(shared.Target()), test::DefaultListFolder::kKept);
    EXPECT_EQ(Mode(shared.Target()), 0640u);

    const mode_t mask = umask(002);
    const std::string made = Path("shared/made"), saved = Path("shared/saved");
    Put(made, "");
    EXPECT_EQ(Save(saved, "new"), 0);
    umask(mask);
    EXPECT_EQ(test::AccessList(saved), test::AccessList(made));
    EXPECT_EQ(Mode(saved), Mode(made));
}

// A file its owner made read-only is refused by the writers that write as
// "wb" does, which could not open it; the flash library's savers, which
// never write a name in place, replace it with its mode kept.
TEST_F(Access, AReadOnlyFileIsReplacedOnlyWhereTheCallerSaysSo)
{
    constexpr uid_t kSaver = 65534;
    const std::string path = Path("read-only");
    Put(path, "old");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const bool root = geteuid() == 0;
    if (root) {
        // Root opens any file for writing: the save is made as the file's owner.
        ASSERT_EQ(chown(path.c_str(), kSaver, kSaver), 0);
        ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    }
    const struct {
        wholefile::Other other;
        int result;
        const char* after;
    } cases[] = {{wholefile::Other::Written, EACCES, "old"},
                 {wholefile::Other::WrittenIfReady, EACCES, "old"},
                 {wholefile::Other::Refused, 0, "new"}};
    for (const auto& c : cases) {
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            if (root && (setgroups(0, nullptr) != 0 || setgid(kSaver) != 0 || setuid(kSaver) != 0)) {
                _exit(255);
            }
            _exit(Save(path, "new", {c.other, wholefile::Link::Kept}));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.result);
        EXPECT_EQ(Read(path), c.after);
        EXPECT_EQ(Mode(path), 0444u);
    }
    EXPECT_EQ(Names(), std::set<std::string>{"read-only"});
}

// Another user's file keeps its owner and group as far as the saver may
// give them: root gives both, a member of the file's group that group, and
// anyone else gives the group's access to no group: the saver's own group
// gets what others have, in the access list too. (A saver that may not
// write the file replaces it only where the caller does not write as "wb"
// does, as the flash library's savers.)
TEST_F(Access, AReplacedFileKeepsTheOwnerAndGroupTheSaverMayGive)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root gives a file to another user";
    }
    constexpr uid_t kOwner = 4321, kSaver = 65534;
    constexpr gid_t kGroup = 4322, kSaversGroup = 65534;
    const struct Case {
        const char* name;
        uid_t saver;
        bool member;  // of the file's group
        mode_t mode;
        const char* list;  // the file's access list, or none
        uid_t uid;
        gid_t gid;
        mode_t modeAfter;
        const char* listAfter;
    } cases[] = {
        {"root", 0, false, 0640, nullptr, kOwner, kGroup, 0640, nullptr},
        {"a member of the group", kSaver, true, 0664, nullptr, kSaver, kGroup, 0664, nullptr},
        {"another user", kSaver, false, 0664, nullptr, kSaver, kSaversGroup, 0644, nullptr},
        {"the owner, no member of the group", kOwner, false, 0654, nullptr, kOwner, kSaversGroup, 0644, nullptr},
        {"another user, with a list", kSaver, false, 0664, "u::rw-,u:4444:rw-,g::rw-,m::rw-,o::r--", kSaver,
         kSaversGroup, 0664, "u::rw-,u:4444:rw-,g::r--,m::rw-,o::r--"},
    };
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);  // the other user replaces files in it
    const std::string path = Path("theirs");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        Put(path, "old");
        ASSERT_EQ(chown(path.c_str(), kOwner, kGroup), 0);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        if (c.list != nullptr && !test::SetAccessList(path, c.list)) {
            continue;  // the file system takes none
        }
        std::string listAfter;
        if (c.listAfter != nullptr) {
            const std::string expected = Path("expected");
            Put(expected, "");
            ASSERT_TRUE(test::SetAccessList(expected, c.listAfter));
            listAfter = test::AccessList(expected);
            std::filesystem::remove(expected);
        }
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            const gid_t groups[] = {kGroup};
            if (c.saver != 0 && (setgroups(c.member ? 1 : 0, groups) != 0 || setgid(kSaversGroup) != 0 ||
                                 setuid(c.saver) != 0)) {
                _exit(2);
            }
            _exit(Save(path, "new", {wholefile::Other::Refused, wholefile::Link::Kept}) == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, c.uid);
        EXPECT_EQ(after.st_gid, c.gid);
        EXPECT_EQ(after.st_mode & 07777, c.modeAfter) << std::oct << after.st_mode;
        if (c.listAfter != nullptr) {
            EXPECT_EQ(test::AccessList(path), listAfter);
        }
        EXPECT_EQ(Read(path), "new");
        EXPECT_EQ(Names(), std::set<std::string>{"theirs"});
    }
}

}  // namespace
