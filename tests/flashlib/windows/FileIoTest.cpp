// Mapped file reading and whole-or-nothing file writing.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "api/core/SystemErrors.h"
#include "fakes/WholeFileScenarios.h"
#include "flashlib/windows/WinTempFolder.h"
#include "image/FileReader.h"
#include "image/FileWriter.h"
#include "windows/api/core/SystemText.h"

namespace {

TEST(FileReaderTest, MapsTheWholeFileAndAnEmptyOneWithoutMapping)
{
    WinTempFolder folder;
    const std::string bytes("\x00\x01\xFF" "hex\r\n", 8);
    FileReader reader;
    ASSERT_TRUE(reader.Open(folder.Write("a.bin", bytes)));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader.GetBuffer()), reader.GetSize()), bytes);
    EXPECT_EQ(reader.GetFilepath(), folder.Path("a.bin"));
    u8 tail[8];
    u32 count = 0;
    ASSERT_TRUE(reader.ReadAt(6, tail, sizeof(tail), count));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(tail), 2), "\r\n");
    reader.Close();
    EXPECT_EQ(reader.GetBuffer(), nullptr);
    EXPECT_EQ(reader.GetSize(), 0u);

    ASSERT_TRUE(reader.Open(folder.Write("empty.bin", "")));
    EXPECT_EQ(reader.GetSize(), 0u);
    EXPECT_NE(reader.GetBuffer(), nullptr);
    EXPECT_EQ(reader.GetFilepath(), "") << "an empty file's path is not kept";
    // A mapped file cannot be deleted; the empty one has no mapping and is closed with the reader.
    reader.Close();
}

