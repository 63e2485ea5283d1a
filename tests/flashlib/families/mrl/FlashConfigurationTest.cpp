/*
 * Loads small configuration texts through temporary files and checks what FlashConfiguration keeps
 * of them. Faults act on two levels: a bad header fails the load and empties the object, while a
 * bad device section is dropped and the load still succeeds. The texts are put together by Header
 * and Device, and Load gives each its own path because a path already loaded is not read again.
 * Further tests cover line ends, the erase geometry of each version, and lookup by JEDEC ID.
 */
#include <gtest/gtest.h>

#include <string>

#include "api/core/Result.h"
#include "families/mrl/FlashConfiguration.h"
#include "flashlib/image/TempFolder.h"

namespace {

// Stops before Version and Number so that a case can leave out either key.
const std::string HEAD = "[Header]\nType=Quillon Flash Configuration File\n";

// Takes text and not numbers, so that a case can pass a malformed value such as "x".
std::string Header(const std::string& version, const std::string& number)
{
    return HEAD + "Version=" + version + "\nNumber=" + number + "\n";
}

// `i` gives both the section number and the name, so a test can tell from "F2" which section an
// entry came from. Sizes are hexadecimal without a prefix: "100000" is read as 0x100000. `extra`
// holds whole lines, each with its own line end.
std::string Device(int i, const std::string& jedec, const std::string& size, const std::string& extra)
{
    return "[Device " + std::to_string(i) + "]\nName=F" + std::to_string(i) + "\nJEDEC ID=" + jedec + "\nSize=" + size +
           "\n" + extra;
}

class FlashConfigurationTest : public ::testing::Test {
protected:
    u32 Load(const std::string& text)
    {
        // Clears the last result first, so that a message checked afterwards comes from this load.
        SetResult(0);
        // A new path each time: the same path is not read again.
        return config.LoadFile(folder.Write("flash_configurations" + std::to_string(++loads), text));
    }

