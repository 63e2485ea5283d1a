/*
 * Exercises reading and saving of files against a real temporary folder, and splitting text into
 * lines and writing it. The reader tests fix the size taken at opening, the 32-bit limit and the
 * recorded errors. The writer tests follow one path: Create, buffered Write, then Close, which
 * puts the finished file in place; until then, and after a failure, the old content must stand and
 * no temporary may remain. The text tests compare delivered lines and their numbers, including the
 * number reported by the read that finds the end.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/core/Result.h"
#include "fakes/AccessLists.h"
#include "fakes/WholeFileScenarios.h"
#include "flashlib/image/TempFolder.h"
#include "image/File.h"
#include "image/FileReader.h"
#include "image/FileWriter.h"
#include "image/TextReader.h"
#include "image/TextWriter.h"

namespace {

std::string Contents(const FileReader& r)
{
    // The length is passed explicitly, so zero bytes in the content are compared too and do not
    // end the string.
    return std::string(reinterpret_cast<const char*>(r.GetBuffer()), r.GetSize());
}

TEST(FileReaderTest, MapsWholeFilesAndEmptyOnes)
{
    TempFolder dir;
    FileReader reader;
    ASSERT_TRUE(reader.Open(dir.Write("a.bin", std::string("ab\0cd", 5))));
    EXPECT_EQ(Contents(reader), std::string("ab\0cd", 5));
    EXPECT_EQ(reader.GetFilepath(), dir.Path("a.bin"));
    std::vector<u8> copy;
    reader.CopyTo(copy);
    EXPECT_EQ(copy, (std::vector<u8>{'a', 'b', 0, 'c', 'd'}));
    reader.Close();
    EXPECT_EQ(reader.GetBuffer(), nullptr);
    EXPECT_EQ(reader.GetFilepath(), "");

    // Mapping zero bytes fails on POSIX systems, so an empty file needs its own treatment. A
    // buffer that is not null tells an open empty file from a closed reader, which gives null.
    ASSERT_TRUE(reader.Open(dir.Write("empty", "")));
    EXPECT_EQ(reader.GetSize(), 0u);
    EXPECT_NE(reader.GetBuffer(), nullptr);
    EXPECT_EQ(reader.GetFilepath(), dir.Path("empty"));
}

// Copies from any offset stop at the size the file had when it was opened.
TEST(FileReaderTest, ReadAtCopiesUpToTheEndOfTheFile)
{
    TempFolder dir;
    FileReader reader;
    ASSERT_TRUE(reader.Open(dir.Write("a.bin", "0123456789")));
    // Reading at or past the end succeeds with a count of 0. Offset 0xFFFFFFFF guards against
    // wrapping: adding 5 in 32 bits gives 4, which would look like a range inside the 10 bytes.
    struct Case {
        u32 offset;
        u32 size;
        const char* expected;
    } cases[] = {{0, 4, "0123"}, {7, 10, "789"}, {10, 5, ""}, {0xFFFFFFFF, 5, ""}, {3, 0, ""}};
    for (const Case& c : cases) {
        char out[16] = {};
        // Starts at a value no case expects, so a call that left the count unset would show.
        u32 count = 99;
        ASSERT_TRUE(reader.ReadAt(c.offset, reinterpret_cast<u8*>(out), c.size, count));
        EXPECT_EQ(std::string(out, count), c.expected) << c.offset;
    }
    // The file grows to 14 bytes, but the reader keeps the size 10, so a read at 8 gives 2 bytes
    // and not 6.
    std::ofstream(dir.Path("a.bin"), std::ios::app) << "more";
    u32 count = 0;
    char out[16];
    ASSERT_TRUE(reader.ReadAt(8, reinterpret_cast<u8*>(out), 16, count));
    EXPECT_EQ(count, 2u);

    reader.Close();
    // A closed reader fails and also resets the count, which still holds 2 from the read before.
    EXPECT_FALSE(reader.ReadAt(0, reinterpret_cast<u8*>(out), 4, count));
    EXPECT_EQ(count, 0u);
}

TEST(FileReaderTest, OpenFileReaderRecordsWhyAFileCannotBeRead)
{
    TempFolder dir;
    FileReader reader;
    std::string missing = dir.Path("missing.hex");
    // A missing file has its own code and the bare path as message. Other failures give 0xE3000004
    // and the path followed by a reason.
    EXPECT_EQ(File::OpenFileReader(reader, missing), 0xE3000002u);
    EXPECT_EQ(GetResult(), 0xE3000002u);
    EXPECT_EQ(GetResultInternalMessage(), missing);

    // A folder opens but cannot be mapped.
    std::filesystem::create_directory(dir.Path("folder"));
    EXPECT_EQ(File::OpenFileReader(reader, dir.Path("folder")), 0xE3000004u);
    EXPECT_EQ(GetResultInternalMessage().rfind(dir.Path("folder") + ": ", 0), 0u) << GetResultInternalMessage();
    EXPECT_EQ(reader.GetBuffer(), nullptr);

    // Success has to clear the code and the message the folder left behind, or a caller would see
    // an old error.
    ASSERT_EQ(File::OpenFileReader(reader, dir.Write("ok", "x")), 0u);
    EXPECT_EQ(GetResult(), 0u);
    EXPECT_EQ(GetResultInternalMessage(), "");
}

// Sizes are 32-bit: a file of 4 GiB or more cannot be opened, and like
// every failed open it gives 0xE3000004 with the reader's text.
TEST(FileReaderTest, FilesOf4GiBAndMoreCannotBeOpened)
{
    TempFolder dir;
    std::string big = dir.Write("big.bin", "");
    // One byte more than a 32-bit size can hold; cut down to 32 bits it would read as an empty
    // file.
    std::filesystem::resize_file(big, 0x100000000ull);  // sparse: takes no space
    FileReader reader;
    EXPECT_EQ(File::OpenFileReader(reader, big), 0xE3000004u);
    EXPECT_EQ(reader.GetBuffer(), nullptr);
    EXPECT_NE(GetResultInternalMessage().find("File too large"), std::string::npos);

    // The largest size that fits must still open, which puts the limit exactly between these two
    // sizes.
    std::filesystem::resize_file(big, 0xFFFFFFFFull);
    EXPECT_EQ(File::OpenFileReader(reader, big), 0u);
    EXPECT_EQ(reader.GetSize(), 0xFFFFFFFFu);
}

TEST(FileWriterTest, BufferedWritesArriveWholeAndInOrder)
{
    // Sizes chosen around the 8-byte buffer: below, exactly filling it,
    // exactly its size, and larger than it.
    TempFolder dir;
    FileWriter writer(8);
    ASSERT_TRUE(writer.Create(dir.Path("out"), false));
    std::string expected;
    u32 next = 0;
    // The first two chunks fill the buffer exactly, the third equals its size, and 9 and 20 exceed
    // it. The empty chunk must succeed and change nothing. Together they make 62 bytes.
    for (u32 size : {3u, 5u, 8u, 1u, 7u, 0u, 9u, 2u, 6u, 20u, 1u}) {
        std::string chunk;
        // The letters run on from chunk to chunk (abc, then defgh), so lost, doubled or swapped
        // pieces change the result.
        for (u32 i = 0; i < size; ++i) chunk += static_cast<char>('a' + next++ % 26);
        ASSERT_TRUE(writer.Write(chunk.data(), chunk.size()));
        expected += chunk;
    }
    writer.Close();
    // Asked after Close, because the last buffered bytes are written there and may fail there.
    EXPECT_EQ(writer.GetLastError(), "");
    EXPECT_EQ(dir.Read("out"), expected);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out"});
}

TEST(FileWriterTest, AnExistingFileIsReplacedOnlyWhenAllowedAndOnlyOnClose)
{
    TempFolder dir;
    std::string path = dir.Write("keep.txt", "old");
    FileWriter writer;
    // Without permission to overwrite, Create itself refuses, before any content is taken.
    EXPECT_FALSE(writer.Create(path, false));
    EXPECT_EQ(writer.GetLastError(), path + ": File exists");
    EXPECT_EQ(dir.Read("keep.txt"), "old");

    ASSERT_TRUE(writer.Create(path, true));
    ASSERT_TRUE(writer.Write("new", 3));
    // Still the old text: what has been written becomes visible under this name with Close and not
    // earlier.
    EXPECT_EQ(dir.Read("keep.txt"), "old");
    writer.Close();
    EXPECT_EQ(dir.Read("keep.txt"), "new");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"keep.txt"});

    // From here on the same refusal is thrown as fileio_error and no longer just returned as
    // false.
    writer.EnableException(true);
    EXPECT_THROW(writer.Create(path, false), fileio_error);
}

TEST(FileWriterTest, AFailedWriteLeavesTheOldFileAndNoTemporary)
{
    struct Case {
        bool exceptions;
        u32 bufferSize;
    };
    // With a large buffer the failure appears only when Close flushes.
    for (Case c : {Case{true, 16}, Case{false, 16}, Case{true, 16384}, Case{false, 16384}}) {
        SCOPED_TRACE(testing::Message() << "exceptions " << c.exceptions << " buffer " << c.bufferSize);
        TempFolder dir;
        std::string path = dir.Write("target.hex", "previous content");
        std::string block(1000, 'x');
        {
            // Declared before the writer, so the writer is destroyed first and still under the
            // limit. The limit ends with this block, before the folder is checked.
            FileSizeLimit limit(1024);
            FileWriter writer(c.bufferSize);
            writer.EnableException(c.exceptions);
            ASSERT_TRUE(writer.Create(path, true));
            bool threw = false;
            try {
                // 4000 bytes against a limit of 1024. With the 16-byte buffer the second block
                // crosses it inside the loop; with 16384 bytes all four blocks fit and the failure
                // waits for Close. Without exceptions the loop runs on, and the error must still
                // be there at the end.
                for (int i = 0; i < 4; ++i) writer.Write(block.data(), block.size());
                writer.Close();
            } catch (const fileio_error& e) {
                threw = true;
                EXPECT_EQ(std::string(e.what()), path + ": File too large");
            }
            EXPECT_EQ(threw, c.exceptions);
            if (!c.exceptions) {
                EXPECT_EQ(writer.GetLastError(), path + ": File too large");
            }
            // Closing again still refuses to put the broken file in place.
            EXPECT_EQ(c.exceptions && c.bufferSize == 16, [&] {
                try {
                    // Throws just in the case of exceptions with the small buffer: there a Write
                    // threw, so this is the first Close. With the large buffer the Close above has
                    // already thrown, and a second one stays quiet.
                    writer.Close();
                } catch (const fileio_error&) {
                    return true;
                }
                return false;
            }());
        }
        // In all four cases the old content must survive and the temporary must be gone once the
        // writer is destroyed.
        EXPECT_EQ(dir.Read("target.hex"), "previous content");
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"target.hex"});
    }
}

TEST(FileWriterTest, AWriterLeftByAnExceptionDropsItsFile)
{
    TempFolder dir;
    std::string path = dir.Path("half.txt");
    try {
        FileWriter writer;
        writer.Create(path, false);
        writer.Write("half", 4);
        // Leaves the block with the writer still open, so its destructor runs during unwinding. It
        // must not save half a file as if it were complete.
        throw std::runtime_error("formatting failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(dir.Names().empty());

    {
        // The counterpart: a writer that goes out of scope normally saves its file without an
        // explicit Close.
        FileWriter writer;
        writer.Create(path, false);
        writer.Write("whole", 5);
    }
    EXPECT_EQ(dir.Read("half.txt"), "whole");

    FileWriter writer;
    writer.Create(dir.Path("dropped"), false);
    writer.Write("x", 1);
    // Discard gives up the content for good; the Close after it must not bring the file into
    // being.
    writer.Discard();
    writer.Close();
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"half.txt"});
}

TEST(FileWriterTest, ReplacingThroughASymbolicLinkKeepsTheLink)
{
    TempFolder dir;
    std::string real = dir.Write("real.txt", "old");
    std::filesystem::create_symlink(real, dir.Path("link.txt"));
    FileWriter writer;
    ASSERT_TRUE(writer.Create(dir.Path("link.txt"), true));
    writer.Write("new", 3);
    writer.Close();
    // A new file moved onto the link's own name would replace the link and leave real.txt old, so
    // the writer has to follow the link to its target first.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("link.txt")));
    EXPECT_EQ(dir.Read("real.txt"), "new");
}

// What is no regular file is never written or replaced by a saver: a
// folder, a FIFO and a device are refused with the system's reason.
TEST(FileWriterTest, WhatIsNoRegularFileIsRefused)
{
    TempFolder dir;
    std::filesystem::create_directory(dir.Path("folder"));
    ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0600), 0);
    // Creating a device needs privileges, so failure is expected for ordinary users and merely
    // drops that case and its name from the expected list.
    const bool device = ::mknod(dir.Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {{"folder", "Is a directory"}, {"fifo", "Invalid argument"}, {"null", "Invalid argument"}};
    for (const auto& c : cases) {
        if (std::string(c.name) == "null" && !device) continue;  // only a privileged process makes a device
        FileWriter writer;
        // Overwriting is allowed here, so the refusal comes from the kind of the target and not
        // from its existence. Opening a FIFO for writing could also block until a reader appears.
        EXPECT_FALSE(writer.Create(dir.Path(c.name), true));
        EXPECT_EQ(writer.GetLastError(), dir.Path(c.name) + ": " + c.reason);
    }
    std::vector<std::string> names = dir.Names();
    // Sorted, so the comparison does not depend on the order in which the folder lists its
    // entries.
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected = device ? std::vector<std::string>{"fifo", "folder", "null"}
                                                     : std::vector<std::string>{"fifo", "folder"};
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(std::filesystem::is_fifo(dir.Path("fifo")));
}

// Another user re-points a folder link on the saved file's path, right
// after the look at the target or once the temporary is complete: the file
// still replaces the one looked at, in the folder the save began in, with
// nothing taken from another file, and the other folder stays as it was.
TEST(FileWriterTest, ARepointedFolderLinkLeavesTheFileWhereTheSaveBegan)
{
    TempFolder dir;
    // Writes through target, the path with the link, but reads back through real. It reports
    // success only if no error was recorded and the new text is in the folder the save began in.
    const auto save = [&](const std::string& target, const std::string& real) {
        FileWriter writer;
        if (!writer.Create(target, true) || !writer.Write("new", 3)) return false;
        writer.Close();
        return writer.GetLastError().empty() && test::FileText(real) == "new";
    };
    EXPECT_GT(test::ExpectRepointedFoldersUnharmed(dir.Root(), "x.hex", save), 0);
}

// The saved file's temporary takes a name no file holds: files under the
// names that savers once gave their temporaries stand in no save's way, and
// another's file put at the temporary's name stays theirs.
TEST(FileWriterTest, TheTemporaryTakesANameNoFileHolds)
{
    TempFolder dir;
    // Passed to both helpers below as the save under test; the error text is read after Close
    // because that step can fail as well.
    const auto save = [](const std::string& target) {
        FileWriter writer;
        if (!writer.Create(target, true) || !writer.Write("new", 3)) return false;
        writer.Close();
        return writer.GetLastError().empty();
    };
    // The two scenarios get separate subfolders, so files planted for one cannot disturb the
    // other.
    test::ExpectGuessableNamesInNoWay(dir.Root() / "guessable", "x.hex", save);
    test::ExpectATemporarysNameLeftToWhoeverTakesIt(dir.Root() / "taken", "x.hex", save);
}

// A saved file that replaces another gets no list from its folder's
// default: the one its mode gives.
TEST(FileWriterTest, AReplacedFileTakesNoListFromItsFolder)
{
    TempFolder dir;
    // On Linux a file created in a folder with a default access list inherits that list, so a
    // temporary made beside the target would carry it along unless the writer prevents it.
    const test::DefaultListFolder shared(dir.Root() / "shared", "t.hex");
    if (!shared.Ready()) GTEST_SKIP() << "the file system takes no access lists";
    FileWriter writer;
    ASSERT_TRUE(writer.Create(shared.Target(), true));
    writer.Write("new", 3);
    writer.Close();
    EXPECT_EQ(writer.GetLastError(), "");
    EXPECT_EQ(test::AccessList(shared.Target()), test::DefaultListFolder::kKept);
}

// A file under another process's read lease is saved, and the lease stays:
// the file is never opened for writing.
TEST(FileWriterTest, AFileUnderAReadLeaseIsSavedWithoutBreakingIt)
{
    TempFolder dir;
    FileWriter writer;
    const std::string leased = dir.Write("leased.hex", "old");
    // The kernel breaks a read lease when the file is opened for writing. Putting a new file at
    // the name leaves the leased one untouched, which is why the content can change while the
    // lease holds.
    test::LeaseHolder lease(leased);
    if (!lease.Held()) GTEST_SKIP() << "no read lease can be taken here (the file system or the kernel refuses it)";
    ASSERT_TRUE(writer.Create(leased, true));
    writer.Write("new", 3);
    writer.Close();
    EXPECT_EQ(writer.GetLastError(), "");
    EXPECT_EQ(dir.Read("leased.hex"), "new");
    EXPECT_FALSE(lease.Broken());
}

TEST(FileTest, WholeFileReadingAndWriting)
{
    TempFolder dir;
    std::string path = dir.Path("data.bin");
    // Zero, CR, LF and 0xFF must pass through unchanged: whole-file access is binary, without line
    // end conversion.
    std::vector<u8> bytes{0x00, 0x0D, 0x0A, 0xFF};
    EXPECT_EQ(File::WriteAllData(path, bytes, false), 0u);
    std::vector<u8> back;
    EXPECT_EQ(File::ReadAllData(path, back), 0u);
    EXPECT_EQ(back, bytes);

    // Failed writes share one code, and the message tells the reasons apart: here an existing
    // file, below a missing folder, although overwriting is allowed there.
    EXPECT_EQ(File::WriteAllData(path, {1}, false), 0xE3000006u);
    EXPECT_EQ(GetResultInternalMessage(), path + ": File exists");
    EXPECT_EQ(File::WriteAllData(path, {1}, true), 0u);
    EXPECT_EQ(dir.Read("data.bin"), "\x01");

    std::string inMissingFolder = dir.Path("no/such.bin");
    EXPECT_EQ(File::WriteAllData(inMissingFolder, bytes, true), 0xE3000006u);
    EXPECT_EQ(GetResultInternalMessage(), inMissingFolder + ": No such file or directory");
    EXPECT_EQ(File::ReadAllData(inMissingFolder, back), 0xE3000002u);

    {
        // Four bytes do not fit under a limit of two. The one byte written before must still be
        // there, with no temporary beside it.
        FileSizeLimit limit(2);
        EXPECT_EQ(File::WriteAllData(path, bytes, true), 0xE3000006u);
    }
    EXPECT_EQ(dir.Read("data.bin"), "\x01");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"data.bin"});
}

TEST(FileTest, ExistsTimeAndRemove)
{
    TempFolder dir;
    std::string path = dir.Write("f", "x");
    // A null path counts as a file that does not exist and is not passed on as an error.
    EXPECT_FALSE(File::Exists(nullptr));
    EXPECT_TRUE(File::Exists(path.c_str()));
    EXPECT_GT(File::GetLastWriteTime(path.c_str()), 0);
    EXPECT_EQ(File::RemoveFile(path.c_str()), 0);
    EXPECT_FALSE(File::Exists(path.c_str()));
    // For a missing file the functions answer with plain values: -1 from removing, 0 as the time.
    EXPECT_EQ(File::RemoveFile(path.c_str()), -1);
    EXPECT_EQ(File::GetLastWriteTime(path.c_str()), 0);
}

TEST(FileTest, ExtensionAndFileName)
{
    struct Case {
        const char* text;
        const char* extension;
        const char* name;
    };
    // The name starts after the last slash or backslash, so a path ending in a slash has none. The
    // extension follows the last dot of the whole text and keeps its case, as with HEX.
    for (Case c : {Case{"dir.v2/file", "v2/file", "file"}, Case{"a/b.tar.HEX", "HEX", "b.tar.HEX"},
                   Case{"C:\\work\\img.mot", "mot", "img.mot"}, Case{"noext", "", "noext"},
                   Case{"", "", ""}, Case{"folder/", "", ""}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(File::GetExtension(c.text), c.extension);
        EXPECT_EQ(File::GetFileName(c.text), c.name);
    }
}

// A delivered line with its number, so that one comparison of vectors checks text, order and
// counting together.
struct Line {
    std::string text;
    u32 number;
    bool operator==(const Line&) const = default;
};

// Reads to the end and also hands back the number set by the final, failing read. That is one past
// the last line, counting skipped lines too, so the tests can see that none was lost at the end.
std::vector<Line> AllLines(TextReader& reader, u32* endNumber)
{
    std::vector<Line> lines;
    std::string text;
    u32 number = 0;
    while (reader.ReadLine(text, &number)) lines.push_back({text, number});
    *endNumber = number;
    return lines;
}

TEST(TextReaderTest, SplitsAtEveryKindOfLineEnd)
{
    std::string text = "a\r\nb\rc\n\nd\r\r\ne\r";
    TextReader reader(text.data(), static_cast<u32>(text.size()));
    u32 end = 0;
    EXPECT_EQ(AllLines(reader, &end),
              (std::vector<Line>{{"a", 1}, {"b", 2}, {"c", 3}, {"", 4}, {"d", 5}, {"", 6}, {"e", 7}}));
    EXPECT_EQ(end, 8u);

    // Only the given bytes are read: the lone CR at the end is not paired
    // with what follows it in memory.
    std::string withTail = "x\r\n";
    // Two of the three bytes are given, and counting starts at 10.
    TextReader cut(withTail.data(), 2, 10);
    EXPECT_EQ(AllLines(cut, &end), (std::vector<Line>{{"x", 10}}));
    EXPECT_EQ(end, 11u);
}

// Line ends at every place inside and across the words the search reads.
TEST(TextReaderTest, FindsLineEndsAtEveryPosition)
{
    const char* ends[] = {"\n", "\r", "\r\n"};
    for (u32 length = 0; length < 20; ++length) {
        for (const char* end : ends) {
            std::string text;
            std::vector<Line> expected;
            for (u32 n = 1; n <= 6; ++n) {
                // Adding n % 3 varies the lengths by 1, 2, 0 within one text, so successive line
                // ends fall at different offsets in a word. With length 0 this includes an empty
                // line.
                const std::string line(length + n % 3, static_cast<char>('a' + n));
                text += line + end;
                expected.push_back({line, n});
            }
            // The last line has no line end and must still be delivered, as number 7.
            text += "tail";
            expected.push_back({"tail", 7});
            TextReader reader(text.data(), static_cast<u32>(text.size()));
            u32 last = 0;
            EXPECT_EQ(AllLines(reader, &last), expected) << length << " " << static_cast<int>(end[0]);
        }
    }
}

TEST(TextReaderTest, SkippedLinesAreCountedButNotDelivered)
{
    std::string text = ";one\nkey\n;two\n;three";
    TextReader reader(text.data(), static_cast<u32>(text.size()));
    reader.SetSkipCharacter(';');
    // Four lines, of which only the second is delivered, with its true number 2. The skipped lines
    // after it still count, so the end is 5.
    u32 end = 0;
    EXPECT_EQ(AllLines(reader, &end), (std::vector<Line>{{"key", 2}}));
    EXPECT_EQ(end, 5u);

    // Reset goes back to the start and also forgets the skip character, hence all four lines now.
    reader.Reset();
    EXPECT_EQ(AllLines(reader, &end).size(), 4u);
}

TEST(TextReaderTest, BufferFormCutsLongLinesAndStopsAtZero)
{
    std::string text = std::string("0123456789ABCDEFGHIJ\nnext\nab\0cd\n", 33);
    TextReader reader(text.data(), static_cast<u32>(text.size()));
    char buffer[16];
    u32 number = 0;
    ASSERT_TRUE(reader.ReadLine(buffer, sizeof buffer, &number));
    EXPECT_STREQ(buffer, "0123456789ABCDE");
    ASSERT_TRUE(reader.ReadLine(buffer, sizeof buffer, &number));
    EXPECT_STREQ(buffer, "next");
    EXPECT_EQ(number, 2u);
    ASSERT_TRUE(reader.ReadLine(buffer, sizeof buffer, nullptr));
    EXPECT_STREQ(buffer, "ab");
    // Room for the terminator alone: the line still counts as read and comes out empty.
    char one[1];
    TextReader again(text.data(), static_cast<u32>(text.size()));
    ASSERT_TRUE(again.ReadLine(one, 1, nullptr));
    EXPECT_STREQ(one, "");
    EXPECT_FALSE(reader.ReadLine(buffer, sizeof buffer, nullptr));
}

// The buffer form looks no further into a line than its buffer reaches and
// passes the rest over with the next read: lines of every length around the
// buffer's, with every line end and skipped lines among them, come out as
// the whole lines cut, with the same numbers.
TEST(TextReaderTest, BufferFormPassesOverTheRestOfACutLine)
{
    const char* ends[] = {"\n", "\r", "\r\n"};
    for (const char* end : ends) {
        std::string text;
        for (u32 length = 0; length < 12; ++length) {
            text += std::string(length, static_cast<char>('a' + length)) + end;
            // Skipped lines follow the lengths 1, 5 and 9 and are 2, 6 and 10 characters long with
            // the semicolon: below, at and above what the buffer holds.
            if (length % 4 == 1) text += ";" + std::string(length, 'c') + end;
        }
        text += "tail";
        // Two readers run in step over the same text. The string form gives the full line, and the
        // buffer form must give its first six characters under the same number.
        TextReader whole(text.data(), static_cast<u32>(text.size()));
        TextReader cut(text.data(), static_cast<u32>(text.size()));
        whole.SetSkipCharacter(';');
        cut.SetSkipCharacter(';');
        std::string line;
        char buffer[7];
        u32 wholeNumber = 0;
        u32 cutNumber = 0;
        while (whole.ReadLine(line, &wholeNumber)) {
            ASSERT_TRUE(cut.ReadLine(buffer, sizeof buffer, &cutNumber)) << wholeNumber;
            EXPECT_EQ(buffer, line.substr(0, sizeof buffer - 1)) << wholeNumber << " " << static_cast<int>(end[0]);
            EXPECT_EQ(cutNumber, wholeNumber);
        }
        EXPECT_FALSE(cut.ReadLine(buffer, sizeof buffer, &cutNumber));
        // Both failing reads must report the same end, which shows that the rest of a cut line was
        // never counted as a line.
        EXPECT_EQ(cutNumber, wholeNumber);
    }
}

TEST(TextWriterTest, EndsEveryLineWithCrLf)
{
    TempFolder dir;
    FileWriter writer;
    ASSERT_TRUE(writer.Create(dir.Path("t.txt"), false));
    TextWriter text(writer);
    EXPECT_TRUE(text.WriteLine("first"));
    EXPECT_TRUE(text.WriteLine(""));
    EXPECT_TRUE(text.WriteLine("last"));
    // Only the file writer is closed, so the text writer must have handed over its lines by then
    // and cannot keep any back.
    writer.Close();
    EXPECT_EQ(dir.Read("t.txt"), "first\r\n\r\nlast\r\n");
}

}  // namespace
