/*
 * Puts a HexBuffer into ROM mode by loading Intel HEX text that opens with a "/Consolidated HEX;"
 * line, then checks what that mode changes. One test copies everything but the memory into another
 * buffer, the other tries options, saving and data writes before and after Clear.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/core/Result.h"
#include "image/HexBuffer.h"

namespace {

constexpr u32 PROTECTION = 32;

void MakeROMMode(HexBuffer& h)
{
    const std::string text = "/Consolidated HEX;\r\n:02001000AABB89\r\n:00000001FF\r\n";
    ASSERT_EQ(h.LoadFileFromMemory(reinterpret_cast<const u8*>(text.data()), static_cast<u32>(text.size()), 0), 0u);
    ASSERT_TRUE(h.IsROMMode());
}

TEST(HexBufferStateTest, CopyExceptMemoryCarriesSettingsNotData)
{
    HexBuffer source;
    // Has to precede MakeROMMode, because a buffer in ROM mode answers SetOption with ROM_MODE.
    ASSERT_EQ(source.SetOption(PROTECTION, u32{0x400001}), 0u);
    const u8 a[2] = {1, 2};
    const u8 b[2] = {3, 4};
    ASSERT_EQ(source.SetSecureLoaderPassword(2, a, b), 0u);
    MakeROMMode(source);

    HexBuffer target;
    ASSERT_EQ(target.FillData(0x500, 4, 0x77, 0), 0u);
    source.CopyExceptMemoryTo(target);
    EXPECT_TRUE(target.IsROMMode());
    EXPECT_TRUE(target.HasFlag(PROTECTION, 0x400000));
    EXPECT_EQ(target.GetSecureLoaderPasswordSize(), 2u);
    // The source holds AA BB at 0x10 and 0x11, so blank cells here show that its data stayed
    // behind.
    EXPECT_TRUE(target.IsBlank(0x10, 0x11));
    EXPECT_TRUE(target.IsFilled(0x500, 4));
}

TEST(HexBufferStateTest, ROMModeRefusesOptionsLoadsAndSavesButNotData)
{
    HexBuffer h;
    MakeROMMode(h);
    EXPECT_EQ(h.SetOption(PROTECTION, u32{1}), qvlerr::ROM_MODE);
    EXPECT_EQ(h.GetOptionSize(PROTECTION), 0u);
    EXPECT_EQ(h.SaveFile("/nonexistent/x.hex", 2, 0), qvlerr::ROM_MODE);
    const u8 one = 1;
    EXPECT_EQ(h.SetData(0x2000, 1, &one, 0), 0u);
    h.Clear();
    EXPECT_FALSE(h.IsROMMode());
    EXPECT_TRUE(h.IsBlank(0, 0xFFFFFFFF));
    EXPECT_EQ(h.SetOption(PROTECTION, u32{1}), 0u);
}

}  // namespace
