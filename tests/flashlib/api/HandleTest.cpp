/*
 * Checks that the two handle kinds cannot be confused: an accessor given the other kind's handle,
 * or null, returns null instead of a wrongly typed pointer.
 */
#include <gtest/gtest.h>

#include "api/Handle.h"

namespace {

TEST(HandleTest, TagsSeparateTheTwoKinds)
{
    // Made-up addresses suffice because the test only compares these pointers.
    auto* session = reinterpret_cast<Flash*>(0x1000);
    auto* image = reinterpret_cast<HexBuffer*>(0x2000);
    QVL_FLASHHANDLE* h = CreateFlashHandle(session);
    QVL_HEXHANDLE* x = CreateHexHandle(image);
    EXPECT_EQ(GetFlashInstance(h), session);
    EXPECT_EQ(GetHexInstance(x), image);
    EXPECT_EQ(GetFlashInstance(reinterpret_cast<QVL_FLASHHANDLE*>(x)), nullptr);
    EXPECT_EQ(GetHexInstance(reinterpret_cast<QVL_HEXHANDLE*>(h)), nullptr);
    EXPECT_EQ(GetFlashInstance(nullptr), nullptr);
    EXPECT_EQ(GetHexInstance(nullptr), nullptr);
    ReleaseHandle(h);
    ReleaseHandle(x);
    ReleaseHandle(nullptr);
}

TEST(HandleTest, ReleaseLeavesForeignRecordsAlone)
{
    // This record lives on the stack, so ReleaseHandle must neither free it nor change its tag.
    QVL_FLASHHANDLE forged{0x12345678, nullptr, {}};
    ReleaseHandle(&forged);
    EXPECT_EQ(forged.tag, 0x12345678u);
}

}  // namespace
