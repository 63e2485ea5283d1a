/*
 * Checks that HasAreaData on an empty image follows the fill flags: code and data flash count as
 * filled under their own flag, and only if the selector takes them in, while FILL_OTHER makes no
 * difference to the selectors tried.
 */
#include <gtest/gtest.h>

#include "api/core/ApiConstants.h"
#include "api/MemoryInfo.h"
#include "image/HexBuffer.h"

namespace {

tag_QVL_MemoryAreaInfo Area(u32 type, u32 start, u32 size)
{
    tag_QVL_MemoryAreaInfo a = MemoryInfo::CreateMemoryArea(type, 1);
    a.start = start;
    a.size = size;
    a.writeUnit = 4;
    return a;
}

TEST(MemoryInfoAreaDataTest, FillFlagsCountAsDataForTheirKindOfArea)
{
    MemoryInfo memory;
    memory.AddArea(Area(AREA_CODE_FLASH_1, 0, 0x1000));
    memory.AddArea(Area(AREA_DATA_FLASH_1, 0xF1000, 0x1000));
    memory.AddArea(Area(AREA_USER_BOOT_1, 0x10000, 0x1000));
    // The image holds no bytes, so a true result can come only from the flags.
    const HexBuffer blank;
    struct Case {
        u32 selector;
        u32 flags;
        bool has;
    } cases[] = {
        {AREA_SELECT_ALL, 0, false},
        {AREA_SELECT_ALL, FILL_CODE_FLASH, true},
        {AREA_SELECT_ALL, FILL_DATA_FLASH, true},
        {AREA_SELECT_ALL, FILL_OTHER, false},
        {AREA_DATA_FLASH_1, FILL_CODE_FLASH, false},
        {AREA_USER_BOOT_1, FILL_CODE_FLASH | FILL_OTHER, false},
        {AREA_CODE_FLASH_1, FILL_CODE_FLASH, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(memory.HasAreaData(blank, c.selector, c.flags), c.has) << c.selector << " " << c.flags;
}

}  // namespace
