// What another local user can do to the file of brsa's system-wide lock,
// before or during a run: no run ends by a signal or an abort, and a live
// run of any user still keeps every other run out. The runs need /dev/shm
// and /tmp of their own, and another user only a privileged test run has.
#include <gtest/gtest.h>

#include <boost/interprocess/sync/named_mutex.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AnotherUser.h"
#include "BrsaProcess.h"
#include "partition/console/LockFileContents.h"
#include "partition/core/TempDir.h"

namespace {

namespace bip = boost::interprocess;
namespace fs = std::filesystem;

constexpr char LOCK_NAME[] = "brsa_named_mutex";
const std::string LOCK_FILE = std::string("/dev/shm/sem.") + LOCK_NAME;
const std::string LOCK_ERROR = "ERROR: Failed to create or lock Brisa (BRSA) mutex: ";
constexpr char ANOTHER_INSTANCE[] = "ERROR: Another instance of Brisa (BRSA) is already running.\n";
constexpr char STATUS_SHOWN[] = "Status display\t\t: SUCCESSFUL! \n";
constexpr auto RUN_LIMIT = std::chrono::seconds(30);

std::string contentOf(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Its status shown and 0, or refused with the lock's error line naming its
// file and 255; never a signal.
void expectShownOrRefused(const BrsaResult& result)
{
    if (result.status == 0) {
        EXPECT_NE(result.out.find(STATUS_SHOWN), std::string::npos) << result.out;
    } else {
        EXPECT_EQ(result.status, 255) << result.out << result.err;
        EXPECT_EQ(result.out.rfind(LOCK_ERROR + LOCK_FILE, 0), 0u) << result.out;
    }
}

class BrsaLockFile : public testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("BRSA_PRIVATE_SHM") == nullptr || std::getenv("BRSA_PRIVATE_TMP") == nullptr)
            GTEST_SKIP() << "the system's shared-memory and temporary folders are not this run's own";
    }
    void TearDown() override
    {
        fs::remove_all(guard);
        fs::remove(LOCK_FILE);
    }

    static void needAnotherUser()
    {
        if (!AnotherUserProcess::possible()) GTEST_SKIP() << "this test run cannot act as another user";
    }

    // A status run to its end.
    static BrsaResult run() { return BrsaProcess(BRSA_STAGE_DIR, ARGUMENTS, {}, TempDir().path()).wait(RUN_LIMIT); }

    static inline const std::vector<std::string> ARGUMENTS{"-action", "status", "-emutype", "veska"};
    const std::string guard = "/tmp/brsa_named_mutex." + std::to_string(geteuid()) + ".guard";
};

// A file of the lock's size that holds no lock: one of this user's is
// replaced by a run that holds the guard; without the guard, or when it is
// another user's, every run is refused and the file stays as it was.
TEST_F(BrsaLockFile, FullSizeGarbageEndsNoRunBySignal)
{
    const bool anotherUser = AnotherUserProcess::possible();
    for (const LockFileContent& garbage : fullSizeGarbage()) {
        SCOPED_TRACE(garbage.kind);
        ASSERT_EQ(writeNewFile(LOCK_FILE, garbage.bytes, 0644), 0);
        for (int round = 0; round < 2; ++round) {
            const BrsaResult result = run();
            EXPECT_EQ(result.status, 0) << result.out << result.err;
            EXPECT_NE(result.out.find(STATUS_SHOWN), std::string::npos) << result.out;
            EXPECT_FALSE(fs::exists(LOCK_FILE));
        }

        const auto ours = [&] {
            ASSERT_EQ(writeNewFile(LOCK_FILE, garbage.bytes, 0644), 0);
            fs::create_directory(guard);
        };
        const auto theirs = [&] {
            AnotherUserProcess writer([&] { return writeNewFile(LOCK_FILE, garbage.bytes, 0666); });
            ASSERT_EQ(writer.wait(), 0);
        };
        std::vector<std::pair<std::string, std::function<void()>>> refusing = {{"this user's, guard path taken", ours}};
        if (anotherUser) refusing.push_back({"another user's", theirs});
        for (const auto& [kind, plant] : refusing) {
            SCOPED_TRACE(kind);
            plant();
            for (int round = 0; round < 2; ++round) {
                const BrsaResult result = run();
                EXPECT_EQ(result.status, 255) << result.out << result.err;
                EXPECT_EQ(result.out.rfind(LOCK_ERROR + LOCK_FILE + " is not a lock this run may use", 0), 0u)
                    << result.out;
                EXPECT_EQ(contentOf(LOCK_FILE), garbage.bytes);
            }
            fs::remove_all(guard);
            fs::remove(LOCK_FILE);
        }
    }
}

// Another user removes and re-creates an empty file at the lock's name as
// fast as they can: every run finds the name empty and creates its lock, or
// finds their file and is refused.
TEST_F(BrsaLockFile, EmptyFileRecreatedInALoopByAnotherUserEndsNoRunBySignal)
{
    needAnotherUser();
    AnotherUserProcess churn([&] {
        for (;;) {
            ::unlink(LOCK_FILE.c_str());
            writeNewFile(LOCK_FILE, "", 0666);
        }
        return 0;
    });
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        expectShownOrRefused(run());
    }
}

