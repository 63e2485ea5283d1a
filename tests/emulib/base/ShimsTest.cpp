/*
 * Checks Windows-style helper functions on a POSIX system: INI lookups, path splitting,
 * size-bounded string calls, tick counting and a latch for warning codes. The INI tests write a
 * temporary file and read it back through the profile calls, with marker text already in the
 * output so that a buffer left alone differs from one that was written. The clock and the warning
 * latch outlive a single call, so their tests set them to a known state first, and the clock test
 * takes its own clock out again.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "base/Shims.h"
#include "base/WarningLatch.h"

namespace {

class IniTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkstemp writes the chosen name over the six X characters, so the pattern must be a
        // writable array. Only the name is needed; the descriptor is closed because Write opens
        // the file by path.
        char pattern[] = "/tmp/iniXXXXXX";
        const int fd = mkstemp(pattern);
        close(fd);
        path_ = pattern;
    }
    void TearDown() override { std::remove(path_.c_str()); }

    // The stream is a temporary, flushed and closed at the end of the statement, so the text is on
    // disk before the next lookup. Opening truncates, so each case replaces the last one's file.
    void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

    // Three outcomes can be told apart: the file's value, "dflt" where the default was used, and
    // "untouched" where nothing was written.
    std::string Read(const char* section, const char* key, uint32_t* length = nullptr)
    {
        char value[64] = "untouched";
        const uint32_t n = GetPrivateProfileString(section, key, "dflt", value, sizeof value, path_.c_str());
        if (length != nullptr) {
            *length = n;
        }
        return value;
    }

    std::string path_;
};

TEST_F(IniTest, KeysMatchWholeNamesAndAnyLineNamingTheSectionStartsIt)
{
    struct Case {
        const char* file;
        const char* section;
        const char* key;
        const char* value;
        uint32_t length;
    };
    // The table fixes the lookup's own rules. A line merely containing the section name starts the
    // section, so [MOREFILES] and Path=/x/FILES both count for FILES, and a later [OTHER] does not
    // end it. A default is copied out but gives length 0.
    const Case cases[] = {
        {"[FILES]\nBFWFileNameVeska=fw_e.mot\nBFWFileNameVeskaL=fw_l.mot\n", "FILES", "BFWFileNameVeska",
         "fw_e.mot", 8},
        {"[FILES]\nBFWFileNameVeskaL=fw_l.mot\nBFWFileNameVeska=fw_e.mot\n", "FILES", "BFWFileNameVeska",
         "fw_e.mot", 8},
        {"[FILES]\r\nName=fw.mot\r\n", "FILES", "Name", "fw.mot", 6},
        {"[FILES]\nName=\n", "FILES", "Name", "", 0},
        {"[FILES]\nOther=1\n", "FILES", "Name", "dflt", 0},
        {"Name=early\n[FILES]\nName=late\n", "FILES", "Name", "late", 4},
        {"[MOREFILES]\nName=first\n[FILES]\nName=second\n", "FILES", "Name", "first", 5},
        {"Path=/x/FILES\nName=next\n", "FILES", "Name", "next", 4},
        {"[FILES] ; the download files\nName=fw.mot\n", "FILES", "Name", "fw.mot", 6},
        {"[FILES]\n[OTHER]\nName=on\n", "FILES", "Name", "on", 2},
        {"[ENVIRONMENT]\nFirmwareSettings=upd2.ini", "ENVIRONMENT", "FirmwareSettings", "upd2.ini", 8},
    };
    for (const Case& c : cases) {
        Write(c.file);
        uint32_t length = 99;
        EXPECT_EQ(Read(c.section, c.key, &length), c.value) << c.file;
        EXPECT_EQ(length, c.length) << c.file;
    }
}

TEST_F(IniTest, AMissingFileLeavesTheOutputAsItWas)
{
    std::remove(path_.c_str());
    uint32_t length = 99;
    EXPECT_EQ(Read("FILES", "Name", &length), "untouched");
    EXPECT_EQ(length, 0u);
}

TEST_F(IniTest, ValuesLongerThanTheOutputAreCut)
{
    Write("[S]\nK=" + std::string(100, 'x') + "\n");
    char value[8];
    // Eight bytes hold seven characters and the terminator; the result counts the seven.
    EXPECT_EQ(GetPrivateProfileString("S", "K", "", value, sizeof value, path_.c_str()), 7u);
    EXPECT_STREQ(value, "xxxxxxx");
}

TEST_F(IniTest, IntegersInDecimalOrHexadecimal)
{
    // 0x1F is 1 * 16 + 15 = 31. Text that is no number gives the caller's default, just as a
    // missing key does.
    Write("[S]\nHex=0x1F\nDec=31\nText=abc\n");
    EXPECT_EQ(GetPrivateProfileInt("S", "Hex", 5, path_.c_str()), 31u);
    EXPECT_EQ(GetPrivateProfileInt("S", "Dec", 5, path_.c_str()), 31u);
    EXPECT_EQ(GetPrivateProfileInt("S", "Text", 5, path_.c_str()), 5u);
    EXPECT_EQ(GetPrivateProfileInt("S", "None", 5, path_.c_str()), 5u);
}

TEST(SplitPath, DirectoryNameAndExtension)
{
    char directory[32] = "-";
    char name[32] = "-";
    char extension[32] = "-";
    _splitpath_s("/opt/x/fw.mot", nullptr, 0, directory, sizeof directory, name, sizeof name, extension,
                 sizeof extension);
    EXPECT_STREQ(directory, "/opt/x/");
    EXPECT_STREQ(name, "fw");
    EXPECT_STREQ(extension, ".mot");

    // The directory buffer still holds the first call's result, which shows whether this call
    // writes to it.
    char whole[32] = "-";
    _splitpath_s("plain", nullptr, 0, directory, sizeof directory, whole, sizeof whole, nullptr, 0);
    EXPECT_STREQ(directory, "/opt/x/") << "no separator: directory not written";
    EXPECT_STREQ(whole, "plain");
    _splitpath_s("/a.b/c", nullptr, 0, nullptr, 0, name, sizeof name, extension, sizeof extension);
    EXPECT_STREQ(name, "c");
    EXPECT_STREQ(extension, "") << "a dot in a directory is no extension";
}

TEST(BoundedStrings, NeverWritePastTheSize)
{
    char text[6] = "abcde";
    // Size 4 leaves room for "123" and its terminator at index 3, so the 'e' at index 4 must
    // survive. A cut copy reports an error, while a refused append below leaves the text
    // unchanged.
    EXPECT_NE(strcpy_s(text, 4, "123456"), 0);
    EXPECT_STREQ(text, "123");
    EXPECT_EQ(text[4], 'e');
    EXPECT_EQ(strcat_s(text, 6, "45"), 0);
    EXPECT_STREQ(text, "12345");
    EXPECT_NE(strcat_s(text, 6, "6"), 0);
    EXPECT_STREQ(text, "12345");
    EXPECT_EQ(sprintf_s(text, 6, "%d", 1234567), 5);
    EXPECT_STREQ(text, "12345");
    char lower[] = "ab\0cd";
    _strupr_s(lower, sizeof lower);
    EXPECT_STREQ(lower, "AB");
    EXPECT_EQ(lower[3], 'c') << "stops at the terminator";
}

class FakeClock : public qmx::ShimClock {
public:
    uint64_t now = 0;
    uint64_t NowMs() override { return now; }
    void SleepMs(uint32_t ms) override { now += ms; }
};

TEST(ShimClock, TicksAndSleepsGoThroughTheInstalledClock)
{
    FakeClock clock;
    // The low 32 bits are 0x10, which is all the tick count can show.
    clock.now = 0x1'0000'0010;
    qmx::SetShimClock(&clock);
    EXPECT_EQ(GetTickCount(), 0x10u) << "wraps at 32 bits";
    Sleep(50000);
    EXPECT_EQ(GetTickCount(), 0x10u + 50000u);
    // The installed pointer refers to a local object, so it must be withdrawn before the test
    // returns.
    qmx::SetShimClock(nullptr);
    const uint32_t before = GetTickCount();
    Sleep(2);
    // Unsigned 32-bit subtraction gives the right difference even if the counter wraps between the
    // readings.
    EXPECT_GE(uint32_t(GetTickCount() - before), 2u);
}

TEST(WarningLatch, KeepsOnlyTheFirmwareWarnings)
{
    ClrBFWWarning();
    EXPECT_EQ(SetBFWWarning(0x01000000), 0);
    EXPECT_EQ(WarningChk_BFW(), 0u);
    EXPECT_EQ(SetBFWWarning(0x0103012C), 1);
    EXPECT_EQ(SetBFWWarning(0x02000000), 0);
    // The refused 0x02000000 has not replaced the kept code. Reading also empties the latch, so
    // the next reading gives 0.
    EXPECT_EQ(WarningChk_BFW(), 0x0103012Cu);
    EXPECT_EQ(WarningChk_BFW(), 0u);
    SetBFWWarning(0x0103011C);
    InitErrorData_Errchk();
    EXPECT_EQ(WarningChk_BFW(), 0u);
}

}  // namespace
