/*
 * Checks how content and file names decide a file's kind, how size and CRC are measured, and how a
 * value is looked up in an INI-style file. Texts in memory go to the content check directly
 * through Detail, while CheckFileType, GetFileInfo and ReadProfileString get paths inside a
 * temporary folder. Some of those files are generated by srec_cat or head, and python's zlib
 * supplies the expected CRC, so the expectations do not rest on the code under test. Return values
 * are 0 for success or a 0xE30000xx code.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/core/Result.h"
#include "flashlib/image/TempFolder.h"
#include "flashlib/image/ToolRunner.h"
#include "image/File.h"
#include "image/FileReader.h"

namespace {

// The length comes from the string object, so NUL bytes inside a text count as content.
u32 Detail(const std::string& text)
{
    return File::GetDetailFileType(reinterpret_cast<const u8*>(text.data()), static_cast<u32>(text.size()));
}

TEST(FileKindTest, ContentDecidesByTheFirstNonBlankLine)
{
    // The text is a std::string so that a case can hold a NUL, as the eight-byte sfpr case does.
    struct Case {
        std::string text;
        u32 kind;
    };
    for (const Case& c : {
             // Small differences decide here. The S0 record that yields 21 still does so with a
             // blank and a tab behind it, but falls to plain S-record, 1, once its last digit is
             // gone. In the sectioned texts SecureFile counts only beside ImageFile=TRUE: both
             // give 42, SecureFile alone stays 40.
             Case{"", 0},
             Case{"\n  \r\n\t\x1A\n", 0},
             Case{std::string("sfpr\0\xFF\x01\x02", 8), 60},
             Case{"sfpr", 0},
             Case{"S1", 0},
             Case{"S9030000FC", 1},
             Case{"S0130000436F6E736F6C696461746564204845580E\r\nS9030000FC", 21},
             Case{"S0130000436F6E736F6C696461746564204845580E \t", 21},
             Case{"S0130000436F6E736F6C696461746564204845580", 1},
             Case{":00000001FF", 2},
             Case{":a0", 2},
             Case{":Z0", 0},
             Case{"Sx0", 0},
             Case{"/Consolidated HEX;   \n:00000001FF", 22},
             Case{" /Consolidated HEX;", 0},
             Case{"\n\n:00000001FF", 2},
             Case{"; comment\n:00000001FF", 0},
             Case{"-----BEGIN TESSARO KEY-----\r\nAAAA\r\n", 50},
             Case{"-----BEGIN TESSARO KEY----- x", 0},
             Case{"S1\xC3\xA9xx", 0},
             Case{":" + std::string(2000, '0'), 2},  // long first lines are cut, not refused
             Case{"[Header]\r\nType=Quillon Image File\r\n", 10},
             Case{"[Header]\nType=Quillon Image File\n[FlashDataSecure]\n", 12},
             Case{"[Header]\nType=Quillon Encrypted File\n", 40},
             Case{"[Header]\nType=Quillon Encrypted File\n[File]\nImageFile=TRUE\n", 41},
             Case{"[Header]\nType=Quillon Encrypted File\n[File]\nImageFile=TRUE\nSecureFile=TRUE\n", 42},
             Case{"[Header]\nType=Quillon Encrypted File\n[File]\nSecureFile=true\n", 40},
             Case{"[Header]\nType=quillon image file\n", 0},
             Case{"[Other]\nType=Quillon Image File\n", 0},
             // A repeated section answers with its later occurrence.
             Case{"[Header]\nType=Quillon Encrypted File\n[Header]\nType=Quillon Image File\n", 10},
             Case{"[Header]\nType=Quillon Image File\n[File]\n[Header]\nType=Quillon Encrypted File\n", 40},
             Case{"[Header]\nType=Quillon Encrypted File\n[File]\nSecureFile=TRUE\n[File]\nImageFile=TRUE\n", 41},
         }) {
        // The message is cut to 60 characters because one case is 2001 characters long.
        EXPECT_EQ(Detail(c.text), c.kind) << c.text.substr(0, 60);
    }
}

// Here the name takes part too: any.DDI gives 30 although its content is Intel HEX, and so does an
// empty .ddi, while an empty .hex gives 0. Both consolidated forms give 20, where the content
// check alone tells 21 from 22.
TEST(FileKindTest, NameAndContentOfFilesMadeByOtherTools)
{
    TempFolder dir;
    std::string srec = dir.Path("data.mot");
    std::string hex = dir.Path("data.hex");
    std::string bin = dir.Path("data.bin");
    RunTool("srec_cat -generate 0x1000 0x1400 -random -o " + srec + " -motorola");
    RunTool("srec_cat -generate 0x10000 0x10400 -random -o " + hex + " -intel");
    // Eight bytes repeated 32 times fill the 0x100 addresses; an unrecognised content is kind 0
    // with a successful return, not an error.
    RunTool("srec_cat -generate 0 0x100 -repeat-data 0x7F 0x45 0x4C 0x46 0x01 0x01 0x01 0x00 -o " + bin + " -binary");
    struct Case {
        std::string path;
        u32 kind;
    };
    for (const Case& c : {
             Case{srec, 1},
             Case{hex, 2},
             Case{bin, 0},
             Case{dir.Write("c.mot", "S0130000436F6E736F6C696461746564204845580E\r\nS9030000FC\r\n"), 20},
             Case{dir.Write("c.hex", "/Consolidated HEX;\r\n:00000001FF\r\n"), 20},
             Case{dir.Write("any.DDI", ":00000001FF\r\n"), 30},
             Case{dir.Write("empty.ddi", ""), 30},
             Case{dir.Write("empty.hex", ""), 0},
         }) {
        SCOPED_TRACE(c.path);
        // No case expects 99, so a call that leaves kind unset fails.
        u32 kind = 99;
        EXPECT_EQ(File::CheckFileType(c.path, kind), 0u);
        EXPECT_EQ(kind, c.kind);
    }
    // Starting from 99 again shows that a failed call resets kind to 0.
    u32 kind = 99;
    EXPECT_EQ(File::CheckFileType(dir.Path("missing.hex"), kind), 0xE3000002u);
    EXPECT_EQ(kind, 0u);
}

TEST(FileKindTest, FileInfoGivesSizeAndZlibCrc)
{
    TempFolder dir;
    std::string path = dir.Path("random.bin");
    // An odd size keeps the file from being a whole number of even-sized read blocks.
    RunTool("head -c 100003 /dev/urandom > " + path);
    std::string expected = RunTool("/usr/bin/python3 -c 'import sys, zlib; d = open(sys.argv[1], \"rb\").read(); "
                                   "print(len(d), zlib.crc32(d))' " + path);
    u32 size = 0;
    u32 crc = 0;
    ASSERT_EQ(File::GetFileInfo(path, &size, &crc), 0u);
    // The newline is the one python's print adds.
    EXPECT_EQ(std::to_string(size) + " " + std::to_string(crc) + "\n", expected);
    EXPECT_EQ(File::GetFileInfo(path, nullptr, nullptr), 0u);
    // size and crc still hold the random file's values, so the zeros below must have been written
    // by this call.
    EXPECT_EQ(File::GetFileInfo(dir.Write("empty", ""), &size, &crc), 0u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(crc, 0u);
    EXPECT_EQ(File::GetFileInfo(dir.Path("missing"), &size, &crc), 0xE3000002u);
}

TEST(FileKindTest, ProfileValuesAndWhyTheyAreMissing)
{
    TempFolder dir;
    std::string path = dir.Write("p.ini", "; comment\r\n[Device]\r\nName=QV-2000 = rev B\r\n[Other]\r\nName=x\r\n");
    // Seven characters and the terminator fit, exactly "QV-2000"; the 'z' fill would expose a
    // missing terminator.
    char buffer[8];
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(File::ReadProfileString(path, "Device", "Name", buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "QV-2000");  // cut to size - 1
    // Cutting a value is not reported as an error.
    EXPECT_EQ(GetResult(), 0u);

    char big[64];
    EXPECT_EQ(File::ReadProfileString(path, "Device", "Name", big, sizeof big), 0u);
    // The value starts after the first equals sign; the second one belongs to it.
    EXPECT_STREQ(big, "QV-2000 = rev B");
    // With size 0 there is no room even for a terminator, so the buffer must stay untouched.
    buffer[0] = 'z';
    EXPECT_EQ(File::ReadProfileString(path, "Device", "Name", buffer, 0), 0u);
    EXPECT_EQ(buffer[0], 'z');

    EXPECT_EQ(File::ReadProfileString(path, "Device", "Size", big, sizeof big), 0xE3000008u);
    EXPECT_EQ(GetResultInternalMessage(), "Line: 2");
    EXPECT_EQ(File::ReadProfileString(path, "Missing", "Name", big, sizeof big), 0xE3000008u);
    EXPECT_EQ(GetResultInternalMessage(), "Line: 0");
    EXPECT_EQ(File::ReadProfileString(dir.Path("none.ini"), "Device", "Name", big, sizeof big), 0xE3000002u);
}

}  // namespace
