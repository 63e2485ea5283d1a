// What another local user can do to the file of brsa's system-wide lock,
// before or during a run: no run ends by a signal or an abort, and a live
// run of any user still keeps every other run out, with or without /proc,
// under any umask and however close together the runs start. The runs need
// /dev/shm and /tmp of their own, and another user only a privileged test
// run has.
#include <gtest/gtest.h>

#include <boost/interprocess/sync/named_mutex.hpp>
#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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

// Children that wait at it all start when it opens.
class StartingGate {
public:
    StartingGate()
    {
        if (::pipe(ends) != 0) ends[0] = ends[1] = -1;
    }
    ~StartingGate()
    {
        for (const int end : ends)
            if (end >= 0) ::close(end);
    }
    StartingGate(const StartingGate&) = delete;
    StartingGate& operator=(const StartingGate&) = delete;

    // In a child: blocks until the gate opens.
    void pass() const
    {
        ::close(ends[1]);
        char byte = 0;
        while (::read(ends[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::close(ends[0]);
    }
    void open()
    {
        ::close(ends[1]);
        ends[1] = -1;
    }

private:
    int ends[2];
};

// How a brsa status run is started: as this user or as another, under a
// umask, held at its first call to the device until it is released, once a
// gate opens, with extra environment variables.
struct BrsaStart {
    bool anotherUser = false;
    mode_t umask = 022;
    bool hold = false;
    StartingGate* gate = nullptr;
    std::map<std::string, std::string> environment;
};

// A brsa run in a child process; its output and hold folder are open to
// both users.
class ChildBrsa {
public:
    explicit ChildBrsa(const BrsaStart& start)
        : process(
              [&] {
                  if (start.gate != nullptr) start.gate->pass();
                  const int out = ::open(folder.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                  const int err = ::open(folder.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                  if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0)
                      return NOT_STARTED;
                  for (const auto& [name, value] : start.environment) ::setenv(name.c_str(), value.c_str(), 1);
                  if (start.hold) ::setenv("FAKE_QVL_HOLD", folder.path().c_str(), 1);
                  ::umask(start.umask);
                  const std::string program = std::string(BRSA_STAGE_DIR) + "/brsa";
                  ::execl(program.c_str(), program.c_str(), "-action", "status", "-emutype", "veska", nullptr);
                  return NOT_STARTED;
              },
              start.anotherUser)
    {
    }

    // Whether the run holds at its first device call, waited for while it
    // runs for at most the limit.
    bool waitUntilHeld()
    {
        const auto end = std::chrono::steady_clock::now() + RUN_LIMIT;
        while (!held()) {
            if (process.ended() || std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool held() const { return fs::exists(folder.path() / "held"); }
    bool ended() const { return process.ended(); }
    void release() const { folder.write("release"); }
    void kill() { process.stop(); }

    // The run to its end; one that has not ended within the limit is
    // killed and counts as not having exited.
    BrsaResult wait()
    {
        const auto end = std::chrono::steady_clock::now() + RUN_LIMIT;
        while (!process.ended() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        BrsaResult result;
        if (process.ended())
            result.status = process.wait();
        else
            process.stop();
        result.out = contentOf(folder.file("stdout"));
        result.err = contentOf(folder.file("stderr"));
        return result;
    }

private:
    static constexpr int NOT_STARTED = 126;
    // Made before the child starts, so that it can write there.
    struct OpenFolder : TempDir {
        OpenFolder() { fs::permissions(path(), fs::perms::all); }
    } folder;
    ChildProcess process;
};

// Whatever lies in the shared-memory folder under the lock's name, the
// lock and any temporary made for it.
bool lockNameLeft()
{
    for (const auto& entry : fs::directory_iterator("/dev/shm"))
        if (entry.path().filename().string().find(LOCK_NAME) != std::string::npos) return true;
    return false;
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

    // Each skips the test, which must then return (IsSkipped).
    static void needAnotherUser()
    {
        if (!AnotherUserProcess::possible()) GTEST_SKIP() << "this test run cannot act as another user";
    }

    static void needAnotherUserRunningBrsa()
    {
        needAnotherUser();
        if (IsSkipped()) return;
        const std::string program = std::string(BRSA_STAGE_DIR) + "/brsa";
        if (AnotherUserProcess([&] { return ::access(program.c_str(), X_OK); }).wait() != 0)
            GTEST_SKIP() << "another user cannot run the staged program";
    }

    // A run held at its first device call keeps the others out. Killed, it
    // leaves its lock, which the next run of its user takes over, and the
    // end of that run leaves nothing at the lock's name. The lock a run
    // makes belongs to its user, with what its umask leaves of mode 0644.
    static void oneRunAtATime(BrsaStart first, const std::vector<BrsaStart>& others)
    {
        first.hold = true;
        ChildBrsa holder(first);
        ASSERT_TRUE(holder.waitUntilHeld()) << holder.wait().out;
        struct stat status {};
        ASSERT_EQ(::lstat(LOCK_FILE.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0644 & ~first.umask);
        EXPECT_EQ(status.st_uid, first.anotherUser ? AnotherUserProcess::ID : ::geteuid());
        for (const BrsaStart& other : others) {
            SCOPED_TRACE(other.anotherUser ? "another user's run" : "this user's run");
            const BrsaResult result = ChildBrsa(other).wait();
            EXPECT_EQ(result.status, 255) << result.out << result.err;
            EXPECT_EQ(result.out, ANOTHER_INSTANCE);
        }
        holder.kill();
        first.hold = false;
        const BrsaResult next = ChildBrsa(first).wait();
        EXPECT_EQ(next.status, 0) << next.out << next.err;
        EXPECT_NE(next.out.find(STATUS_SHOWN), std::string::npos) << next.out;
        EXPECT_FALSE(lockNameLeft());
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
    if (IsSkipped()) return;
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
    if (IsSkipped()) return;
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
    if (IsSkipped()) return;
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
    needAnotherUserRunningBrsa();
    if (IsSkipped()) return;
    BrsaStart start;
    start.hold = true;
    ChildBrsa brsa(start);
    ASSERT_TRUE(brsa.waitUntilHeld());
    BrsaStart theirStart;
    theirStart.anotherUser = true;
    const BrsaResult theirs = ChildBrsa(theirStart).wait();
    brsa.release();
    const BrsaResult result = brsa.wait();
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_FALSE(fs::exists(LOCK_FILE));
    EXPECT_EQ(theirs.status, 255);
    EXPECT_EQ(theirs.out, ANOTHER_INSTANCE);
}

// Without /proc the lock is made as without it; only the program's own
// folder cannot be found then, so the library is found through the
// system's search.
TEST_F(BrsaLockFile, RunsWithoutProcKeepOneRunAtATime)
{
#ifdef BRSA_SANITIZED
    GTEST_SKIP() << "the sanitizers' run time needs /proc";
#else
    struct HiddenProc {
        HiddenProc() : hidden(::mount("tmpfs", "/proc", "tmpfs", 0, nullptr) == 0) {}
        ~HiddenProc()
        {
            if (hidden) ::umount("/proc");
        }
        const bool hidden;
    } proc;
    if (!proc.hidden) GTEST_SKIP() << "/proc cannot be hidden here: " << std::strerror(errno);
    ASSERT_FALSE(fs::exists("/proc/self"));
    BrsaStart ours;
    ours.environment = {{"LD_LIBRARY_PATH", std::string(BRSA_STAGE_DIR) + "/lib"}};
    std::vector<BrsaStart> others{ours};
    if (AnotherUserProcess::possible()) {
        BrsaStart theirs = ours;
        theirs.anotherUser = true;
        others.push_back(theirs);
    }
    oneRunAtATime(ours, others);
#endif
}

// Under a umask that takes the owner's write bit the lock is made
// read-only and still taken. Only a user who cannot override a file's mode
// meets it.
TEST_F(BrsaLockFile, UmaskWithoutTheOwnersWriteBitKeepsOneRunAtATime)
{
    needAnotherUserRunningBrsa();
    if (IsSkipped()) return;
    for (const mode_t mask : {0277, 0222}) {
        SCOPED_TRACE(testing::Message() << "umask 0" << std::oct << mask);
        BrsaStart theirs;
        theirs.anotherUser = true;
        theirs.umask = mask;
        BrsaStart ours = theirs;
        ours.anotherUser = false;
        oneRunAtATime(theirs, {theirs, ours});
    }
}

// Two users' runs started at the same moment, many times: one runs, and the
// other, whichever it is, finds the lock taken, never free or half made.
TEST_F(BrsaLockFile, OfTwoUsersRunsStartedTogetherTheOtherIsAnotherInstance)
{
    needAnotherUserRunningBrsa();
    if (IsSkipped()) return;
    constexpr int ROUNDS = 200;
    int wrongLosers = 0;
    std::string firstWrong;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE(round);
        StartingGate gate;
        BrsaStart start;
        start.hold = true;
        start.gate = &gate;
        ChildBrsa ours(start);
        start.anotherUser = true;
        ChildBrsa theirs(start);
        gate.open();
        const auto end = std::chrono::steady_clock::now() + RUN_LIMIT;
        while (!ours.held() && !theirs.held() && !(ours.ended() && theirs.ended()) &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ChildBrsa& winner = ours.held() ? ours : theirs;
        ChildBrsa& loser = ours.held() ? theirs : ours;
        const BrsaResult lost = loser.wait();
        winner.release();
        const BrsaResult won = winner.wait();
        EXPECT_EQ(won.status, 0) << won.out << won.err;
        if (lost.status != 255 || lost.out != ANOTHER_INSTANCE) {
            if (wrongLosers++ == 0) firstWrong = std::to_string(lost.status) + ": " + lost.out + lost.err;
        }
        ASSERT_FALSE(lockNameLeft());
    }
    EXPECT_EQ(wrongLosers, 0) << "of " << ROUNDS << " rounds; the first: " << firstWrong;
}

}  // namespace