    int loads = 0;
    TempFolder folder;
    FlashConfiguration config;
};

TEST_F(FlashConfigurationTest, HeaderFaultsNameTheKeyAndLeaveTheConfigurationEmpty)
{
    struct Case {
        std::string text;
        const char* key;
    } cases[] = {
        {"[Header]\nType=Other\nVersion=1\nNumber=0\n", "Type"},
        {"[Header]\nVersion=1\nNumber=0\n", "Type"},
        {Header("0", "0"), "Version"},
        {Header("3", "0"), "Version"},
        {HEAD + "Number=0\n", "Version"},
        {Header("2", "x"), "Number"},
        {HEAD + "Version=2\n", "Number"},
    };
    for (const Case& c : cases) {
        // A good file is loaded before each bad one. Without it, the checks for an empty
        // configuration would pass even if a failed load left the old devices in place.
        ASSERT_EQ(Load(Header("1", "1") + Device(1, "EF4014", "100000", "ERASE_SECTOR_SIZE=1000\n")), 0u);
        EXPECT_EQ(config.GetDevices().size(), 1u);
        EXPECT_EQ(Load(c.text), 0xE3000007u) << c.text;
        EXPECT_EQ(GetResultInternalMessage(), std::string("Invalid <") + c.key + "> key in [Header] section");
        EXPECT_TRUE(config.GetDevices().empty());
        EXPECT_FALSE(config.IsLoaded());
        // The version is 0 even where the file's own Version was valid and only another key was
        // wrong.
        EXPECT_EQ(config.GetVersion(), 0u);
    }
}

TEST_F(FlashConfigurationTest, FaultyDeviceSectionsAreDroppedAndTheRestLoads)
{
    // In version 2 the sectors must add up to Size. Sector sizes are hexadecimal and counts
    // decimal: 0x1000 * 16 + 0x10000 * 255 = 0x1000000, which matches the first such case. In the
    // wrapping case 0x80000000 * 2 + 0x1000 is 0x100001000, whose low 32 bits alone would equal
    // Size. The gap and bad value cases are kept because the one sector that is read already gives
    // 0x10000.
    struct Case {
        const char* what;
        std::string text;
        size_t kept;
    } cases[] = {
        {"Number 0", Header("1", "0"), 0},
        {"Number 2, one section", Header("1", "2") + Device(1, "EF4014", "100000", "ERASE_SECTOR_SIZE=1000\n"), 1},
        {"odd JEDEC digits", Header("1", "1") + Device(1, "EF401", "100000", "ERASE_SECTOR_SIZE=1000\n"), 0},
        {"4-byte JEDEC", Header("1", "1") + Device(1, "EF401400", "100000", "ERASE_SECTOR_SIZE=1000\n"), 0},
        {"v1 without erase size", Header("1", "1") + Device(1, "EF4014", "100000", ""), 0},
        {"no Size", Header("1", "1") + "[Device 1]\nName=F\nJEDEC ID=EF4014\nERASE_SECTOR_SIZE=1000\n", 0},
        {"v2 sectors add up",
         Header("2", "1") + Device(1, "C22817", "1000000", "Sector0=1000,16\nSector1=10000,255\n"), 1},
        {"v2 sectors short", Header("2", "1") + Device(1, "C22817", "800000", "Sector0=1000,16\nSector1=10000,255\n"),
         0},
        // Reading stops at the first missing key: Sector2 is never read.
        {"v2 gap", Header("2", "1") + Device(1, "C22817", "10000", "Sector0=1000,16\nSector2=10000,255\n"), 1},
        // A value that does not parse is passed over, the next key still read.
        {"v2 bad value", Header("2", "1") + Device(1, "C22817", "10000", "Sector0=zz\nSector1=1000,16\n"), 1},
        // The sum is taken in 64 bits: one that wraps to Size in 32 bits is no match.
        {"v2 sum wraps to Size",
         Header("2", "1") + Device(1, "C22817", "1000", "Sector0=80000000,2\nSector1=1000,1\n"), 0},
        {"v2 sum wraps to 0", Header("2", "1") + Device(1, "C22817", "0", "Sector0=80000000,2\n"), 0},
        {"v2 sum fills the space", Header("2", "1") + Device(1, "C22817", "FFFFFFFF", "Sector0=FFFFFFFF,1\n"), 1},
        // A huge count ends with the text.
        {"huge Number", Header("1", "2147483647") + Device(1, "EF4014", "100000", "ERASE_SECTOR_SIZE=1000\n"), 1},
        // Sections are found by their number, however few lines come before them.
        {"only the last of many", Header("1", "40") + Device(40, "EF4014", "100000", "ERASE_SECTOR_SIZE=1000\n"), 1},
        {"the largest count's last",
         Header("1", "2147483647") + Device(2147483647, "EF4014", "100000", "ERASE_SECTOR_SIZE=1000\n"), 1},
        {"above the count", Header("1", "39") + Device(40, "EF4014", "100000", "ERASE_SECTOR_SIZE=1000\n"), 0},
        {"a leading zero is another name",
         Header("1", "1") + "[Device 01]\nName=F\nJEDEC ID=EF4014\nSize=100000\nERASE_SECTOR_SIZE=1000\n", 0},
    };
    for (const Case& c : cases) {
        // Dropping sections is not an error: the load returns 0 and counts as loaded even if no
        // device is left.
        EXPECT_EQ(Load(c.text), 0u) << c.what;
        EXPECT_EQ(config.GetDevices().size(), c.kept) << c.what;
        EXPECT_TRUE(config.IsLoaded()) << c.what;
    }
}

TEST_F(FlashConfigurationTest, EveryDeviceIsKeptWhicheverLineEndsTheFileUses)
{
    const std::string v1 = "ERASE_SECTOR_SIZE=1000\n";
    const std::string two =
        Header("1", "2") + Device(1, "EF4014", "100000", v1) + Device(2, "EF4015", "200000", v1);
    // The sector counts grow with the sizes (0x1000 * 3 = 0x3000), so that each section passes the
    // version 2 sum check.
    const std::string three = Header("2", "3") + Device(1, "EF4014", "1000", "Sector0=1000,1\n") +
                              Device(2, "EF4015", "2000", "Sector0=1000,2\n") +
                              Device(3, "EF4016", "3000", "Sector0=1000,3\n");
    for (const char* end : {"\n", "\r", "\r\n"}) {
        for (const std::string* text : {&two, &three}) {
            std::string ended;
            // Swaps each line feed for the line end under test and copies all other characters
            // unchanged.
            for (char c : *text) ended += c == '\n' ? std::string(end) : std::string(1, c);
            const size_t devices = text == &two ? 2 : 3;
            // PrintToString shows the control characters as escapes, so a failure names the line
            // end readably.
            SCOPED_TRACE(testing::Message() << devices << " devices, line end " << testing::PrintToString(end));
            ASSERT_EQ(Load(ended), 0u);
            ASSERT_EQ(config.GetDevices().size(), devices);
            FlashConfigurationParameter p;
            for (u8 i = 0; i < devices; ++i) {
                // The last ID byte counts up with the section, 0x14 for F1 and 0x15 for F2, so a
                // section that was skipped or swapped shows up in the name.
                ASSERT_TRUE(config.FindParameter({0xEF, 0x40, static_cast<u8>(0x14 + i)}, p));
                EXPECT_EQ(p.name, "F" + std::to_string(i + 1));
            }
        }
    }
}

TEST_F(FlashConfigurationTest, EachVersionReadsOnlyItsOwnEraseGeometry)
{
    // Both forms describe the same size, 0x1000 * 256 = 0x100000, so the section is valid under
    // either version and only the choice of keys differs.
    const std::string both = "ERASE_SECTOR_SIZE=1000\nSector0=1000,256\n";
    FlashConfigurationParameter p;
    ASSERT_EQ(Load(Header("1", "1") + Device(1, "EF4014", "100000", both)), 0u);
    ASSERT_TRUE(config.FindParameter({0xEF, 0x40, 0x14}, p));
    EXPECT_EQ(p.eraseSectorSize, 0x1000u);
    EXPECT_TRUE(p.sectors.empty());
    ASSERT_EQ(Load(Header("2", "1") + Device(1, "EF4014", "100000", both)), 0u);
    // The same `p` is filled again on purpose: the 0x1000 left from version 1 must be overwritten
    // with 0.
    ASSERT_TRUE(config.FindParameter({0xEF, 0x40, 0x14}, p));
    EXPECT_EQ(p.eraseSectorSize, 0u);
    ASSERT_EQ(p.sectors.size(), 1u);
    EXPECT_EQ(p.sectors[0].size, 0x1000u);
    EXPECT_EQ(p.sectors[0].count, 256u);
    EXPECT_EQ(config.GetVersion(), 2u);
}

TEST_F(FlashConfigurationTest, LookupTakesTheFirstMatchAndCopiesEveryField)
{
    const std::string extra =
        "ERASE_SECTOR_SIZE=1000\nACTIVE_FW_IMAGE_ADDRESS=2000\nUPDATE_FW_IMAGE_ADDRESS=3000\n"
        "FLASH_BURSTCMDA_REG_VALUE=A8A500EB\nFLASH_BURSTCMDB_REG_VALUE=66\nFLASH_CTRLMODE_REG_VALUE=F01\n"
        "FLASH_WRITE_CONFIG_COMMAND=0107C2\n";
    // Both sections carry the same ID but differ in size, so the name and the size below show
    // which one was found.
    ASSERT_EQ(Load(Header("1", "2") + Device(1, "EF4014", "100000", extra) +
                   Device(2, "EF4014", "200000", "ERASE_SECTOR_SIZE=1000\n")),
              0u);
    FlashConfigurationParameter p;
    ASSERT_TRUE(config.FindParameter({0xEF, 0x40, 0x14}, p));
    EXPECT_EQ(p.name, "F1");
    EXPECT_EQ(p.size, 0x100000u);
    EXPECT_EQ(p.activeFwImageAddress, 0x2000u);
    EXPECT_EQ(p.updateFwImageAddress, 0x3000u);
    EXPECT_EQ(p.burstCmdA, 0xA8A500EBu);
    EXPECT_EQ(p.burstCmdB, 0x66u);
    EXPECT_EQ(p.ctrlMode, 0xF01u);
    // The command is a string of hexadecimal digit pairs, kept as bytes in the order written.
    EXPECT_EQ(p.writeConfigCommand, (std::vector<u8>{0x01, 0x07, 0xC2}));

    FlashConfigurationParameter untouched;
    untouched.name = "kept";
    // A lookup that finds nothing leaves the caller's structure as it was.
    EXPECT_FALSE(config.FindParameter({0xEF, 0x40, 0x15}, untouched));
    EXPECT_EQ(untouched.name, "kept");
    // A configuration that was never loaded finds nothing, not even for an ID of zeros.
    EXPECT_FALSE(FlashConfiguration().FindParameter({0, 0, 0}, untouched));
}

TEST_F(FlashConfigurationTest, TheSamePathIsReadOnceAnotherThatFailsEmptiesIt)
{
    const std::string path = folder.Write("a", Header("1", "0"));
    // Calls LoadFile directly, since Load would choose a new path and so never meet the same one
    // twice.
    ASSERT_EQ(config.LoadFile(path), 0u);
    // This text would fail if it were read, so the 0 returned next shows that the file was not
    // opened again.
    folder.Write("a", "not a configuration");
    EXPECT_EQ(config.LoadFile(path), 0u);  // not read again
    EXPECT_TRUE(config.IsLoaded());
    // Failure on another path also discards what the first path had loaded.
    EXPECT_NE(config.LoadFile(folder.Path("missing")), 0u);
    EXPECT_FALSE(config.IsLoaded());
}

}  // namespace
