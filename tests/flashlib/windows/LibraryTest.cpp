// QVL.dll loaded the way its callers load it.
#include <windows.h>

#include <gtest/gtest.h>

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

// The image files saved from one Intel HEX input are the bytes the Linux build writes.
TEST(LibraryTest, AnImageSavesToTheSameBytesAsOnLinux)
{
    QvlDll lib;
    ASSERT_TRUE(lib.IsLoaded());
    auto create = QVL_FN(lib, QVLHex_Create);
    auto del = QVL_FN(lib, QVLHex_Delete);
    auto loadFile = QVL_FN(lib, QVLHex_LoadFile);
    auto saveFile = QVL_FN(lib, QVLHex_SaveFile);
    ASSERT_TRUE(create && del && loadFile && saveFile);
    WinTempFolder folder;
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
