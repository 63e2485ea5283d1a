/*
 * Exercises the exports that inspect files without an image handle: kind detection, size with CRC,
 * and lookup in ini files. Expected values come from files made by srec_cat and from Python's
 * zlib, not from the library itself. Results arrive through output pointers, while the return
 * code, the last error and its message text report failure, so the tests read the last error
 * before another call replaces it.
 */
#include <gtest/gtest.h>

#include <string>

#include "flashlib/libqvl/QvlLibrary.h"
#include "flashlib/image/TempFolder.h"
#include "flashlib/image/ToolRunner.h"

namespace {

class FileExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lib.IsLoaded()) << dlerror();
        ASSERT_TRUE(checkFileType && getFileInfo && readProfileString && getLastError && getLastErrorString);
    }

    std::string Message()
    {
        char text[256];
        getLastErrorString(1033, text, sizeof text);
        return text;
    }

    // Declared first because the pointers below are looked up in it during construction.
    QvlLibrary lib;
    decltype(&QVLHex_CheckFileType) checkFileType = QVL_FN(lib, QVLHex_CheckFileType);
    decltype(&QVLHex_GetFileInfo) getFileInfo = QVL_FN(lib, QVLHex_GetFileInfo);
    decltype(&QVL_ReadProfileString) readProfileString = QVL_FN(lib, QVL_ReadProfileString);
    decltype(&QVL_GetLastError) getLastError = QVL_FN(lib, QVL_GetLastError);
    decltype(&QVL_GetLastErrorString) getLastErrorString = QVL_FN(lib, QVL_GetLastErrorString);
    TempFolder dir;
};

TEST_F(FileExportsTest, KindsOfFilesMadeBySrecCat)
{
    struct Case {
        const char* name;
        const char* format;
        u32 kind;
    };
    // Both S-record address lengths count as kind 1, and plain binary, which has no marks of its
    // own, is kind 0.
    for (Case c : {Case{"a.hex", "-intel", 2}, Case{"a.srec", "-motorola", 1}, Case{"a.s28", "-motorola -address-length=3", 1},
                   Case{"a.bin", "-binary", 0}}) {
        SCOPED_TRACE(c.name);
        RunTool("srec_cat -generate 0x8000 0x8800 -repeat-string 'QVL' -o " + dir.Path(c.name) + " " + c.format);
        // 99 is none of the expected kinds, so a call that leaves the output untouched cannot
        // pass.
        u32 kind = 99;
        EXPECT_EQ(checkFileType(dir.Path(c.name).c_str(), &kind), 0u);
        EXPECT_EQ(kind, c.kind);
    }

    u32 kind = 99;
    std::string missing = dir.Path("missing.hex");
    EXPECT_EQ(checkFileType(missing.c_str(), &kind), 0xE3000002u);
    // A failed call still overwrites the output with 0, which is also the kind of a binary file,
    // so a caller has to look at the return code to tell them apart.
    EXPECT_EQ(kind, 0u);
    EXPECT_EQ(Message(), "Cannot find the file specified. (" + missing + ")");
    EXPECT_EQ(checkFileType(nullptr, &kind), 0xE2000001u);
    EXPECT_EQ(checkFileType(missing.c_str(), nullptr), 0xE2000001u);
    // The last error now holds the code of the null-pointer calls and no longer that of the
    // missing file.
    EXPECT_EQ(getLastError(), 0xE2000001u);
}

TEST_F(FileExportsTest, FileInfoMatchesZlib)
{
    std::string path = dir.Path("image.hex");
    RunTool("srec_cat -generate 0 0x20000 -random -o " + path + " -intel");
    // Size and CRC are taken over the bytes of the hex file as stored on disk, not over the
    // 0x20000 data bytes it encodes.
    std::string expected = RunTool("/usr/bin/python3 -c 'import sys, zlib; d = open(sys.argv[1], \"rb\").read(); "
                                   "print(len(d), zlib.crc32(d))' " + path);
    u32 size = 0;
    u32 crc = 0;
    ASSERT_EQ(getFileInfo(path.c_str(), &size, &crc), 0u);
    // The script prints both numbers on one line, hence the blank between them and the newline at
    // the end.
    EXPECT_EQ(std::to_string(size) + " " + std::to_string(crc) + "\n", expected);

    u32 sizeOnly = 0;
    // Either output pointer may be null, and so may both; the path may not.
    EXPECT_EQ(getFileInfo(path.c_str(), &sizeOnly, nullptr), 0u);
    EXPECT_EQ(sizeOnly, size);
    EXPECT_EQ(getFileInfo(path.c_str(), nullptr, nullptr), 0u);
    EXPECT_EQ(getFileInfo(nullptr, &size, &crc), 0xE2000001u);
    EXPECT_EQ(getFileInfo(dir.Path("none").c_str(), &size, &crc), 0xE3000002u);
}

TEST_F(FileExportsTest, ProfileStrings)
{
    std::string path = dir.Write("device.ini", "[Device]\r\nName=QV-2000\r\n");
    char buffer[32] = {};
    // Fails on purpose to leave an error behind, so that the zero read further down shows that a
    // successful call clears it.
    EXPECT_EQ(getFileInfo(nullptr, nullptr, nullptr), 0xE2000001u);
    EXPECT_EQ(readProfileString(path.c_str(), "Device", "Name", buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "QV-2000");
    EXPECT_EQ(getLastError(), 0u);

    EXPECT_EQ(readProfileString(path.c_str(), "Device", "Type", buffer, sizeof buffer), 0xE3000008u);
    EXPECT_EQ(Message(), "The file is corrupted and cannot be opened. (Line: 1)");

    // A section that appears twice answers with its later occurrence.
    std::string twice = dir.Write("twice.ini", "[Device]\r\nName=first\r\n[Other]\r\n[Device]\r\nName=second\r\n");
    EXPECT_EQ(readProfileString(twice.c_str(), "Device", "Name", buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "second");

    // Nulls one of the four pointers per round; the index is printed with a failure to tell which
    // one it was.
    for (int missing = 0; missing < 4; ++missing) {
        const char* file = missing == 0 ? nullptr : path.c_str();
        const char* section = missing == 1 ? nullptr : "Device";
        const char* key = missing == 2 ? nullptr : "Name";
        char* out = missing == 3 ? nullptr : buffer;
        EXPECT_EQ(readProfileString(file, section, key, out, sizeof buffer), 0xE2000001u) << missing;
    }
}

}  // namespace