// Another user cuts short or rewrites the lock's file while a run would
// hold it. A semaphore that they may write is not used at all; the lock a
// run creates they may not write.
TEST_F(BrsaLockFile, FileCutOrRewrittenByAnotherUserDuringARunEndsNoRunBySignal)
{
    needAnotherUser();
    const std::vector<std::pair<std::string, std::function<int()>>> attacks = {
        {"cut to 0 bytes", [] { return ::truncate(LOCK_FILE.c_str(), 0) == 0 ? 0 : 1; }},
        {"rewritten with 0xFF", [] {
             const int fd = ::open(LOCK_FILE.c_str(), O_WRONLY | O_CLOEXEC);
             const std::string bytes(32, '\xFF');
             const bool written = fd >= 0 && ::pwrite(fd, bytes.data(), bytes.size(), 0) == 32;
             return ::close(fd) == 0 && written ? 0 : 1;
         }},
    };
    for (const auto& [kind, attack] : attacks) {
        SCOPED_TRACE(kind);
        for (const bool theirs : {true, false}) {
            SCOPED_TRACE(theirs ? "their semaphore, mode 0666" : "the run's own lock");
            if (theirs) {
                AnotherUserProcess maker([] {
                    bip::named_mutex(bip::create_only, LOCK_NAME, bip::permissions(0666));
                    return 0;
                });
                ASSERT_EQ(maker.wait(), 0);
            }
            TempDir hold;
            TempDir output;
            BrsaProcess brsa(BRSA_STAGE_DIR, ARGUMENTS, {{"FAKE_QVL_HOLD", hold.path().string()}}, output.path());
            const bool held = brsa.waitForFileWhileRunning(hold.path() / "held", RUN_LIMIT);
            if (held) {
                AnotherUserProcess attacker(attack);
                // Only a file of theirs can they cut or rewrite.
                EXPECT_EQ(attacker.wait() == 0, theirs);
            }
            hold.write("release");
            const BrsaResult result = brsa.wait(RUN_LIMIT);
            expectShownOrRefused(result);
            if (theirs) {
                EXPECT_NE(result.out.find("(other users may write it) or remove (it belongs to user 65534)"),
                          std::string::npos)
                    << result.out;
            } else {
                EXPECT_TRUE(held);
                EXPECT_EQ(result.status, 0);
                EXPECT_FALSE(fs::exists(LOCK_FILE));
            }
            fs::remove(LOCK_FILE);
        }
    }
}

// A run of another user that holds its lock keeps this run out, even one of
// a user who could remove the file, and its lock stays.
TEST_F(BrsaLockFile, LockHeldByAnotherUsersRunKeepsThisRunOut)
{
    needAnotherUser();
    AnotherUserProcess holder([] {
        bip::named_mutex lock(bip::open_or_create, LOCK_NAME);
        lock.lock();
        for (;;) ::pause();
        return 0;
    });
    const auto end = std::chrono::steady_clock::now() + RUN_LIMIT;
    while (contentOf(LOCK_FILE) != semaphoreWords(0) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(contentOf(LOCK_FILE), semaphoreWords(0));
    for (int round = 0; round < 2; ++round) {
        const BrsaResult result = run();
        EXPECT_EQ(result.status, 255) << result.out;
        EXPECT_EQ(result.out, ANOTHER_INSTANCE);
    }
    struct stat status {};
    ASSERT_EQ(::stat(LOCK_FILE.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, AnotherUserProcess::ID);
    EXPECT_EQ(contentOf(LOCK_FILE), semaphoreWords(0));
}

// And the other way round: this user's live run keeps out a run of another
// user, who may read its lock but not write it.
TEST_F(BrsaLockFile, LiveRunKeepsOutARunOfAnotherUser)
{
    needAnotherUser();
    TempDir hold;
    TempDir output;
    BrsaProcess brsa(BRSA_STAGE_DIR, ARGUMENTS, {{"FAKE_QVL_HOLD", hold.path().string()}}, output.path());
    ASSERT_TRUE(brsa.waitForFileWhileRunning(hold.path() / "held", RUN_LIMIT));
    TempDir theirs;
    fs::permissions(theirs.path(), fs::perms::all);
    const std::string theirOutput = theirs.file("stdout");
    constexpr int NOT_STARTED = 126;
    AnotherUserProcess other([&] {
        const int fd = ::open(theirOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) return NOT_STARTED;
        const std::string program = std::string(BRSA_STAGE_DIR) + "/brsa";
        ::execl(program.c_str(), program.c_str(), "-action", "status", "-emutype", "veska", nullptr);
        return NOT_STARTED;
    });
    const int status = other.wait();
    hold.write("release");
    const BrsaResult result = brsa.wait(RUN_LIMIT);
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_FALSE(fs::exists(LOCK_FILE));
    if (status == NOT_STARTED) GTEST_SKIP() << "another user cannot run the staged program";
    EXPECT_EQ(status, 255);
    EXPECT_EQ(contentOf(theirOutput), ANOTHER_INSTANCE);
}

}  // namespace