TEST(FileReaderTest, MissingFileGivesThePathAndTheSystemMessage)
{
    WinTempFolder folder;
    FileReader reader;
    const std::string path = folder.Path("missing.hex");
    EXPECT_FALSE(reader.Open(path));
    EXPECT_EQ(reader.GetLastError(), path + ": " + SystemMessage(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(reader.GetBuffer(), nullptr);
}

TEST(FileReaderTest, AFileOf4GiBOrMoreIsRefusedWithNoText)
{
    WinTempFolder folder;
    const std::string path = folder.Write("big.bin", "");
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    size.QuadPart = 0x100000000ll;  // sparse where the file system allows
    ASSERT_TRUE(SetFilePointerEx(file, size, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(file));
    CloseHandle(file);

    FileReader reader;
    EXPECT_FALSE(reader.Open(path));
    EXPECT_EQ(reader.GetLastError(), "");
    EXPECT_EQ(reader.GetBuffer(), nullptr);
    EXPECT_EQ(reader.GetSize(), 0u);
}

// Loads of a file while it is saved again and again: a save holds the file
// for a moment once it is in place, which a load waits out, so every load
// gets one whole save and none fails.
TEST(FileReaderTest, LoadsDuringSavesOfTheFileNeverFail)
{
    constexpr int kSaves = 300;
    WinTempFolder folder;
    const std::string path = folder.Write("t.bin", std::string(8192, 'a'));
    std::atomic<bool> saving{true};
    std::atomic<int> failedSaves{0};
    std::thread saver([&] {
        for (int round = 0; round < kSaves; ++round) {
            FileWriter writer;
            const std::string text(8192, round % 2 == 0 ? 'b' : 'a');
            failedSaves += !writer.Create(path, true) || !writer.Write(text.data(), text.size());
            writer.Close();
            failedSaves += !writer.GetLastError().empty();
        }
        saving = false;
    });
    int loads = 0, failed = 0, torn = 0;
    std::string firstFailure;
    // A load a millisecond, as a program that loads the file now and then:
    // one that held it open all the time would keep every save out.
    for (; saving || loads < kSaves; Sleep(1)) {
        FileReader reader;
        ++loads;
        if (!reader.Open(path)) {
            if (++failed == 1) firstFailure = reader.GetLastError();
            continue;
        }
        const std::string text(reinterpret_cast<const char*>(reader.GetBuffer()), reader.GetSize());
        torn += text != std::string(8192, 'a') && text != std::string(8192, 'b');
    }
    saver.join();
    EXPECT_EQ(failed, 0) << "of " << loads << " loads; the first: " << firstFailure;
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(failedSaves, 0);
}

// A file that another program holds open without sharing it for good still
// fails to load, with the system's reason, after about a second.
TEST(FileReaderTest, AFileHeldForGoodFailsWithinAboutASecond)
{
    WinTempFolder folder;
    const std::string path = folder.Write("held.bin", "held");
    const HANDLE holder =
        CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    FileReader reader;
    const auto from = std::chrono::steady_clock::now();
    EXPECT_FALSE(reader.Open(path));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    CloseHandle(holder);
    EXPECT_EQ(reader.GetLastError(), path + ": " + SystemMessage(ERROR_SHARING_VIOLATION));
    EXPECT_GE(seconds, 0.9);
    EXPECT_LT(seconds, 2.0);
}

TEST(FileWriterTest, ExistingFileIsKeptWithoutOverwriteAndReplacedWithIt)
{
    WinTempFolder folder;
    const std::string path = folder.Write("out.hex", "old content");
    FileWriter writer;
    EXPECT_FALSE(writer.Create(path, false));
    EXPECT_EQ(writer.GetLastError(), path + ": " + SystemMessage(kSystemErrorFileExists));
    EXPECT_EQ(folder.Read("out.hex"), "old content");

    ASSERT_TRUE(writer.Create(path, true));
    ASSERT_TRUE(writer.Write("new", 3));
    // Until it is closed the old content stays in place.
    EXPECT_EQ(folder.Read("out.hex"), "old content");
    writer.Close();
    EXPECT_EQ(writer.GetLastError(), "");
    EXPECT_EQ(folder.Read("out.hex"), "new");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.hex"});
}

// A saved file is replaced in one step on its folder: it keeps the old
// file's security descriptor and attributes, is refused cleanly where
// another program holds the old file open without share-delete, takes a
// name no file holds for its temporary, and goes into the folder the save
// began in when a folder link on its path is re-pointed.
TEST(FileWriterTest, ASavedFileIsReplacedInOneStepOnItsFolder)
{
    WinTempFolder folder;
    const std::filesystem::path root(folder.Path(""));
    const auto save = [](const std::string& target) {
        FileWriter writer;
        if (!writer.Create(target, true) || !writer.Write("new", 3)) return false;
        writer.Close();
        return writer.GetLastError().empty();
    };
    const auto saved = [&](const std::string& target, const std::string& real) {
        return save(target) && folder.ReadFile(real) == "new";
    };
    test::ExpectSavesReplaceInOneStepOnTheirFolder(root, "t.hex", save, saved);
}

TEST(FileWriterTest, LargeWritesPassTheBufferAndAFailedCreateThrowsWhenAsked)
{
    WinTempFolder folder;
    std::string big(40000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7);
    {
        FileWriter writer(16384);
        ASSERT_TRUE(writer.Create(folder.Path("big.bin"), false));
        ASSERT_TRUE(writer.Write(big.data(), 100));
        ASSERT_TRUE(writer.Write(big.data() + 100, big.size() - 100));
    }  // the destructor closes
    EXPECT_EQ(folder.Read("big.bin"), big);

    FileWriter writer;
    writer.EnableException(true);
    const std::string path = folder.Path("no\\such\\folder.bin");
    try {
        writer.Create(path, true);
        ADD_FAILURE() << "no exception";
    } catch (const fileio_error& e) {
        EXPECT_EQ(std::string(e.what()), path + ": " + SystemMessage(ERROR_PATH_NOT_FOUND));
    }
}

TEST(FileWriterTest, AFailedWriteLeavesTheOldFileAndNoTemporary)
{
    WinTempFolder folder;
    const std::string path = folder.Write("keep.bin", "original");
    FileWriter writer(16);
    ASSERT_TRUE(writer.Create(path, true));
    // An unreadable source buffer makes the system refuse the write.
    EXPECT_FALSE(writer.Write(reinterpret_cast<const void*>(0x10), 4096));
    EXPECT_EQ(writer.GetLastError().rfind(path + ": ", 0), 0u) << writer.GetLastError();
    writer.Close();
    EXPECT_NE(writer.GetLastError(), "");
    EXPECT_EQ(folder.Read("keep.bin"), "original");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"keep.bin"});
}

}  // namespace
