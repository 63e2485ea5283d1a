#include "program/WholeFile.h"

#include "program/InputFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "fakes/WholeFileScenarios.h"

namespace dwc {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WholeFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("dwc_whole_" + std::to_string(::getpid()) +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST_F(WholeFileTest, ChangesToTheBytesReadStayOutOfTheFile)
{
    // The DSP rewrite patches the bytes it read in place before it saves
    // them elsewhere; the file it read must not change under it.
    const fs::path path = folder / "in.bin";
    const std::vector<uint8_t> original(3 * 4096 + 17, 0x5a);
    writeFile(path, original);

    const std::unique_ptr<InputFile> bytes = InputFile::open(path.string());
    ASSERT_TRUE(bytes);
    ASSERT_EQ(std::vector<uint8_t>(bytes->data(), bytes->data() + bytes->size()), original);
    bytes->data()[0] = 1;
    bytes->data()[bytes->size() - 1] = 2;
    EXPECT_EQ(contents(path), original);
    EXPECT_TRUE(bytes->intact());

    // Written back whole under another name, with the changes.
    const fs::path copy = folder / "out.bin";
    ASSERT_TRUE(writeWholeFile(copy.string(), {std::span<const uint8_t>(bytes->data(), 5),
                                               std::span<const uint8_t>(bytes->data() + 5, bytes->size() - 5)}));
    std::vector<uint8_t> expected = original;
    expected.front() = 1;
    expected.back() = 2;
    EXPECT_EQ(contents(copy), expected);
}

TEST_F(WholeFileTest, AFileChangedAfterItsOpenIsToldOrLeavesTheBytesAsRead)
{
    // Another program may write or cut the input while the converter works
    // on it: every byte can still be read, and either what was read stays,
    // every byte of it, or the change is told.
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<uint8_t> original(size_t(4 * page + 100));
    for (size_t i = 0; i < original.size(); ++i) original[i] = uint8_t(i * 7);
    const std::vector<uint8_t> other(original.size() / 2, 0xee);
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
    };
    const Case cases[] = {
        {"written over in place",
         [&](const fs::path& path) {
             std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
             file.write(reinterpret_cast<const char*>(other.data()), std::streamsize(other.size()));
         }},
        {"cut short", [&](const fs::path& path) { fs::resize_file(path, size_t(page)); }},
        {"copied over by a shorter file", [&](const fs::path& path) { writeFile(path, other); }},
    };
    for (const Case& c : cases) {
        const fs::path path = folder / "in.bin";
        writeFile(path, original);
        const std::unique_ptr<InputFile> bytes = InputFile::open(path.string());
        ASSERT_TRUE(bytes) << c.what;
        c.change(path);
        const std::vector<uint8_t> now(bytes->data(), bytes->data() + bytes->size());
        EXPECT_TRUE(now == original || !bytes->intact()) << c.what;
        // A regular file is mapped here: its change is told whatever it was.
        EXPECT_FALSE(bytes->intact()) << c.what;
    }
}

// Whether the address space of the process can be limited: the sanitizers
// reserve more of it than any limit that leaves room for a test.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DWC_SANITIZED_ADDRESS_SPACE 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(DWC_SANITIZED_ADDRESS_SPACE)
#define DWC_SANITIZED_ADDRESS_SPACE 1
#endif

TEST_F(WholeFileTest, ABufferThatCannotBeHadIsReportedAndNothingIsRead)
{
#ifdef DWC_SANITIZED_ADDRESS_SPACE
    GTEST_SKIP() << "the sanitizers' address space cannot be limited";
#else
    // A file of 512 MiB, without blocks, read by a process that may map only
    // 64 MiB more than it has.
    const fs::path path = folder / "large.bin";
    std::ofstream(path, std::ios::binary).flush();
    fs::resize_file(path, size_t(512) << 20);
    const auto readWithLittleRoom = [&] {
        std::ifstream statm("/proc/self/statm");
        size_t pages = 0;
        statm >> pages;
        const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(64) << 20);
        const rlimit room{limit, limit};
        if (::setrlimit(RLIMIT_AS, &room) != 0) std::exit(2);
        testing::internal::CaptureStdout();
        const bool read = InputFile::open(path.string()) != nullptr;
        std::fprintf(stderr, "%s", testing::internal::GetCapturedStdout().c_str());
        std::exit(read ? 1 : 0);
    };
    EXPECT_EXIT(readWithLittleRoom(), testing::ExitedWithCode(0), "^Failed to allocate buffer for original file\n$");
#endif
}

