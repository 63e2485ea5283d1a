/*
 * Checks that a DeviceInfo written by SaveParameter and read by LoadParameter survives the trip,
 * and that bad files or unwritable descriptions are refused. Describe fills a device whose saved
 * text must equal SAVED_BODY, so that constant serves both as the expected output and as the raw
 * material for input files. Failure cases edit it with Replaced, close it again with Sealed so
 * that the checksum matches, and hand it to the fixture's Load, which writes it to a temporary
 * folder. Results are judged by the return code, the internal message with its line number, and
 * what is left in the description or on disk.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "flashlib/image/TempFolder.h"
#include "flashlib/image/ToolRunner.h"
#include "image/Checksum.h"
#include "image/File.h"

namespace {

// Type and protocol go through CreateMemoryArea, which supplies the remaining fields such as the
// name; the geometry is then overwritten. The five values after the size follow the order of the
// keys in the file: erase, write, sum and read unit, then attribute.
tag_QVL_MemoryAreaInfo Area(u32 type, u32 start, u32 size, u32 erase, u32 write, u32 sum, u32 read, u32 attribute,
                            u32 protocol = 1)
{
    tag_QVL_MemoryAreaInfo a = MemoryInfo::CreateMemoryArea(type, protocol);
    a.start = start;
    a.size = size;
    a.eraseUnit = erase;
    a.writeUnit = write;
    a.checksumUnit = sum;
    a.readUnit = read;
    a.attribute = attribute;
    return a;
}

// A small connected device: two visible areas, one internal area, two
// numbered blocks and the user boot block.
void Describe(DeviceInfo& d)
{
    d.deviceType = 3;
    d.protocolCode = 1;
    d.deviceCode = {0x12, 0xAB};
    d.productName = "R5F100";
    d.supportFAW = true;
    d.clockMode = 2;
    d.supportedClocks = {1, 2};
    d.oscFrequency = {1000000, 20000000};
    d.cpuFrequency = {1000000, 32000000};
    d.cpuRatios = {Ratio{1, 1}, Ratio{2, 1}};
    d.memory.AddArea(Area(AREA_CODE_FLASH_1, 0, 0x40000, 0x400, 0x100, 0x100, 1, 0));
    // This area must not reach the file: SAVED_BODY counts two areas, and its second section is
    // the data flash added after this one.
    d.memory.AddArea(Area(AREA_INTERNAL, 0xFFF00000, 0x100, 0, 0, 0, 0, AREA_ATTR_INTERNAL));
    d.memory.AddArea(Area(AREA_DATA_FLASH_1, 0xF1000, 0x2000, 0x100, 4, 4, 1, 0));
    d.memory.AddBlockInfo(0, 0, 0x3FF);
    // Number 128 stands for the user boot block, written as "Block UB" and left out of "Block
    // Count". It is added between blocks 0 and 1 so that the expected text also shows the blocks
    // in numbered order, not in the order of adding.
    d.memory.AddBlockInfo(128, 0x10000, 0x1FFFF);
    d.memory.AddBlockInfo(1, 0x400, 0x7FF);
    // Saving a freshly constructed description gives INVALID_STATE, so this one is marked complete
    // before the tests save it.
    d.SetLoadComplete();
}

const char* const SAVED_BODY =
    "[Header]\r\n"
    "Description=Quillon Configuration File\r\n"
    "File Type=3.3\r\n"
    "[Device Info]\r\n"
    "Device Type=3\r\n"
    "Protocol=1\r\n"
    "Device Code=12AB\r\n"
    "Product Name=R5F100\r\n"
    "Support FAW=TRUE\r\n"
    "Support AWPR=FALSE\r\n"
    "Support ESW=FALSE\r\n"
    "Support BANKSWP=FALSE\r\n"
    "Support Header=FALSE\r\n"
    "Memory Area Count=2\r\n"
    "External Memory Area Count=0\r\n"
    "[Clock Info]\r\n"
    "Clock Mode=2\r\n"
    "Support Clock=1,2\r\n"
    "OSC Frequency Range=1000000,20000000\r\n"
    "CPU Frequency Range=1000000,32000000\r\n"
    "SCI Frequency Range=0,0\r\n"
    "CPU Ratio=1/1,2/1\r\n"
    "SCI Ratio=\r\n"
    "[Memory Area 0]\r\n"
    "Area Type=0x00000001\r\n"
    "Start Address=0x00000000\r\n"
    "Size=0x00040000\r\n"
    "Erase Unit Size=0x00000400\r\n"
    "Write Unit Size=0x00000100\r\n"
    "Sum Unit Size=0x00000100\r\n"
    "Read Unit Size=0x00000001\r\n"
    "Attribute=0x00000000\r\n"
    "[Memory Area 1]\r\n"
    "Area Type=0x00000010\r\n"
    "Start Address=0x000F1000\r\n"
    "Size=0x00002000\r\n"
    "Erase Unit Size=0x00000100\r\n"
    "Write Unit Size=0x00000004\r\n"
    "Sum Unit Size=0x00000004\r\n"
    "Read Unit Size=0x00000001\r\n"
    "Attribute=0x00000000\r\n"
    "[Block Info]\r\n"
    "Block Count=2\r\n"
    "Block 0=0x00000000,0x000003FF\r\n"
    "Block 1=0x00000400,0x000007FF\r\n"
    "Block UB=0x00010000,0x0001FFFF\r\n";

// The text with its closing checksum section, as a well-formed file has it.
std::string Sealed(const std::string& body)
{
    // The code runs on over all lines, each fed in without its "\r\n". Every line of the body, the
    // last one included, must end in "\r\n", because the loop takes the length of a line from
    // where that pair is found. An empty body leaves the start value untouched.
    Sum_CRC32 crc;
    crc.Initialize();
    size_t at = 0;
    while (at < body.size()) {
        size_t end = body.find("\r\n", at);
        crc.Calc(reinterpret_cast<const u8*>(body.data() + at), end - at);
        at = end + 2;
    }
    return body + "[Checksum]\r\n" + string_Format("Checksum=0x%08X\r\n", crc.value);
}

// Changes the first occurrence and no later one, so a text that appears in both area sections
// needs enough context to pick the right one. A search text that is not found fails the test,
// since the case would otherwise run on unedited input.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// GoogleTest builds a new fixture for each test, but within one test the same description takes
// every Load. A later load therefore meets whatever the earlier one left, which lets the tests see
// whether a refusal clears it.
class DeviceParameterFileTest : public ::testing::Test {
protected:
    // Loads a text into a description of the given device type.
    u32 Load(const std::string& text, u32 deviceType = 3)
    {
        // Set before loading because the loader compares the file's "Device Type" with it: a file
        // of type 3 loaded as type 1 is refused as corrupted.
        loaded.deviceType = deviceType;
        return loaded.LoadParameter(folder.Write("in.ini", text).c_str());
    }

    void ExpectReset()
    {
        EXPECT_FALSE(loaded.IsLoadCompleted());
        EXPECT_TRUE(loaded.memory.GetAreas().empty());
        EXPECT_TRUE(loaded.productName.empty());
    }

    TempFolder folder;
    DeviceInfo loaded;
};

TEST_F(DeviceParameterFileTest, SavesTheDescriptionInItsTextForm)
{
    DeviceInfo d;
    Describe(d);
    const std::string path = folder.Path("device.ini");
    ASSERT_EQ(d.SaveParameter(path.c_str()), 0u);
    const std::string saved = folder.Read("device.ini");
    // Compares just the leading part, so that a difference in the body is reported apart from one
    // in the checksum, which is checked below against a separate implementation.
    ASSERT_EQ(saved.substr(0, std::strlen(SAVED_BODY)), SAVED_BODY);

    // The closing code is the CRC-32/MPEG-2 of the lines before it, without their ends.
    const std::string crc = RunTool(
        "/usr/bin/python3 -c \"import crcmod.predefined,sys; t=open(sys.argv[1],'rb').read();"
        "b=t[:t.index(b'[Checksum]')]; f=crcmod.predefined.mkCrcFun('crc-32-mpeg');"
        "print('0x%08X' % f(b.replace(b'\\r\\n',b'')))\" " + path);
    // The tool's output ends in a newline; the first ten characters are "0x" and the eight
    // hexadecimal digits.
    EXPECT_EQ(saved.substr(std::strlen(SAVED_BODY)), "[Checksum]\r\nChecksum=" + crc.substr(0, 10) + "\r\n");
    EXPECT_EQ(folder.Names().size(), 1u) << "no temporary left behind";
}

// Sends one description through three files: the original is saved as the first, loaded and saved
// as the second, then loaded and saved as the third. The additions to the described device cover
// what SAVED_BODY leaves at FALSE or 0, namely header support, a second data flash and external
// memory.
TEST_F(DeviceParameterFileTest, LoadRebuildsTheDescriptionAndSavesTheSameBytes)
{
    DeviceInfo d;
    Describe(d);
    d.supportHeader = true;
    d.memory.AddArea(Area(AREA_DATA_FLASH_2_ALIAS, 0xF3000, 0x1000, 0x100, 4, 4, 1, 0));
    // The flag and the list are separate fields, so both are set; the loader has to restore both.
    d.externalMemory = true;
    d.externalMemoryAreas.push_back(Area(AREA_EXTERNAL_FLASH, 0x10000000, 0x100000, 0x1000, 0x100, 0x100, 4, 0));
    ASSERT_EQ(d.SaveParameter(folder.Path("first.ini").c_str()), 0u);

    loaded.deviceType = 3;
    ASSERT_EQ(loaded.LoadParameter(folder.Path("first.ini").c_str()), 0u);
    EXPECT_TRUE(loaded.IsLoadCompleted());
    EXPECT_EQ(loaded.productName, "R5F100");
    EXPECT_EQ(loaded.deviceCode, (std::vector<u8>{0x12, 0xAB}));
    EXPECT_TRUE(loaded.supportFAW);
    EXPECT_TRUE(loaded.supportHeader);
    EXPECT_EQ(loaded.cpuFrequency.maximum, 32000000u);
    ASSERT_EQ(loaded.cpuRatios.size(), 2u);
    EXPECT_EQ(loaded.cpuRatios[1].first, 2);
    const auto& areas = loaded.memory.GetAreas();
    // Two visible areas from Describe plus the data flash added above make three.
    ASSERT_EQ(areas.size(), 3u) << "the internal area is not in the file";
    EXPECT_EQ(areas[0].writeUnit, 0x100u);
    // The other code of data flash 2 comes back as data flash 2 under its old name.
    EXPECT_EQ(areas[2].type, AREA_DATA_FLASH_2);
    EXPECT_STREQ(areas[2].name, "Data Flash 2");
    Address ub{};
    // "Block UB" has no number in the file, so the loader must give it 128 again. It also counts
    // among the three blocks checked below.
    ASSERT_TRUE(loaded.memory.GetBlockInfo(128, ub));
    EXPECT_EQ(ub.start, 0x10000u);
    EXPECT_EQ(loaded.memory.GetBlocks().size(), 3u);
    ASSERT_EQ(loaded.externalMemoryAreas.size(), 1u);
    EXPECT_EQ(loaded.externalMemoryAreas[0].readUnit, 4u);
    EXPECT_TRUE(loaded.externalMemory);

    // Loaded once more from its own save, the description writes the same bytes.
    ASSERT_EQ(loaded.SaveParameter(folder.Path("second.ini").c_str()), 0u);
    DeviceInfo again;
    again.deviceType = 3;
    ASSERT_EQ(again.LoadParameter(folder.Path("second.ini").c_str()), 0u);
    ASSERT_EQ(again.SaveParameter(folder.Path("third.ini").c_str()), 0u);
    EXPECT_EQ(folder.Read("second.ini"), folder.Read("third.ini"));
    // Only the sizes are compared here, because the first file can hold the alias code of data
    // flash 2 while the second holds the plain one. Area types are written with a fixed eight
    // digits, so the length stays the same.
    EXPECT_EQ(folder.Read("first.ini").size(), folder.Read("second.ini").size());
}

TEST_F(DeviceParameterFileTest, AnEditBeforeTheChecksumIsCorruption)
{
    const std::string good = Sealed(SAVED_BODY);
    // Proves that the unedited text is accepted, so the refusals below come from the edits alone.
    // It also fills the description, which gives the first ExpectReset something to find cleared.
    ASSERT_EQ(Load(good), 0u);
    // Checksum key on the line after the section header, after the body's lines.
    const u32 checksumLine = 48;
    // The edits touch a text value, a number and a section name, and the old checksum is kept on
    // purpose. Whichever line was edited, the message names the line of the checksum key.
    const std::vector<std::string> edits = {Replaced(good, "R5F100", "R5F101"),
                                            Replaced(good, "Size=0x00040000", "Size=0x00040001"),
                                            Replaced(good, "[Clock Info]", "[Clock Infp]")};
    for (const std::string& text : edits) {
        EXPECT_EQ(Load(text), qvlerr::FILE_CORRUPTED);
        EXPECT_EQ(GetResultInternalMessage(), folder.Path("in.ini") + string_Format(", Line: %u", checksumLine));
        ExpectReset();
    }
}

TEST_F(DeviceParameterFileTest, HeaderAndIntegrityRefusals)
{
    const std::string body = SAVED_BODY;
    // The version cases show that major and minor are compared as whole numbers, up to 3.3. 2.13
    // loads although 13 is above 3, and 3.10 is refused because 10 is above 3, where a decimal
    // reading would place it below 3.3. The header-only failure uses 0xFFFFFFFF, the CRC over no
    // lines at all, so that its checksum matches and the missing header decides.
    struct Case {
        std::string text;
        u32 result;
    } cases[] = {
        {body, qvlerr::FILE_TYPE_NOT_SUPPORTED},                       // no checksum section
        {"", qvlerr::FILE_TYPE_NOT_SUPPORTED},
        {"[Checksum]\r\nChecksum=0xFFFFFFFF", qvlerr::FILE_TYPE_NOT_SUPPORTED},  // sealed, but no header
        {body + "[Checksum]\r\nChecksum=\r\n", 0},  // no single number: nothing to test
        {body + "[Checksum]\r\nChecksum=0x1,0x2\r\n", 0},
        {Sealed(Replaced(body, "Configuration File", "Configuration file")), qvlerr::FILE_TYPE_NOT_SUPPORTED},
        {Sealed(Replaced(body, "File Type=3.3\r\n", "")), qvlerr::FILE_TYPE_NOT_SUPPORTED},
        {Sealed(Replaced(body, "File Type=3.3", "File Type=3.0")), 0},
        {Sealed(Replaced(body, "File Type=3.3", "File Type=2.13")), 0},
        {Sealed(Replaced(body, "File Type=3.3", "File Type=3.4")), qvlerr::FILE_TYPE_NOT_SUPPORTED},
        {Sealed(Replaced(body, "File Type=3.3", "File Type=4.0")), qvlerr::FILE_TYPE_NOT_SUPPORTED},
        {Sealed(Replaced(body, "File Type=3.3", "File Type=3.10")), qvlerr::FILE_TYPE_NOT_SUPPORTED},
        {Sealed(Replaced(body, "File Type=3.3", "File Type=3")), qvlerr::FILE_TYPE_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Load(c.text), c.result) << c.text.substr(0, 90);
        // Completion must follow the result of the latest load. Accepted and refused texts
        // alternate on the same object, so a flag left over from an earlier case would show.
        EXPECT_EQ(loaded.IsLoadCompleted(), c.result == 0);
    }
    // Load would create its file first, so the missing file is passed to the loader directly.
    loaded.deviceType = 3;
    EXPECT_EQ(loaded.LoadParameter(folder.Path("absent.ini").c_str()), qvlerr::FILE_NOT_FOUND);
}

// Each text is sealed after its edit, so the checksum matches and the content itself must cause
// the refusal.
TEST_F(DeviceParameterFileTest, ContentFailuresResetAndNameTheLine)
{
    const std::string body = SAVED_BODY;
    // Ends without "Read Unit Size" on purpose. One case appends it as it is to test the missing
    // key; the other adds that key so that the bad area type is the sole fault.
    const std::string external =
        "[External Memory Area 0]\r\nArea Type=0x40000000\r\nStart Address=0x10000000\r\nSize=0x00100000\r\n"
        "Erase Unit Size=0x00001000\r\nWrite Unit Size=0x00000100\r\nSum Unit Size=0x00000100\r\n"
        "Attribute=0x00000000\r\n";
    struct Case {
        const char* what;
        std::string text;
        u32 deviceType;
        u32 line;
    } cases[] = {
        {"another device type", body, 1, 5},
        {"no device type", Replaced(body, "Device Type=3\r\n", ""), 3, 4},
        {"three values in a range", Replaced(body, "SCI Frequency Range=0,0", "SCI Frequency Range=0,0,0"), 3, 21},
        {"a ratio without a slash", Replaced(body, "CPU Ratio=1/1,2/1", "CPU Ratio=1/1,2"), 3, 22},
        {"no area count", Replaced(body, "Memory Area Count=2\r\n", ""), 3, 4},
        {"an area missing", Replaced(body, "Memory Area Count=2", "Memory Area Count=3"), 3, 0},
        {"no area type", Replaced(body, "Area Type=0x00000010\r\n", ""), 3, 33},
        {"no attribute", Replaced(body, "Attribute=0x00000000\r\n[Block", "[Block"), 3, 33},
        {"an empty area", Replaced(body, "Size=0x00002000", "Size=0x00000000"), 3, 36},
        {"an area past the top", Replaced(body, "Start Address=0x000F1000", "Start Address=0xFFFFF000"), 3, 36},
        {"a block missing", Replaced(body, "Block Count=2", "Block Count=3"), 3, 42},
        {"a block given twice, the first of one value",
         Replaced(body, "Block 1=0x00000400", "Block 1=0x00000400\r\nBlock 1=0x00000400"), 3, 45},
        {"a user boot block of one value", Replaced(body, "Block UB=0x00010000,0x0001FFFF", "Block UB=0x00010000"),
         3, 46},
        {"an external area without its read unit",
         Replaced(body, "External Memory Area Count=0", "External Memory Area Count=1") + external, 3, 47},
        {"an external area type that is no number",
         Replaced(body, "External Memory Area Count=0", "External Memory Area Count=1") +
             Replaced(external, "Area Type=0x40000000", "Area Type=none") + "Read Unit Size=0x00000001\r\n",
         3, 48},
        {"more external areas than a file holds",
         Replaced(body, "External Memory Area Count=0", "External Memory Area Count=2000000000"), 3, 15},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Load(Sealed(c.text), c.deviceType), qvlerr::FILE_CORRUPTED) << c.what;
        EXPECT_EQ(GetResultInternalMessage(), folder.Path("in.ini") + string_Format(", Line: %u", c.line)) << c.what;
        ExpectReset();
    }
}

TEST_F(DeviceParameterFileTest, DefaultsForKeysAFileMayLeaveOut)
{
    std::string text = Replaced(SAVED_BODY, "Protocol=1\r\n", "");
    // Matches the first area alone, because the second has a sum unit of 4.
    text = Replaced(text, "Sum Unit Size=0x00000100\r\nRead Unit Size=0x00000001\r\n", "");
    text = Replaced(text, "OSC Frequency Range=1000000,20000000\r\n", "");
    // Leaving out the area type is tolerated, unlike a type that is present but not a number,
    // which the test above expects to be refused.
    text += "[External Memory Area 0]\r\nStart Address=0x1\r\n";
    text = Replaced(text, "External Memory Area Count=0", "External Memory Area Count=1");
    ASSERT_EQ(Load(Sealed(text)), 0u);
    EXPECT_EQ(loaded.protocolCode, 1u) << "decided from device type 3";
    const auto& code = loaded.memory.GetAreas()[0];
    // The default must agree with the helper that decides it, and the next check pins the actual
    // number, so a change inside the helper cannot pass unseen.
    EXPECT_EQ(code.checksumUnit, loaded._DecideChecksumUnitSize(AREA_CODE_FLASH_1, 0x100));
    EXPECT_EQ(code.checksumUnit, 0x100u);
    EXPECT_EQ(code.readUnit, 1u);
    EXPECT_EQ(loaded.oscFrequency.minimum, 0u);
    EXPECT_EQ(loaded.oscFrequency.maximum, 0u);
    // A section without an area type is skipped; the count alone marks external memory.
    EXPECT_TRUE(loaded.externalMemoryAreas.empty());
    EXPECT_TRUE(loaded.externalMemory);

    // Device type 1 decides from the length of its device code.
    std::string type1 = Replaced(Replaced(SAVED_BODY, "Protocol=1\r\n", ""), "Device Type=3", "Device Type=1");
    // Four code bytes, 01 02 03 04, lead to protocol 3. The two bytes 12 AB of the unedited text
    // lead to no decision, which the next load tests.
    ASSERT_EQ(Load(Sealed(Replaced(type1, "Device Code=12AB", "Device Code=01020304")), 1), 0u);
    EXPECT_EQ(loaded.protocolCode, 3u);
    // Undecidable: refused, what was read so far stays and the description is not loaded.
    EXPECT_EQ(Load(Sealed(type1), 1), qvlerr::FILE_TYPE_NOT_SUPPORTED);
    EXPECT_FALSE(loaded.IsLoadCompleted());
    // This refusal differs from FILE_CORRUPTED, after which ExpectReset finds the name empty.
    EXPECT_EQ(loaded.productName, "R5F100");
}

// For device type 9 the saver writes how many external areas there are but no sections for them.
// The loader must accept such a file, set the flag from the count and leave the list empty.
TEST_F(DeviceParameterFileTest, RadioSocSessionsWriteTheExternalCountOnly)
{
    DeviceInfo d;
    Describe(d);
    d.deviceType = 9;
    d.externalMemory = true;
    d.externalMemoryAreas.push_back(Area(AREA_EXTERNAL_FLASH, 0x10000000, 0x100000, 0x1000, 0x100, 0x100, 4, 0));
    ASSERT_EQ(d.SaveParameter(folder.Path("soc.ini").c_str()), 0u);
    const std::string saved = folder.Read("soc.ini");
    EXPECT_NE(saved.find("External Memory Area Count=1\r\n"), std::string::npos);
    EXPECT_EQ(saved.find("[External Memory Area 0]"), std::string::npos);

    loaded.deviceType = 9;
    ASSERT_EQ(loaded.LoadParameter(folder.Path("soc.ini").c_str()), 0u);
    EXPECT_TRUE(loaded.externalMemory);
    EXPECT_TRUE(loaded.externalMemoryAreas.empty());
}

// What the saver writes the loader loads: an area over the whole address
// space (size 0 at address 0) goes out and comes back; an area whose span
// wraps past the top, which the loader refuses, is refused by the saver
// before a file exists.
TEST_F(DeviceParameterFileTest, WhatTheSaverWritesTheLoaderLoads)
{
    DeviceInfo whole;
    Describe(whole);
    // Drops the areas and blocks from Describe, since an area over the whole address space has to
    // stand alone.
    whole.memory = MemoryInfo();
    whole.memory.AddArea(Area(AREA_CODE_FLASH_1, 0, 0, 0x400, 0x100, 0x100, 1, 0));
    ASSERT_EQ(whole.SaveParameter(folder.Path("whole.ini").c_str()), 0u);
    loaded.deviceType = 3;
    ASSERT_EQ(loaded.LoadParameter(folder.Path("whole.ini").c_str()), 0u) << GetResultInternalMessage();
    ASSERT_EQ(loaded.memory.GetAreas().size(), 1u);
    // The highest address must belong to the area, which shows that size 0 was read back as the
    // full 32-bit space and not as nothing.
    EXPECT_EQ(loaded.memory.GetAreaType(0xFFFFFFFF), AREA_CODE_FLASH_1);

    // A size of 0 means the whole space only at address 0; from 0xF1000 the same span would run
    // over the top. The second area ends at 0x100001000, which is 0x1000 bytes too far.
    const tag_QVL_MemoryAreaInfo wrapping[] = {
        Area(AREA_DATA_FLASH_1, 0xF1000, 0, 0x100, 4, 4, 1, 0),
        Area(AREA_DATA_FLASH_1, 0xFFFFF000, 0x2000, 0x100, 4, 4, 1, 0),
    };
    for (const auto& area : wrapping) {
        DeviceInfo d;
        Describe(d);
        d.memory.AddArea(area);
        EXPECT_EQ(d.SaveParameter(folder.Path("wrap.ini").c_str()), qvlerr::DEVICE_NOT_SUPPORTED) << area.start;
        EXPECT_FALSE(File::Exists(folder.Path("wrap.ini").c_str())) << area.start;
    }
    // The external list goes through the same span check as the device's own memory.
    DeviceInfo external;
    Describe(external);
    external.externalMemory = true;
    external.externalMemoryAreas.push_back(wrapping[1]);
    EXPECT_EQ(external.SaveParameter(folder.Path("wrap.ini").c_str()), qvlerr::DEVICE_NOT_SUPPORTED);
}

TEST_F(DeviceParameterFileTest, SaveRefusalsLeaveAGoodFileAsItWas)
{
    // The refusals below aim at this path, and the checks near the end expect its text unchanged
    // and no second file beside it.
    const std::string path = folder.Write("device.ini", "good file");
    DeviceInfo d;
    Describe(d);

    DeviceInfo incomplete;
    EXPECT_EQ(incomplete.SaveParameter(path.c_str()), qvlerr::INVALID_STATE);

    // More areas, or block numbers, than the file can name are refused, not dropped.
    DeviceInfo crowded;
    Describe(crowded);
    // With the two visible areas from Describe this makes 65. The areas adjoin without
    // overlapping, so their number is the only thing out of order.
    for (u32 i = 0; i < 63; ++i) crowded.memory.AddArea(Area(AREA_CONFIG, 0x100000 + i * 0x10, 0x10, 0, 0, 0, 0, 0));
    EXPECT_EQ(crowded.SaveParameter(path.c_str()), qvlerr::DEVICE_NOT_SUPPORTED);
    DeviceInfo sparse;
    Describe(sparse);
    // The file names blocks from 0 up to the count less one. Three numbered blocks would be 0, 1
    // and 2, which leaves no place for number 5.
    sparse.memory.AddBlockInfo(5, 0x1400, 0x17FF);
    EXPECT_EQ(sparse.SaveParameter(path.c_str()), qvlerr::DEVICE_NOT_SUPPORTED);
    DeviceInfo twice;
    Describe(twice);
    // Number 1 exists already with another range, and the file has one key per number.
    twice.memory.AddBlockInfo(1, 0x800, 0xBFF);
    EXPECT_EQ(twice.SaveParameter(path.c_str()), qvlerr::DEVICE_NOT_SUPPORTED);

    {
        // A write that fails part of the way through.
        FileSizeLimit limit(256);
        // The text is far longer than 256 bytes, so the save cannot finish. The enclosing scope
        // ends the limit before the folder is examined.
        EXPECT_EQ(d.SaveParameter(path.c_str()), qvlerr::FILE_SAVE);
        EXPECT_EQ(GetResultInternalMessage(), "");
    }
    EXPECT_EQ(folder.Read("device.ini"), "good file");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"device.ini"});

    // When the target cannot be created the message names the path, whereas the write that broke
    // off above leaves the message empty.
    EXPECT_EQ(d.SaveParameter(folder.Path("no/such/folder.ini").c_str()), qvlerr::FILE_SAVE);
    EXPECT_NE(GetResultInternalMessage().find("no/such/folder.ini"), std::string::npos);
}

}  // namespace
