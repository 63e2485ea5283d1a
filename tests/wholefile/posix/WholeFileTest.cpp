#include "wholefile/WholeFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>

#include "ScratchFolder.h"
#include "fakes/FileSizeLimit.h"
#include "fakes/WholeFileScenarios.h"
#include "fakes/wholefile/SignalAtCreation.h"
#include "wholefile/TemporaryName.h"

namespace {

using wholefile::Link;
using wholefile::Other;
using wholefile::Policy;

class WholeFile : public ScratchFolder {};

// What the name holds decides what is written: a new file, a temporary
// that replaces the file only once complete, the thing itself where it is,
// or nothing. Looking changes nothing.
TEST_F(WholeFile, WhatTheNameHoldsDecidesWhatIsWritten)
{
    using Type = std::filesystem::file_type;
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;  // what the name holds before
        Policy policy;
        int opened;  // what Open gives
        bool inPlace;
        Type after;           // what the name is afterwards
        const char* written;  // the bytes it then leads to, where it leads to a file
    };
    const auto file = [](const std::string& path) { Put(path, "old"); };
    const auto folder = [](const std::string& path) { std::filesystem::create_directory(path); };
    const auto fifo = [](const std::string& path) { mkfifo(path.c_str(), 0600); };
    const auto linkToFile = [](const std::string& path) {
        Put(path + ".linked", "old");
        std::filesystem::create_symlink(std::filesystem::path(path).filename().string() + ".linked", path);
    };
    const Case cases[] = {
        {"nothing", nullptr, {}, 0, false, Type::regular, "new"},
        {"a file", file, {}, 0, false, Type::regular, "new"},
        {"a file the saver may not overwrite", file, {Other::Refused, Link::Kept, false}, EEXIST, false, Type::regular,
         "old"},
        {"a folder", folder, {}, EISDIR, false, Type::directory, nullptr},
        {"a FIFO without a reader, not waited for", fifo, {Other::WrittenIfReady}, ENXIO, false, Type::fifo, nullptr},
        {"a FIFO, refused", fifo, {Other::Refused}, EINVAL, false, Type::fifo, nullptr},
        {"a link to a file, replaced", linkToFile, {Other::Written, Link::Replaced}, 0, false, Type::regular, "new"},
        {"a link to a file, kept", linkToFile, {Other::Refused, Link::Kept}, 0, false, Type::symlink, "new"},
        {"a link that leads nowhere", [](const std::string& path) { std::filesystem::create_symlink("none", path); },
         {}, 0, false, Type::regular, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path folderOfCase = dir / std::to_string(&c - cases);
        std::filesystem::create_directory(folderOfCase);
        const std::string target = (folderOfCase / "t").string();
        if (c.make) {
            c.make(target);
        }
        // A FIFO is never read: that would wait for a writer.
        const auto bytes = [&] { return std::filesystem::is_regular_file(target) ? Read(target) : std::string(); };
        const std::string before = bytes();
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folderOfCase)) {
            names.insert(entry.path().filename().string());
        }
        wholefile::File out;
        ASSERT_EQ(out.Open(target, c.policy), c.opened);
        EXPECT_EQ(out.IsOpen(), c.opened == 0);
        EXPECT_EQ(out.InPlace(), c.inPlace);
        EXPECT_EQ(bytes(), before) << "the name's bytes stay until the file is complete";
        if (c.opened == 0) {
            ASSERT_EQ(out.Write("new", 3), 0);
            EXPECT_EQ(out.Replace(), 0);
            names.insert("t");
        }
        EXPECT_EQ(std::filesystem::symlink_status(target).type(), c.after);
        if (c.written != nullptr) {
            EXPECT_EQ(bytes(), c.written);
        }
        std::set<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(folderOfCase)) {
            left.insert(entry.path().filename().string());
        }
        EXPECT_EQ(left, names) << "nothing made but the file, and no temporary left";
    }
}

// A device or a FIFO with a reader is written where it is and stays what
// it is; none is replaced.
TEST_F(WholeFile, ADeviceOrAFifoIsWrittenWhereItIs)
{
    const std::string fifo = Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    for (const Other other : {Other::Written, Other::WrittenIfReady}) {
        wholefile::File out;
        ASSERT_EQ(out.Open(fifo, {other}), 0);
        EXPECT_TRUE(out.InPlace());
        EXPECT_EQ(out.Write("new", 3), 0);
        EXPECT_EQ(out.Seek(4096), ESPIPE);
        EXPECT_EQ(out.Replace(), 0);
        char got[8] = {};
        EXPECT_EQ(read(reader, got, sizeof got), 3);
        EXPECT_EQ(std::string(got), "new");
    }
    close(reader);
    EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);

    const std::string device = Path("null");
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "only a privileged process makes a device";
    }
    std::filesystem::create_symlink("null", Path("to-null"));
    for (const std::string& name : {device, Path("to-null")}) {
        EXPECT_EQ(Save(name, "new"), 0) << name;
        EXPECT_EQ(Save(name, "new", {Other::Refused}), EINVAL) << name;
    }
    struct stat after {};
    ASSERT_EQ(lstat(device.c_str(), &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, makedev(1, 3));
    EXPECT_EQ(std::filesystem::symlink_status(Path("to-null")).type(), std::filesystem::file_type::symlink);
    EXPECT_EQ(Names(), (std::set<std::string>{"fifo", "null", "to-null"}));
}