// Another user re-points a folder link on the output's path, right after
// the look at the target or once the temporary is complete: the output
// still replaces the file looked at, in the folder the save began in, with
// nothing taken from another file, and the other folder stays as it was.
TEST_F(WholeFileTest, ARepointedFolderLinkLeavesTheOutputWhereTheSaveBegan)
{
    const std::vector<uint8_t> bytes = {1, 2, 3};
    const auto save = [&](const std::string& target, const std::string& real) {
        return writeWholeFile(target, bytes.data(), bytes.size()) && contents(real) == bytes;
    };
    EXPECT_GT(::test::ExpectRepointedFoldersUnharmed(folder, "out.elf", save), 0);
}

// The output's temporary takes a name no file holds: files under the names
// that writers once gave their temporaries stand in no save's way, and
// another's file put at the temporary's name stays theirs.
TEST_F(WholeFileTest, TheTemporaryTakesANameNoFileHolds)
{
    const std::vector<uint8_t> bytes = {1, 2, 3};
    const auto save = [&](const std::string& target) { return writeWholeFile(target, bytes.data(), bytes.size()); };
    ::test::ExpectGuessableNamesInNoWay(folder / "guessable", "out.elf", save);
    ::test::ExpectATemporarysNameLeftToWhoeverTakesIt(folder / "taken", "out.elf", save);
}

// An output that replaces a file gets no list from its folder's default:
// the one its mode gives.
TEST_F(WholeFileTest, AReplacedOutputTakesNoListFromItsFolder)
{
    const ::test::DefaultListFolder shared(folder / "shared", "out.elf");
    if (!shared.Ready()) GTEST_SKIP() << "the file system takes no access lists";
    const std::vector<uint8_t> bytes = {1, 2, 3};
    ASSERT_TRUE(writeWholeFile(shared.Target(), bytes.data(), bytes.size()));
    EXPECT_EQ(::test::AccessList(shared.Target()), ::test::DefaultListFolder::kKept);
    EXPECT_EQ(contents(shared.Target()), bytes);
}

// An output under another process's read lease is written at once, and the
// lease stays: the output is never opened for writing, so nothing waits
// for the holder to let go.
TEST_F(WholeFileTest, AnOutputUnderAReadLeaseIsWrittenWithoutBreakingIt)
{
    const fs::path path = folder / "out.elf";
    writeFile(path, {9});
    ::test::LeaseHolder lease(path.string());
    if (!lease.Held()) GTEST_SKIP() << "no read lease can be taken here (the file system or the kernel refuses it)";
    const std::vector<uint8_t> bytes = {1, 2, 3};
    ASSERT_TRUE(writeWholeFile(path.string(), bytes.data(), bytes.size()));
    EXPECT_EQ(contents(path), bytes);
    EXPECT_FALSE(lease.Broken());
}

TEST_F(WholeFileTest, EmptyAndMissingFiles)
{
    const fs::path empty = folder / "empty.bin";
    std::ofstream(empty, std::ios::binary).flush();
    const std::unique_ptr<InputFile> bytes = InputFile::open(empty.string());
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->empty());

    testing::internal::CaptureStdout();
    EXPECT_FALSE(InputFile::open((folder / "none.bin").string()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error in opening file\n");
}

}  // namespace
}  // namespace dwc
