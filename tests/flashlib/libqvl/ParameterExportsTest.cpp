/*
 * Loads and saves device description files through the exported functions and checks what a
 * session knows afterwards. Each test gets its own session on a pseudo-terminal with no simulated
 * device behind it, so the results come from the file and the library alone. Seal turns a
 * description body into a complete file by appending a checksum section. A load has to succeed
 * before the session reports memory areas, saves a description or has a family engine to judge
 * address ranges.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flashlib/libqvl/QvlLibrary.h"
#include "flashlib/image/TempFolder.h"
#include "flashlib/image/ToolRunner.h"
#include "sim/PtyPeer.h"

namespace {

// Fills the fixture member named after the export plus an underscore, so BIND(QVL_Open) sets
// QVL_Open_. It works only where lib and such a member are in scope.
#define BIND(name) name##_ = QVL_FN(lib, name)

// A description made by hand in the writer's layout; its checksum section is
// added by an independent CRC-32/MPEG-2.
const char* const BODY =
    "[Header]\r\n"
    "Description=Quillon Configuration File\r\n"
    "File Type=3.3\r\n"
    "[Device Info]\r\n"
    "Device Type=1\r\n"
    "Protocol=3\r\n"
    "Device Code=01020304\r\n"
    "Product Name=Test Device\r\n"
    "Support FAW=FALSE\r\n"
    "Support AWPR=FALSE\r\n"
    "Support ESW=FALSE\r\n"
    "Support BANKSWP=FALSE\r\n"
    "Support Header=FALSE\r\n"
    "Memory Area Count=2\r\n"
    "External Memory Area Count=0\r\n"
    "[Clock Info]\r\n"
    "Clock Mode=0\r\n"
    "Support Clock=\r\n"
    "OSC Frequency Range=0,0\r\n"
    "CPU Frequency Range=0,0\r\n"
    "SCI Frequency Range=0,0\r\n"
    "CPU Ratio=\r\n"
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
    "Attribute=0x00000000\r\n";

class ParameterExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lib.IsLoaded()) << dlerror();
        BIND(QVL_Open);
        BIND(QVL_Close);
        BIND(QVL_LoadParameter);
        BIND(QVL_SaveParameter);
        BIND(QVL_GetMemoryInfo);
        BIND(QVL_HexChecksum);
        BIND(QVL_RangeEraseArray);
        BIND(QVLHex_Create);
        BIND(QVLHex_Delete);
        ASSERT_TRUE(QVL_Open_ && QVL_Close_ && QVL_LoadParameter_ && QVL_SaveParameter_ && QVL_GetMemoryInfo_ &&
                    QVL_HexChecksum_ && QVL_RangeEraseArray_ && QVLHex_Create_ && QVLHex_Delete_);
        session = QVL_Open_(1, 1, peer.SlavePath().c_str(), 0, 0, nullptr, nullptr);
        ASSERT_NE(session, nullptr);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, when the session, and
        // perhaps the function pointer too, is still null.
        if (session != nullptr) QVL_Close_(session, 0);
    }

    // The body sealed by python with its checksum section.
    std::string Seal(const std::string& name, const std::string& body)
    {
        const std::string path = folder.Write(name, body);
        // The CRC is taken over the body with every CR LF pair removed, and before the checksum
        // section is appended, so it covers neither line ends nor itself. The result is written as
        // eight upper-case hex digits.
        RunTool("/usr/bin/python3 -c \"import crcmod.predefined,sys; p=sys.argv[1]; b=open(p,'rb').read();"
                "f=crcmod.predefined.mkCrcFun('crc-32-mpeg');"
                "open(p,'ab').write(b'[Checksum]\\r\\nChecksum=0x%08X\\r\\n' % f(b.replace(b'\\r\\n',b'')))\" " +
                path);
        return path;
    }

    QvlLibrary lib;
    PtyPeer peer;
    TempFolder folder;
    QVL_FLASHHANDLE* session = nullptr;
    decltype(&QVL_Open) QVL_Open_ = nullptr;
    decltype(&QVL_Close) QVL_Close_ = nullptr;
    decltype(&QVL_LoadParameter) QVL_LoadParameter_ = nullptr;
    decltype(&QVL_SaveParameter) QVL_SaveParameter_ = nullptr;
    decltype(&QVL_GetMemoryInfo) QVL_GetMemoryInfo_ = nullptr;
    decltype(&QVL_HexChecksum) QVL_HexChecksum_ = nullptr;
    decltype(&QVL_RangeEraseArray) QVL_RangeEraseArray_ = nullptr;
    decltype(&QVLHex_Create) QVLHex_Create_ = nullptr;
    decltype(&QVLHex_Delete) QVLHex_Delete_ = nullptr;
};

TEST_F(ParameterExportsTest, AHandMadeFileLoadsAndSavesBackByteForByte)
{
    const std::string path = Seal("hand.ini", BODY);
    ASSERT_EQ(QVL_LoadParameter_(session, path.c_str()), 0u);

    tag_QVL_MemoryAreaInfo areas[64] = {};
    ASSERT_EQ(QVL_GetMemoryInfo_(session, areas), 2u);
    EXPECT_EQ(areas[1].start, 0xF1000u);
    // The file holds no area names, so this one is supplied by the library for the second area,
    // whose type is 0x10.
    EXPECT_STREQ(areas[1].name, "Data Flash 1");

    // The loaded map serves image checks before any device answers.
    QVL_HEXHANDLE* image = QVLHex_Create_();
    u32 sum = 0;
    EXPECT_EQ(QVL_HexChecksum_(session, image, 1, 0x10, 0, &sum), 0u);
    // An empty image counts as 0xFF throughout. The area of type 0x10 is 0x2000 bytes long, so the
    // sum is 8192 * 255 = 0x1FE000.
    EXPECT_EQ(sum, 0x2000u * 0xFF);
    QVLHex_Delete_(image);

    ASSERT_EQ(QVL_SaveParameter_(session, folder.Path("saved.ini").c_str()), 0u);
    // The match includes the checksum line, so the library's own CRC has to agree with the one
    // python computed.
    EXPECT_EQ(folder.Read("saved.ini"), folder.Read("hand.ini"));
}

TEST_F(ParameterExportsTest, AOneCharacterEditFailsTheLoad)
{
    const std::string path = Seal("hand.ini", BODY);
    std::string text = folder.Read("hand.ini");
    // Turns "Test Device" into "Best Device". The length and layout stay the same, so the old
    // checksum is all that gives the edit away.
    text[text.find("Test Device")] = 'B';
    folder.Write("hand.ini", text);
    EXPECT_EQ(QVL_LoadParameter_(session, path.c_str()), 0xE3000008u);
    tag_QVL_MemoryAreaInfo areas[64] = {};
    EXPECT_EQ(QVL_GetMemoryInfo_(session, areas), 0u);
    // Not loaded, so there is nothing to save.
    EXPECT_EQ(QVL_SaveParameter_(session, folder.Path("saved.ini").c_str()), 0xE2000106u);
}

// A reversed pair reaches the engine, which answers with its own code:
// without a family engine the generic one is not ready, and the family
// engine refuses a pair that is no span inside an area, before any device
// exchange.
TEST_F(ParameterExportsTest, AReversedPairGetsTheEnginesOwnCode)
{
    // Both addresses lie inside the first area, which runs from 0 to 0x3FFFF, so only their order
    // is wrong: the end is one below the start.
    const u32 starts[] = {0x2000};
    const u32 ends[] = {0x1FFF};
    EXPECT_EQ(QVL_RangeEraseArray_(session, 1, starts, ends, 0), 0xE2000106u);
    ASSERT_EQ(QVL_LoadParameter_(session, Seal("hand.ini", BODY).c_str()), 0u);
    EXPECT_EQ(QVL_RangeEraseArray_(session, 1, starts, ends, 0), 0xE2000005u);
    // Covers both erase calls: neither may have put a byte on the line.
    EXPECT_TRUE(peer.Received().empty());
}

}  // namespace