// A write that fails, here for the file-size limit, is reported; the file
// dropped then leaves the target as it was and no temporary.
TEST_F(WholeFile, AFailedWriteLeavesTheTarget)
{
    Put(Path("t"), "old");
    wholefile::File out;
    ASSERT_EQ(out.Open(Path("t"), {}), 0);
    {
        const FileSizeLimit limit(1024);
        const std::string block(4096, 'x');
        EXPECT_EQ(out.Write(block.data(), block.size()), EFBIG);
    }
    out.Discard();
    EXPECT_FALSE(out.IsOpen());
    EXPECT_EQ(Read(Path("t")), "old");
    EXPECT_EQ(Names(), std::set<std::string>{"t"});
    EXPECT_EQ(out.Write("x", 1), EBADF);
    EXPECT_EQ(Save("", "new"), ENOENT);
    EXPECT_EQ(Save(Path("missing/t"), "new"), ENOENT);
}

// The file goes into the folder that was looked at when the save began,
// though another folder takes that folder's name while it is written, or
// a folder link on its path is re-pointed between two steps.
TEST_F(WholeFile, TheFolderLookedAtIsTheOneWrittenIn)
{
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite);
        const std::filesystem::path base = dir / (overwrite ? "replacing" : "new");
        std::filesystem::create_directories(base / "a");
        if (overwrite) {
            Put((base / "a/out").string(), "old");
        }
        wholefile::File out;
        ASSERT_EQ(out.Open((base / "a/out").string(), {Other::Refused, Link::Kept, overwrite}), 0);
        std::filesystem::rename(base / "a", base / "b");
        std::filesystem::create_directory(base / "a");
        ASSERT_EQ(out.Write("new", 3), 0);
        EXPECT_EQ(out.Replace(), 0);
        EXPECT_EQ(Read((base / "b/out").string()), "new");
        EXPECT_TRUE(std::filesystem::is_empty(base / "a"));
    }
    const auto save = [](const std::string& target, const std::string& real) {
        return Save(target, "new") == 0 && Read(real) == "new";
    };
    EXPECT_GT(test::ExpectRepointedFoldersUnharmed(dir / "repointed", "x", save), 0);
}

// Names as long as a name or a whole path may be: the temporary beside the
// file is named and reached so that it fits wherever the file does.
TEST_F(WholeFile, NamesAtTheLengthLimitsAreSaved)
{
    // A folder of folders of up to 200 bytes, its path of this length.
    const auto deep = [&](const std::string& top, size_t length) {
        std::string folder = Path(top);
        while (folder.size() < length) {
            folder += "/" + std::string(std::min<size_t>(200, length - folder.size() - 1), 'f');
        }
        std::filesystem::create_directories(folder);
        return folder;
    };
    const std::string longest(255, 'n');
    const struct Case {
        std::string folder, name;
    } cases[] = {
        {deep("short", 0), longest},
        {deep("short", 0), longest.substr(18) + ".~0123456789abcdef"},  // named like a temporary
        {deep("one", 4093), "n"},                        // paths of 4,095 bytes
        {deep("three", 4091), "nnn"},
    };
    for (const Case& c : cases) {
        const std::string path = c.folder + "/" + c.name;
        SCOPED_TRACE(path.size());
        for (const char* text : {"one", "two"}) {
            EXPECT_EQ(Save(path, text), 0);
            EXPECT_EQ(Read(path), text);
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(c.folder), {}), 1) << "no temporary left";
        }
        std::filesystem::remove(path);
    }
}

