#ifdef _WIN32
#include <windows.h>
#else
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "RecordFolder.h"
#ifndef _WIN32
#include "fakes/AccessLists.h"
#endif
#include "recorder/RecordFio.h"

using namespace recorder;

class RecordFio : public RecordFolder {};

TEST_F(RecordFio, ShortReadsAtTheEndAndClosing)
{
    KtwQynFio never;
    EXPECT_TRUE(never.Close());
    EXPECT_FALSE(never.Seek(0));
    EXPECT_FALSE(never.Write("x", 1));
    EXPECT_EQ(never.Read(nullptr, 1, nullptr), 0u);

    Put(Path("k.bin"), std::vector<uint8_t>(1000, 7));
    KtwQynFio f;
    ASSERT_TRUE(f.Open(Path("k.bin")));
    std::vector<uint8_t> buffer(1048576);
    bool eof = false;
    EXPECT_EQ(f.Read(buffer.data(), buffer.size(), &eof), 1000u);
    EXPECT_TRUE(eof);
    EXPECT_TRUE(f.EndOfFile());
    EXPECT_EQ(f.Read(buffer.data(), buffer.size(), &eof), 0u);
    // Beyond 4 GiB: a 64-bit position.
    EXPECT_TRUE(f.Seek(uint64_t(5) << 30));
    EXPECT_EQ(f.Read(buffer.data(), 4, &eof), 0u);
    EXPECT_TRUE(f.Close());
    EXPECT_FALSE(f.IsOpen());

    EXPECT_FALSE(f.Open(Path("missing/k.bin")));
    EXPECT_TRUE(f.Close());
}

// A file is created for writing only under a name that nothing holds; an
// existing file is neither opened nor changed.
TEST_F(RecordFio, CreatingNeverOpensAnExistingFile)
{
    Put(Path("k.bin"), std::vector<uint8_t>(10, 7));
    std::filesystem::create_directory(Path("d"));
    KtwQynFio f;
    EXPECT_EQ(f.Create(Path("k.bin"), Path("t.bin")), qmx::NewFile::NameTaken);
    EXPECT_EQ(Bytes(Path("k.bin")), std::vector<uint8_t>(10, 7));
    EXPECT_EQ(f.Create(Path("d"), Path("t.bin")), qmx::NewFile::NameTaken);
    EXPECT_EQ(f.Create(Path("missing/n.bin"), Path("t.bin")), qmx::NewFile::Failed)
        << "a missing folder is no name taken";
    EXPECT_FALSE(f.IsOpen());

    ASSERT_EQ(f.Create(Path("n.bin"), Path("t.bin")), qmx::NewFile::Created);
    EXPECT_TRUE(f.Write("abc", 3));
    EXPECT_TRUE(f.Close());
    EXPECT_EQ(Bytes(Path("n.bin")), (std::vector<uint8_t>{'a', 'b', 'c'}));

    // Whether a file could take a path's place: nothing there, or a file
    // that opens for writing; looking changes nothing.
    FILE* stream = reinterpret_cast<FILE*>(1);
    EXPECT_EQ(qmx::OpenTarget(Path("k.bin").c_str(), &stream), qmx::Target::Replaceable);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(Bytes(Path("k.bin")), std::vector<uint8_t>(10, 7));
    EXPECT_EQ(qmx::OpenTarget(Path("none.bin").c_str(), &stream), qmx::Target::Replaceable);
    EXPECT_FALSE(std::filesystem::exists(Path("none.bin")));
    EXPECT_EQ(qmx::OpenTarget(Path("d").c_str(), &stream), qmx::Target::Refused);
    EXPECT_EQ(stream, nullptr);
}

#ifdef _WIN32
// A replacement that fails after the replaced file is gone leaves the new
// file under its own name, the only copy there is: it moves in. A failure
// that moved nothing leaves both files.
TEST_F(RecordFio, AReplacementThatLostTheTargetMovesTheNewFileIn)
{
    struct Case {
        const char* name;
        qmx::ReplaceFileCall call;
        bool moved;
    };
    const Case cases[] = {
        {"the replaced file removed, the new one not moved",
         [](const char* replaced, const char*) {
             DeleteFileA(replaced);
             SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
             return false;
         },
         true},
        {"nothing changed",
         [](const char*, const char*) {
             SetLastError(ERROR_SHARING_VIOLATION);
             return false;
         },
         false},
    };
    for (const Case& c : cases) {
        Put(Path("t.bin"), {1});
        Put(Path("n.bin"), {2, 3});
        qmx::SetReplaceFileCall(c.call);
        const bool moved = qmx::MoveIntoPlace(Path("n.bin").c_str(), Path("t.bin").c_str());
        qmx::SetReplaceFileCall(nullptr);
        const std::vector<uint8_t> target = c.moved ? std::vector<uint8_t>{2, 3} : std::vector<uint8_t>{1};
        const std::set<std::string> left = c.moved ? std::set<std::string>{"t.bin"} : std::set<std::string>{"n.bin", "t.bin"};
        EXPECT_EQ(moved, c.moved) << c.name;
        EXPECT_EQ(Bytes(Path("t.bin")), target) << c.name;
        EXPECT_EQ(Files(), left) << c.name;
        std::filesystem::remove(Path("n.bin"));
    }
}
#endif

#ifndef _WIN32
// A file made to replace another takes its owner and group where the
// process may give them. A process that may not give it the target's group
// gives the target's group bits to no other group: its own group then gets
// what others have, in the mode and in the access list alike.
TEST_F(RecordFio, AGroupThatCannotBeGivenGetsNoMoreThanOthers)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "only a privileged process can become the unprivileged user this needs";
    }
    constexpr uid_t kUser = 4321;
    constexpr gid_t kTheirGroup = 4322, kOwnGroup = 4323;
    struct Case {
        const char* name;
        mode_t mode;
        const char* list;  // the target's access list, or nullptr
        mode_t expected;
        const char* expectedList;
    };
    const Case cases[] = {
        {"permission bits", 0654, nullptr, 0644, nullptr},
        {"an access list", 0600, "u::rw-,u:4444:rw-,g::rw-,m::rw-,o::r--", 0664,
         "user::rw-,user:4444:rw-,group::r--,mask::rw-,other::r--"},
    };
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    for (const Case& c : cases) {
        Put(Path("t.bin"), {1});
        ASSERT_EQ(chown(Path("t.bin").c_str(), kUser, kTheirGroup), 0);
        ASSERT_EQ(chmod(Path("t.bin").c_str(), c.mode), 0);
        if (c.list != nullptr && !test::SetAccessList(Path("t.bin"), c.list)) {
            continue;  // the file system takes no access lists
        }
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The target's owner, but no member of its group.
            if (setgroups(0, nullptr) != 0 || setgid(kOwnGroup) != 0 || setuid(kUser) != 0) {
                _exit(2);
            }
            KtwQynFio f;
            _exit(f.Create(Path("n.bin"), Path("t.bin")) == qmx::NewFile::Created && f.Close() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": " << status;
        struct stat made {};
        ASSERT_EQ(stat(Path("n.bin").c_str(), &made), 0);
        EXPECT_EQ(made.st_uid, kUser) << c.name;
        EXPECT_EQ(made.st_gid, kOwnGroup) << c.name;
        EXPECT_EQ(made.st_mode & 0777, c.expected) << c.name;
        if (c.expectedList != nullptr) {
            EXPECT_EQ(test::AccessList(Path("n.bin")), c.expectedList) << c.name;
        }
        std::filesystem::remove(Path("n.bin"));
    }
}
#endif
