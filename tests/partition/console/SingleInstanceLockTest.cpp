#include <gtest/gtest.h>

#include <boost/interprocess/sync/named_mutex.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "console/SingleInstanceLock.h"
#include "partition/console/LockFileContents.h"

namespace {

using namespace TessaroElectronics::HALOConsole;
namespace bip = boost::interprocess;
namespace fs = std::filesystem;

// The user that files of another user belong to; only a privileged test run
// can give a file to them.
constexpr uid_t ANOTHER_USER = 65534;

// A lock name of this test process alone, so that no brsa run is disturbed.
std::string testLockName() { return "brsa_test_lock_" + std::to_string(::getpid()); }

TEST(SingleInstanceLockTest, SecondHolderIsRefusedUntilTheFirstReleases)
{
    const std::string name = testLockName();
    SingleInstanceLock first(name);
    ASSERT_TRUE(first.tryLock());
    SingleInstanceLock second(name);
    EXPECT_FALSE(second.tryLock());
    first.release();
    // The name went with the release.
    EXPECT_THROW(bip::named_mutex(bip::open_only, name.c_str()), bip::interprocess_exception);
    EXPECT_TRUE(second.tryLock());
}

// Whatever another local user puts at the guard's path (at the one every
// user once shared, or at this user's own) neither blocks a run nor refuses
// it: the lock is taken without the guard, as exclusive as ever, and only a
// mutex left by a dead holder then stays in the way.
TEST(SingleInstanceLockTest, GuardPathTakenBySomethingElseCostsOnlyTheRecovery)
{
    const std::string name = testLockName();
    const std::vector<std::string> paths{"/tmp/" + name + ".guard", SingleInstanceLock(name).guardFile()};
    const std::string elsewhere = "/tmp/" + name + ".elsewhere";
    std::ofstream(elsewhere) << "someone else's";
    const std::map<std::string, std::function<bool(const std::string&)>> plants = {
        {"fifo", [](const std::string& path) { return ::mkfifo(path.c_str(), 0666) == 0; }},
        {"link", [&](const std::string& path) { return ::symlink(elsewhere.c_str(), path.c_str()) == 0; }},
        {"dangling link", [&](const std::string& path) { return ::symlink((elsewhere + "x").c_str(), path.c_str()) == 0; }},
        {"folder", [](const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }},
        // Only a privileged test run can make a file of another user.
        {"another user's file", [](const std::string& path) {
             std::ofstream(path) << "";
             return ::chown(path.c_str(), ::geteuid() + 1, ::getegid()) == 0 && ::chmod(path.c_str(), 0600) == 0;
         }},
    };
    for (const auto& [kind, plant] : plants) {
        SCOPED_TRACE(kind);
        bool planted = true;
        for (const std::string& path : paths) planted = plant(path) && planted;
        if (planted) {
            SingleInstanceLock first(name);
            EXPECT_TRUE(first.tryLock());
            SingleInstanceLock second(name);
            EXPECT_FALSE(second.tryLock());
            first.release();
            // What was planted is left as it was.
            for (const std::string& path : paths) EXPECT_TRUE(fs::symlink_status(path).type() != fs::file_type::not_found);

            bip::named_mutex(bip::open_or_create, name.c_str()).lock();
            EXPECT_FALSE(SingleInstanceLock(name).tryLock());
            bip::named_mutex::remove(name.c_str());
        }
        for (const std::string& path : paths) fs::remove(path);
    }
    fs::remove(elsewhere);
}

TEST(SingleInstanceLockTest, MutexLeftLockedByAGoneHolderIsRecovered)
{
    const std::string name = testLockName();
    // Locked and never unlocked, as a run that was killed leaves it.
    bip::named_mutex(bip::open_or_create, name.c_str()).lock();
    SingleInstanceLock lock(name);
    EXPECT_TRUE(lock.tryLock());
    lock.release();
    EXPECT_THROW(bip::named_mutex(bip::open_only, name.c_str()), bip::interprocess_exception);
}

std::string contentOf(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The file with the bytes and the mode, of this user or, where the test run
// may give it away, of another; false when it could not be given.
bool plant(const std::string& path, const std::string& bytes, mode_t mode, bool ours)
{
    std::ofstream(path, std::ios::binary) << bytes;
    return ::chmod(path.c_str(), mode) == 0 && (ours || ::chown(path.c_str(), ANOTHER_USER, ANOTHER_USER) == 0);
}

// The text of the exception that tryLock throws, or "taken" / "refused" when
// it returns.
std::string failureOf(const std::string& name)
{
    try {
        return SingleInstanceLock(name).tryLock() ? "taken" : "refused";
    } catch (const bip::interprocess_exception& exception) {
        return exception.what();
    }
}

// Files at the lock's name that are no lock this run may use, as any local
// user can leave them. A run that holds its guard replaces one of this
// user's and goes on; one of another user's, or any without the guard,
// refuses the run, naming the file and why, and leaves the file as it was.
// None of them ends the process, however it is released.
TEST(SingleInstanceLockTest, FileThatIsNoUsableLockIsReplacedOnlyWhenThisUsersAndUnderTheGuard)
{
    const std::string name = testLockName();
    const std::string file = "/dev/shm/sem." + name;
    const std::string guard = SingleInstanceLock(name).guardFile();
    struct Planted {
        LockFileContent content;
        mode_t mode;
        std::string why;  // part of the refusal's text for a file of this user
    };
    std::vector<Planted> cases = {
        {{"empty", ""}, 0644, "0 bytes long, not 32"},
        {{"one byte short", std::string(31, '\0')}, 0644, "31 bytes long"},
        {{"a free semaphore and one byte more", semaphoreWords(1) + '\0'}, 0644, "33 bytes long"},
        {{"a free semaphore that others may write", semaphoreWords(1)}, 0666, "other users may write it"},
        {{"a free semaphore its group may write", semaphoreWords(1)}, 0664, "other users may write it"},
    };
    for (const LockFileContent& garbage : fullSizeGarbage()) cases.push_back({garbage, 0644, "holds no free or taken"});
    for (const Planted& planted : cases) {
        SCOPED_TRACE(planted.content.kind);
        const std::string& bytes = planted.content.bytes;
        ASSERT_TRUE(plant(file, bytes, planted.mode, true));
        {
            SingleInstanceLock lock(name);
            EXPECT_TRUE(lock.tryLock());
            EXPECT_EQ(contentOf(file), semaphoreWords(0));
        }
        EXPECT_FALSE(fs::exists(file));

        ASSERT_TRUE(plant(file, bytes, planted.mode, true));
        fs::create_directory(guard);
        const std::string refused = failureOf(name);
        fs::remove(guard);
        EXPECT_NE(refused.find(file), std::string::npos) << refused;
        EXPECT_NE(refused.find(planted.why), std::string::npos) << refused;
        EXPECT_NE(refused.find("this run does not hold " + guard), std::string::npos) << refused;
        EXPECT_EQ(contentOf(file), bytes);

        if (plant(file, bytes, planted.mode, false)) {
            const std::string notOurs = failureOf(name);
            EXPECT_NE(notOurs.find(file), std::string::npos) << notOurs;
            EXPECT_NE(notOurs.find("or remove (it belongs to user 65534)"), std::string::npos) << notOurs;
            EXPECT_EQ(contentOf(file), bytes);
        }
        fs::remove(file);
    }
}

// A semaphore of another user is never used, since they may cut it short or
// rewrite it while this run maps it, nor removed: taken, it is the lock of
// one of their runs; free, it refuses the run.
TEST(SingleInstanceLockTest, SemaphoreOfAnotherUserIsNeitherUsedNorRemoved)
{
    const std::string name = testLockName();
    const std::string file = "/dev/shm/sem." + name;
    bip::named_mutex(bip::open_or_create, name.c_str());
    if (::chown(file.c_str(), ANOTHER_USER, ANOTHER_USER) != 0) {
        bip::named_mutex::remove(name.c_str());
        GTEST_SKIP() << "this test run may not give a file to another user";
    }
    const std::string refused = failureOf(name);
    EXPECT_NE(refused.find(file + " is not a lock this run may use (it belongs to user 65534)"), std::string::npos)
        << refused;
    bip::named_mutex(bip::open_only, name.c_str()).lock();
    EXPECT_EQ(failureOf(name), "refused");
    EXPECT_EQ(contentOf(file), semaphoreWords(0));
    bip::named_mutex::remove(name.c_str());
}

// The lock is the semaphore that a Boost.Interprocess named_mutex of the
// same name opens, so that other programs that keep to it keep to brsa's.
TEST(SingleInstanceLockTest, NamedMutexOfTheSameNameIsTheSameLock)
{
    const std::string name = testLockName();
    bip::named_mutex peer(bip::open_or_create, name.c_str());
    SingleInstanceLock lock(name);
    ASSERT_TRUE(lock.tryLock());
    EXPECT_FALSE(peer.try_lock());
    EXPECT_FALSE(bip::named_mutex(bip::open_only, name.c_str()).try_lock());
    lock.release();
    EXPECT_TRUE(peer.try_lock());
    EXPECT_THROW(bip::named_mutex(bip::open_only, name.c_str()), bip::interprocess_exception);
}

}  // namespace
