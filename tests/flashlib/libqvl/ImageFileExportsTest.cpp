/*
 * Loads image files through the exports, saves them in other formats and lets srec_cat, srec_cmp
 * and objcopy judge the result. One test compares the data the files carry, another the exact
 * bytes against stored files, so a change of layout that keeps the data intact still shows. Both
 * work on the image that SetUp creates, which has to be loaded before it is saved or summed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "api/core/ResultCodes.h"
#include "flashlib/libqvl/QvlLibrary.h"
#include "flashlib/image/TempFolder.h"
#include "flashlib/image/ToolRunner.h"

namespace {

std::string ReadWhole(const std::string& path)
{
    // Binary mode keeps line ends as stored, which a byte comparison needs. A file that cannot be
    // opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ImageFileExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lib.IsLoaded()) << dlerror();
        ASSERT_TRUE(create && del && loadFile && saveFile && saveBinary && getChecksum && getOptionSize &&
                    getLastError);
        image = create();
        ASSERT_NE(image, nullptr);
    }
    void TearDown() override { del(image); }

    QvlLibrary lib;
    decltype(&QVLHex_Create) create = QVL_FN(lib, QVLHex_Create);
    decltype(&QVLHex_Delete) del = QVL_FN(lib, QVLHex_Delete);
    decltype(&QVLHex_LoadFile) loadFile = QVL_FN(lib, QVLHex_LoadFile);
    decltype(&QVLHex_SaveFile) saveFile = QVL_FN(lib, QVLHex_SaveFile);
    decltype(&QVLHex_SaveBinary) saveBinary = QVL_FN(lib, QVLHex_SaveBinary);
    decltype(&QVLHex_GetChecksum) getChecksum = QVL_FN(lib, QVLHex_GetChecksum);
    decltype(&QVLHex_GetOptionSize) getOptionSize = QVL_FN(lib, QVLHex_GetOptionSize);
    decltype(&QVL_GetLastError) getLastError = QVL_FN(lib, QVL_GetLastError);
    QVL_HEXHANDLE* image = nullptr;
    TempFolder folder;
};

TEST_F(ImageFileExportsTest, LoadSaveAndChecksumAgainstSrecCatAndObjcopy)
{
    const std::string in = folder.Path("in.hex");
    // Two blocks with a gap between them. The second runs from 0x1FFF0 to 0x2000F and so crosses a
    // 64 KiB boundary, where Intel HEX needs a new extended address record.
    RunTool("srec_cat -generate 0 0x4000 -random -generate 0x1FFF0 0x20010 -constant 0xA5 -o " + in + " -intel");
    ASSERT_EQ(loadFile(image, in.c_str(), 0), 0u);
    const std::string srec = folder.Path("o.srec");
    const std::string hex = folder.Path("o.hex");
    // The third argument picks the format: 1 writes S-records and 2 writes Intel HEX.
    ASSERT_EQ(saveFile(image, srec.c_str(), 1, 0), 0u);
    ASSERT_EQ(saveFile(image, hex.c_str(), 2, 0), 0u);
    // srec_cmp compares addresses and data, so records may be split differently from those of the
    // input.
    RunTool("srec_cmp " + in + " -intel " + srec + " -motorola");
    RunTool("srec_cmp " + in + " -intel " + hex + " -intel");
    RunTool("srec_info " + hex + " -intel >/dev/null");

    ASSERT_EQ(saveBinary(image, folder.Path("o.bin").c_str(), 0, 0x4000, 0), 0u);
    RunTool("objcopy -I ihex -O binary --gap-fill 0xFF " + in + " " + folder.Path("all.bin"));
    // objcopy writes everything up to 0x2000F with the gap filled, so its first 0x4000 bytes are
    // the part to compare.
    EXPECT_EQ(folder.Read("o.bin"), folder.Read("all.bin").substr(0, 0x4000));

    u32 sum = 0;
    // The end address is inclusive here, whereas saveBinary above takes a length: 0x3FFF and
    // 0x4000 describe the same bytes.
    ASSERT_EQ(getChecksum(image, 8, 0, 0x3FFF, 0, &sum), 0u);
    // srec_cat reverses the bytes within each group of four, computes the CRC-16 over them, stores
    // it high byte first at 0x4000 and keeps just those two bytes for the dump.
    const std::string dump = RunTool("srec_cat " + in + " -intel -crop 0 0x4000 -byte-swap 4 -crc16-b-e 0x4000 -xmodem " +
                                     "-crop 0x4000 0x4002 -o - -hex-dump");
    // "00004000: HH LL  #..."
    char expected[16];
    // The low 16 bits are formatted as the dump shows them: 0x1234 becomes "12 34". In the dump,
    // eight address digits, a colon and a blank come first, so the five characters start at
    // position 10.
    std::snprintf(expected, sizeof expected, "%02X %02X", (sum >> 8) & 0xFFu, sum & 0xFFu);
    EXPECT_EQ(dump.substr(10, 5), expected);
}

// The stored outputs are what every build of the library must write for the
// stored input; the Windows build's tests compare with the same files.
TEST_F(ImageFileExportsTest, SavedImageFilesAreTheStoredBytes)
{
    const std::string data = TEST_DATA_DIR "/image/";
    ASSERT_EQ(loadFile(image, (data + "roundtrip.hex").c_str(), 0), 0u);
    ASSERT_EQ(saveFile(image, folder.Path("o.hex").c_str(), 2, 0), 0u);
    ASSERT_EQ(saveFile(image, folder.Path("o.srec").c_str(), 1, 0), 0u);
    EXPECT_EQ(folder.Read("o.hex"), ReadWhole(data + "roundtrip.saved.hex"));
    EXPECT_EQ(folder.Read("o.srec"), ReadWhole(data + "roundtrip.saved.srec"));
    // Besides matching the stored bytes, the S-record output must still carry the data of the
    // input.
    RunTool("srec_cmp " + data + "roundtrip.hex -intel " + folder.Path("o.srec") + " -motorola");
}

TEST_F(ImageFileExportsTest, ArgumentChecks)
{
    EXPECT_EQ(saveBinary(image, folder.Path("z.bin").c_str(), 0, 0, 0), qvlerr::INVALID_ARGUMENT);
    // The zero length is refused before an output file is created.
    EXPECT_TRUE(folder.Names().empty());
    EXPECT_EQ(loadFile(image, nullptr, 0), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(getChecksum(image, 1, 0, 3, 0, nullptr), qvlerr::INVALID_ARGUMENT);
    // Asking for the size of an option that a new image lacks gives 0 without an error, and it
    // clears the code left by the failed call before it.
    EXPECT_EQ(getOptionSize(image, 32), 0u);
    EXPECT_EQ(getLastError(), 0u);
}

}  // namespace
