/*
 * Looks up addresses and ranges in the global table e_ExtfInfo, which the fixture fills with two
 * 64 KiB flashes separated by a gap. One test cuts write ranges into pieces that lie wholly inside
 * or outside a flash, the other finds the sector of an address. The table is shared state, so it
 * is cleared both before and after each test.
 */
#include <gtest/gtest.h>

#include "memory/ExtFlashDef.h"

namespace {

class ExtFlashDefTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearExtfInfo();
        Define(0, 0x01000000, 0x0100FFFF, 0x4000);
        Define(1, 0x02000000, 0x0200FFFF, 0x8000);
    }
    void TearDown() override { ClearExtfInfo(); }
    static void Define(int n, uint32_t first, uint32_t last, uint32_t sector)
    {
        st_extf_info& e = e_ExtfInfo[n];
        e.areaStart = first;
        e.areaEnd = last;
        // The subtraction is widened so that a range over the whole 32-bit space would not wrap to
        // 0. Flash 0 gets 0x10000 / 0x4000 = 4 sectors, flash 1 gets 2.
        e.sectorCount = uint16_t((uint64_t(last) - first + 1) / sector);
        for (uint32_t i = 0; i < e.sectorCount; ++i) {
            e.sectorStart[i] = first + i * sector;
            e.sectorSize[i] = sector;
        }
    }
};

TEST_F(ExtFlashDefTest, WritesAreCutAtFlashBorders)
{
    // Only the first piece is returned: a write from 0x00FFFF00 to 0x01000FFF ends at 0x00FFFFFF,
    // just before flash 0, and has no flash number.
    struct Row {
        uint32_t start, end, pieceEnd;
        uint8_t flash;
    } rows[] = {
        {0x00000000, 0x00FFFFFF, 0x00FFFFFF, kNoExtFlash},
        {0x00FFFF00, 0x01000FFF, 0x00FFFFFF, kNoExtFlash},
        {0x01000000, 0x01000FFF, 0x01000FFF, 0},
        {0x0100FF00, 0x0200FFFF, 0x0100FFFF, 0},
        {0x01010000, 0x02000FFF, 0x01FFFFFF, kNoExtFlash},
        {0x02000000, 0x02FFFFFF, 0x0200FFFF, 1},
        {0x02010000, 0x0201FFFF, 0x0201FFFF, kNoExtFlash},
    };
    for (const Row& row : rows) {
        uint32_t pieceEnd = 0;
        uint8_t flash = 0;
        CheckExtFlashRomArea(row.start, row.end, &pieceEnd, &flash);
        EXPECT_EQ(pieceEnd, row.pieceEnd) << std::hex << row.start;
        EXPECT_EQ(flash, row.flash) << std::hex << row.start;
    }
}

TEST_F(ExtFlashDefTest, SectorLookupStopsAtTheFirstUndefinedEntry)
{
    uint8_t flash = 0;
    uint16_t sector = 0;
    // Offset 0xBFFF lies in the second 0x8000 sector of flash 1, so the sector index is 1.
    ASSERT_TRUE(FindExtSector(0x0200BFFF, &flash, &sector));
    EXPECT_EQ(flash, 1);
    EXPECT_EQ(sector, 1);
    EXPECT_FALSE(FindExtSector(0x01010000, &flash, &sector));
    e_ExtfInfo[0].sectorCount = 0;
    EXPECT_FALSE(FindExtSector(0x02000000, &flash, &sector)) << "entry 1 is behind an undefined entry 0";
    EXPECT_FALSE(IsExtFlashRange(0x02000000, 0x02000001));
}

}  // namespace