// A name drawn for the temporary that a file already holds, whatever it is
// (a folder, a link that would lead to the target, a file), is drawn again;
// the save fails only where every name drawn is taken, which takes knowing
// the bits drawn for it. Names that anyone can guess stand in no save's way,
// and a file put at the temporary's name is never taken for it.
TEST_F(WholeFile, TheTemporaryTakesANameNoFileHolds)
{
    static uint64_t drawn = 0;
    wholefile::SetNameBits([] { return drawn++; });
    Put(Path("t"), "old");
    std::filesystem::create_directory(Path(wholefile::TemporaryName(std::string("t"), 0)));
    symlink(Path("t").c_str(), Path(wholefile::TemporaryName(std::string("t"), 1)).c_str());
    Put(Path(wholefile::TemporaryName(std::string("t"), 2)), "theirs");
    EXPECT_EQ(Save(Path("t"), "new"), 0);
    EXPECT_EQ(Read(Path("t")), "new");
    EXPECT_EQ(Read(Path(wholefile::TemporaryName(std::string("t"), 2))), "theirs");
    EXPECT_EQ(Names().size(), 4u);

    drawn = 0;
    for (uint64_t n = 3; n < 64; ++n) {
        Put(Path(wholefile::TemporaryName(std::string("t"), n)), "theirs");
    }
    EXPECT_EQ(Save(Path("t"), "newer"), EEXIST);
    EXPECT_EQ(Read(Path("t")), "new");
    EXPECT_EQ(Names().size(), 65u);
    wholefile::SetNameBits(nullptr);

    const auto save = [](const std::string& target) { return Save(target, "new") == 0; };
    test::ExpectGuessableNamesInNoWay(dir / "guessable", "x", save);
    test::ExpectATemporarysNameLeftToWhoeverTakesIt(dir / "taken", "x", save);
}

// A program that a signal ends removes the temporaries of its saves under
// way, where they are still the saves' own; a file that another put at such
// a name stays.
TEST_F(WholeFile, UnfinishedTemporariesAreRemovedWhereTheyAreTheSavesOwn)
{
    struct Case {
        std::filesystem::path folder;
        bool taken;  // another's file put at the temporary's name first
        std::filesystem::path temporary;
    };
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "the name taken by another's file" : "the save's own temporary");
        Case c{dir / (taken ? "taken" : "own"), taken, {}};
        std::filesystem::create_directory(c.folder);
        Put((c.folder / "t").string(), "old");
        wholefile::SetStepCall(
            [](wholefile::Step step, void* context) {
                auto* c = static_cast<Case*>(context);
                if (step != wholefile::Step::Replacing) return;
                for (const auto& entry : std::filesystem::directory_iterator(c->folder)) {
                    if (entry.path().filename() != "t") c->temporary = entry.path();
                }
                if (c->taken) {
                    Put((c->folder / "theirs").string(), "theirs");
                    std::filesystem::rename(c->folder / "theirs", c->temporary);
                }
                wholefile::RemoveUnfinishedTemporaries();
            },
            &c);
        EXPECT_EQ(Save((c.folder / "t").string(), "new"), ESTALE);
        wholefile::SetStepCall(nullptr, nullptr);
        EXPECT_EQ(Read((c.folder / "t").string()), "old");
        EXPECT_EQ(std::filesystem::exists(c.temporary), taken);
        if (taken) {
            EXPECT_EQ(Read(c.temporary.string()), "theirs");
        }
        EXPECT_EQ(Names(c.folder.filename().string()).size(), taken ? 2u : 1u);
    }
}

// A signal that would end the program as a save's temporary has just been
// made, before a handler could find it, waits until the temporary is held:
// the handler then removes it, and the program ends by that signal with the
// old file kept and nothing left beside it.
TEST_F(WholeFile, ASignalAsTheTemporaryIsMadeWaitsUntilTheHandlerFindsIt)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        Put(Path("t"), "old");
        const pid_t saver = fork();
        ASSERT_GE(saver, 0);
        if (saver == 0) {
            test::RaiseAsTheTemporaryIsMade(signal);
            Save(Path("t"), "new");
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(saver, &status, 0), saver);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(Read(Path("t")), "old");
        EXPECT_EQ(Names(), std::set<std::string>{"t"});
    }
}

// Two processes that save one file at once leave it whole, one's or the
// other's, at every moment, and each of their saves succeeds.
TEST_F(WholeFile, TwoSaversOfOneFileLeaveItWhole)
{
    constexpr int kRounds = 200;
    constexpr size_t kSize = 1 << 16;
    const std::string target = Path("t");
    Put(target, std::string(kSize, 'a'));
    pid_t savers[2];
    for (int i = 0; i < 2; ++i) {
        savers[i] = fork();
        ASSERT_GE(savers[i], 0);
        if (savers[i] == 0) {
            const std::string text(kSize, i == 0 ? 'a' : 'b');
            int failed = 0;
            for (int round = 0; round < kRounds; ++round) {
                failed += Save(target, text) != 0;
            }
            _exit(failed);
        }
    }
    int torn = 0;
    for (int running = 2; running > 0;) {
        const std::string now = Read(target);
        torn += now != std::string(kSize, 'a') && now != std::string(kSize, 'b');
        int status = 0;
        for (pid_t& saver : savers) {
            if (saver > 0 && waitpid(saver, &status, WNOHANG) == saver) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failed saves: " << status;
                saver = -1;
                --running;
            }
        }
    }
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(Names(), std::set<std::string>{"t"});
}

}  // namespace
