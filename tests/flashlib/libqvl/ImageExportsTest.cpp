/*
 * Exercises an image held in memory, reached through its handle and without files. SetUp creates a
 * blank image for each test and TearDown deletes it; in between, data is set, filled, removed and
 * searched. Several calls return a value instead of an error code, so the last error is what tells
 * a refused handle from an ordinary answer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "api/core/ResultCodes.h"
#include "flashlib/libqvl/QvlLibrary.h"

namespace {

class ImageExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lib.IsLoaded()) << dlerror();
        ASSERT_TRUE(create && del && setData && getData && fillData && isBlank && findDataBlock && isROMMode &&
                    setSecureLoaderPassword && getLastError && open);
        image = create();
        ASSERT_NE(image, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, when there may be no image and del itself may
        // be null.
        if (image != nullptr) del(image);
    }

    QvlLibrary lib;
    decltype(&QVLHex_Create) create = QVL_FN(lib, QVLHex_Create);
    decltype(&QVLHex_Delete) del = QVL_FN(lib, QVLHex_Delete);
    decltype(&QVLHex_SetData) setData = QVL_FN(lib, QVLHex_SetData);
    decltype(&QVLHex_GetData) getData = QVL_FN(lib, QVLHex_GetData);
    decltype(&QVLHex_FillData) fillData = QVL_FN(lib, QVLHex_FillData);
    decltype(&QVLHex_IsBlank) isBlank = QVL_FN(lib, QVLHex_IsBlank);
    decltype(&QVLHex_FindDataBlock) findDataBlock = QVL_FN(lib, QVLHex_FindDataBlock);
    decltype(&QVLHex_IsROMMode) isROMMode = QVL_FN(lib, QVLHex_IsROMMode);
    decltype(&QVLHex_SetSecureLoaderPassword) setSecureLoaderPassword = QVL_FN(lib, QVLHex_SetSecureLoaderPassword);
    decltype(&QVL_GetLastError) getLastError = QVL_FN(lib, QVL_GetLastError);
    decltype(&QVL_Open) open = QVL_FN(lib, QVL_Open);
    QVL_HEXHANDLE* image = nullptr;
};

TEST_F(ImageExportsTest, NewImageIsBlankAndReadsFF)
{
    // The end address is inclusive, so this covers the whole 32-bit address space.
    EXPECT_EQ(isBlank(image, 0, 0xFFFFFFFF, 0), 1u);
    // Starts as zeros so that the 0xFF bytes must come from the call: addresses without data read
    // as 0xFF and are no error.
    std::vector<u8> out(4, 0);
    EXPECT_EQ(getData(image, 0x100, 4, out.data(), 0), 0u);
    EXPECT_EQ(out, std::vector<u8>(4, 0xFF));
    EXPECT_EQ(isROMMode(image), 0u);
    EXPECT_EQ(getLastError(), 0u);
}

TEST_F(ImageExportsTest, FindDataBlockWidensToTheUnit)
{
    const u8 two[2] = {1, 2};
    // The data covers 0x1001 to 0x1002. With a unit of 4 the start goes down to 0x1000 and the end
    // up to 0x1003, which gives size 4.
    ASSERT_EQ(setData(image, 0x1001, 2, two, 0), 0u);
    u32 start = 0;
    u32 size = 0;
    EXPECT_EQ(findDataBlock(image, 0x1000, 0x10FF, &start, &size, 4), 0u);
    EXPECT_EQ(start, 0x1000u);
    EXPECT_EQ(size, 4u);
    // The byte at 0x1005 widens to 0x1004 to 0x1007 and joins the first unit, so one block of 8 is
    // found although 0x1003 and 0x1004 hold no data.
    ASSERT_EQ(fillData(image, 0x1005, 1, 0, 0), 0u);
    EXPECT_EQ(findDataBlock(image, 0x1000, 0x10FF, &start, &size, 4), 0u);
    EXPECT_EQ(size, 8u);

    // A unit of zero is refused, and the marker value shows that the output is left alone.
    start = size = 0x55;
    EXPECT_EQ(findDataBlock(image, 0x1000, 0x10FF, &start, &size, 0), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(start, 0x55u);
    // Null data removes what the range held. A search that finds nothing still succeeds, with the
    // end of the search range as start, so size 0 is the sign to test for.
    EXPECT_EQ(setData(image, 0x1000, 0x10, nullptr, 0), 0u);
    EXPECT_EQ(findDataBlock(image, 0x1000, 0x10FF, &start, &size, 4), 0u);
    EXPECT_EQ(start, 0x10FFu);
    EXPECT_EQ(size, 0u);
}

TEST_F(ImageExportsTest, HandleAndPointerChecks)
{
    QVL_HEXHANDLE* none = nullptr;
    EXPECT_EQ(setData(none, 0, 1, nullptr, 0), qvlerr::INVALID_HANDLE);
    // 0 is also the answer for an image that is not blank, which is why the last error is checked
    // next.
    EXPECT_EQ(isBlank(none, 0, 1, 0), 0u);
    EXPECT_EQ(getLastError(), qvlerr::INVALID_HANDLE);
    EXPECT_EQ(getData(image, 0, 4, nullptr, 0), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(setSecureLoaderPassword(image, 4, nullptr, nullptr), qvlerr::INVALID_ARGUMENT);
    // Null pointers are accepted when the second argument is 0 and refused when it is 4.
    EXPECT_EQ(setSecureLoaderPassword(image, 0, nullptr, nullptr), 0u);

    // A session handle is no image handle: nothing is freed and the session
    // stays usable.
    QVL_FLASHHANDLE* session = open(0, 0, "", 0, 0, nullptr, nullptr);
    // Whether this open succeeds is left open; without a session, the null handle is tried instead
    // and must give the same error.
    if (session != nullptr) {
        del(reinterpret_cast<QVL_HEXHANDLE*>(session));
        EXPECT_EQ(getLastError(), qvlerr::INVALID_HANDLE);
        auto close = QVL_FN(lib, QVL_Close);
        close(session, 0);
    } else {
        del(none);
        EXPECT_EQ(getLastError(), qvlerr::INVALID_HANDLE);
    }
}

}  // namespace
