// QVL.dll loaded the way its callers load it.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "api/core/QVL.h"
#include "flashlib/windows/QvlDll.h"
#include "flashlib/windows/WinTempFolder.h"

namespace {

TEST(LibraryTest, TheWindowsBuildSaysSo)
{
    QvlDll lib;
    ASSERT_TRUE(lib.IsLoaded());
    auto getBuildType = QVL_FN(lib, QVL_GetBuildType);
    ASSERT_NE(getBuildType, nullptr);
    EXPECT_EQ(getBuildType(), 0u);
}

// QVL.dll's image functions and a folder for their files.
class LibraryImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lib.IsLoaded());
        ASSERT_TRUE(create && del && loadFile && saveFile && setOption && getOption);
    }

    QvlDll lib;
    decltype(&QVLHex_Create) create = QVL_FN(lib, QVLHex_Create);
    decltype(&QVLHex_Delete) del = QVL_FN(lib, QVLHex_Delete);
    decltype(&QVLHex_LoadFile) loadFile = QVL_FN(lib, QVLHex_LoadFile);
    decltype(&QVLHex_SaveFile) saveFile = QVL_FN(lib, QVLHex_SaveFile);
    decltype(&QVLHex_SetOption) setOption = QVL_FN(lib, QVLHex_SetOption);
    decltype(&QVLHex_GetOption) getOption = QVL_FN(lib, QVLHex_GetOption);
    WinTempFolder folder;
};

// The image files saved from one Intel HEX input are the bytes the Linux build writes.
TEST_F(LibraryImageTest, AnImageSavesToTheSameBytesAsOnLinux)
{
    QVL_HEXHANDLE* image = create();
    ASSERT_NE(image, nullptr);
    const std::string data = TEST_DATA_DIR "/image/";
    ASSERT_EQ(loadFile(image, (data + "roundtrip.hex").c_str(), 0), 0u);
    ASSERT_EQ(saveFile(image, folder.Path("o.hex").c_str(), 2, 0), 0u);
    ASSERT_EQ(saveFile(image, folder.Path("o.srec").c_str(), 1, 0), 0u);
    del(image);
    EXPECT_EQ(folder.Read("o.hex"), WinTempFolder::ReadFile(data + "roundtrip.saved.hex"));
    EXPECT_EQ(folder.Read("o.srec"), WinTempFolder::ReadFile(data + "roundtrip.saved.srec"));
}

// A long key list of an image file comes back through the key index, whose
// hash key the operating system's random source gives.
TEST_F(LibraryImageTest, AnImageFilesLockbitListLoadsBackAsSaved)
{
    std::vector<uint32_t> ranges;
    for (uint32_t i = 0; i < 100; ++i) ranges.insert(ranges.end(), {i * 0x100, i * 0x100 + 0x7F});
    const uint32_t size = static_cast<uint32_t>(ranges.size() * sizeof(uint32_t));
    QVL_HEXHANDLE* image = create();
    ASSERT_EQ(setOption(image, 80, size, ranges.data()), 0u);
    ASSERT_EQ(saveFile(image, folder.Path("l.qvi").c_str(), 10, 0), 0u);
    del(image);
    QVL_HEXHANDLE* back = create();
    ASSERT_EQ(loadFile(back, folder.Path("l.qvi").c_str(), 0), 0u);
    std::vector<uint32_t> read(ranges.size());
    EXPECT_EQ(getOption(back, 80, size, read.data()), 0u);
    del(back);
    EXPECT_EQ(read, ranges);
}

// Images saved to paths of 250 to 259 characters, new ones and over the
// file of a save before: the temporary beside each fits where it does.
TEST_F(LibraryImageTest, PathsUpToTheLengthLimitAreSaved)
{
    QVL_HEXHANDLE* image = create();
    ASSERT_NE(image, nullptr);
    const std::string data = TEST_DATA_DIR "/image/";
    ASSERT_EQ(loadFile(image, (data + "roundtrip.hex").c_str(), 0), 0u);
    const std::string folderPath = folder.Path("");
    for (size_t length = 250; length <= 259; ++length) {
        SCOPED_TRACE(length);
        const std::string name(length - folderPath.size(), 'n');
        for (const uint32_t flags : {0u, 0x200u}) {
            EXPECT_EQ(saveFile(image, folder.Path(name).c_str(), 2, flags), 0u);
            EXPECT_EQ(folder.Read(name), WinTempFolder::ReadFile(data + "roundtrip.saved.hex"));
            EXPECT_EQ(folder.Names(), std::vector<std::string>{name}) << "no temporary left";
        }
        DeleteFileA(folder.Path(name).c_str());
    }
    del(image);
}

// The Windows reader keeps no path of an empty file, so its content decides its kind.
TEST(LibraryTest, AnEmptyDdiFileIsOfNoKindAndAFilledOneIsADdiFile)
{
    QvlDll lib;
    ASSERT_TRUE(lib.IsLoaded());
    auto checkFileType = QVL_FN(lib, QVLHex_CheckFileType);
    ASSERT_NE(checkFileType, nullptr);
    WinTempFolder folder;
    const struct {
        const char* name;
        const char* content;
        uint32_t kind;
    } cases[] = {{"empty.ddi", "", 0}, {"filled.DDI", ":00000001FF\r\n", 30}};
    for (const auto& c : cases) {
        uint32_t kind = 0xFFFFFFFF;
        EXPECT_EQ(checkFileType(folder.Write(c.name, c.content).c_str(), &kind), 0u) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
    }
}

}  // namespace
