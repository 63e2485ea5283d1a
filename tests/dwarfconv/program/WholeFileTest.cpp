#include "program/WholeFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

TEST_F(WholeFileTest, ChangesToTheBytesReadStayOutOfTheFile)
{
    // The DSP rewrite patches the bytes it read in place before it saves
    // them elsewhere; the file it read must not change under it.
    const fs::path path = folder / "in.bin";
    const std::vector<uint8_t> original(3 * 4096 + 17, 0x5a);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(original.data()), std::streamsize(original.size()));

    std::optional<FileBytes> bytes = readWholeFile(path.string());
    ASSERT_TRUE(bytes);
    ASSERT_EQ(std::vector<uint8_t>(bytes->data(), bytes->data() + bytes->size()), original);
    bytes->data()[0] = 1;
    bytes->data()[bytes->size() - 1] = 2;
    FileBytes moved = std::move(*bytes);
    EXPECT_EQ(moved.data()[0], 1);
    EXPECT_EQ(contents(path), original);

    // Written back whole under another name, with the changes.
    const fs::path copy = folder / "out.bin";
    ASSERT_TRUE(writeWholeFile(copy.string(), {std::span<const uint8_t>(moved.data(), 5),
                                               std::span<const uint8_t>(moved.data() + 5, moved.size() - 5)}));
    std::vector<uint8_t> expected = original;
    expected.front() = 1;
    expected.back() = 2;
    EXPECT_EQ(contents(copy), expected);
}

TEST_F(WholeFileTest, ReleasedPagesReadTheFileAgainAndPartOfAPageIsKept)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    const fs::path path = folder / "in.bin";
    std::vector<uint8_t> original(size_t(4 * page));
    for (size_t i = 0; i < original.size(); ++i) original[i] = uint8_t(i * 7);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(original.data()), std::streamsize(original.size()));
    std::optional<FileBytes> bytes = readWholeFile(path.string());
    ASSERT_TRUE(bytes && bytes->mapped());
    uint8_t* data = bytes->data();
    for (long at : {page - 1, page, 2 * page, 3 * page}) data[at] ^= 0xff;

    // From one byte before the second page to one byte into the fourth:
    // only the second and third pages lie inside, and they hold the file's
    // bytes again; the changes in the pages around them stay.
    releaseMappedPages(data + page - 1, data + 3 * page + 1);
    EXPECT_EQ(data[page - 1], uint8_t(original[size_t(page - 1)] ^ 0xff));
    EXPECT_EQ(data[page], original[size_t(page)]);
    EXPECT_EQ(data[2 * page], original[size_t(2 * page)]);
    EXPECT_EQ(data[3 * page], uint8_t(original[size_t(3 * page)] ^ 0xff));
    releaseMappedPages(data + 3 * page + 1, data + 4 * page - 1);  // no whole page
    EXPECT_EQ(data[3 * page], uint8_t(original[size_t(3 * page)] ^ 0xff));
}

TEST_F(WholeFileTest, EmptyAndMissingFiles)
{
    const fs::path empty = folder / "empty.bin";
    std::ofstream(empty, std::ios::binary).flush();
    std::optional<FileBytes> bytes = readWholeFile(empty.string());
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->empty());

    testing::internal::CaptureStdout();
    EXPECT_FALSE(readWholeFile((folder / "none.bin").string()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error in opening file\n");
}

}  // namespace
}  // namespace dwc
