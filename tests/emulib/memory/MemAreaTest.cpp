#include <gtest/gtest.h>

#include "mcu/McuRecords.h"
#include "memory/AccessSteps.h"
#include "memory/MemArea.h"

namespace {

using namespace mcu;

TEST(AccessSteps, AlignmentWalk)
{
    struct Case {
        uint32_t start, end, size;
        bool merge;
        std::vector<AccessStep> steps;
    };
    const Case cases[] = {
        {0x1001, 0x1001, 0, false, {{0x1001, 0x1001, 0}}},
        {0x1002, 0x1009, 1, false, {{0x1002, 0x1003, 1}, {0x1004, 0x1007, 1}, {0x1008, 0x1009, 1}}},
        {0x1001, 0x1006, 0, false,
         {{0x1001, 0x1001, 0}, {0x1002, 0x1002, 0}, {0x1003, 0x1003, 0}, {0x1004, 0x1004, 0}, {0x1005, 0x1005, 0},
          {0x1006, 0x1006, 0}}},
        {0x1001, 0x1006, 0, true,
         {{0x1001, 0x1001, 0}, {0x1002, 0x1002, 0}, {0x1003, 0x1003, 0}, {0x1004, 0x1006, 0}}},
        {0x1000, 0x100E, 2, false, {{0x1000, 0x100B, 2}, {0x100C, 0x100D, 1}, {0x100E, 0x100E, 0}}},
        {0xFFFFFFF0, 0xFFFFFFFF, 2, false, {{0xFFFFFFF0, 0xFFFFFFFF, 2}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AccessSteps(c.start, c.end, c.size, c.merge), c.steps) << std::hex << c.start << ".." << c.end;
    }
}

class Classification : public ::testing::Test {
protected:
    void SetUp() override
    {
        AreaRecord a = DefaultAreaRecord();
        uint8_t* p = a.data();
        SetLe32(p, area::kRamCount, 2);
        SetLe32(p, area::kRamStart, 0x1000);
        SetLe32(p, area::kRamEnd, 0x1FFF);
        SetLe32(p, area::kRamStart + 4, 0x2000);
        SetLe32(p, area::kRamEnd + 4, 0x2FFF);
        SetLe32(p, area::kPfCount, 1);
        SetLe32(p, area::kPfStart, 0x00400000);
        SetLe32(p, area::kPfBlockSize, 0x1000);
        SetLe32(p, area::kPfBlocks, 4);
        SetLe32(p, area::kDfCount, 0);
        SetLe32(p, area::kFcuSize, 0);
        SetLe32(p, area::kExCount, 1);
        SetLe32(p, area::kExStart, 0xFF000000);
        SetLe32(p, area::kExEnd, 0xFFFFFFFF);
        SetKeptMcuRecords(a, DefaultInfoRecord());
        SetFwCtrlData();
        SetALORV(1);
    }
    void TearDown() override { InitQmxIfMcuData_Mcu(); }
    void SecureClass(uint32_t c)
    {
        DbgRecord d = DefaultDbgRecord();
        SetLe32(d.data(), dbg::kSecureClass, c);
        SetKeptDbgRecord(d);
    }
};

TEST_F(Classification, LeadingPieces)
{
    struct Case {
        uint32_t start, end, access;
        uint32_t length, kind, valid;
    };
    SecureClass(3);
    const Case cases[] = {
        {0x1FFF, 0x2000, marea::kRead, 1, marea::kRam, 1},
        {0x0F00, 0x1FFF, marea::kRead, 0x100, marea::kOther, 0},
        {0x00401800, 0x00405000, marea::kRead, 0x800, marea::kMramCode, 1},
        {0x0100B000, 0x0100B003, marea::kRead, 4, marea::kOther, 1},
        {0x0100B000, 0x0100B003, marea::kWrite, 4, marea::kOther, 0},
        {0x00080010, 0x00080013, marea::kWrite, 4, marea::kOther, 1},
        {0xFF000000, 0xFFFFFFFF, marea::kRead, 0x01000000, marea::kExternal, 1},
    };
    for (const Case& c : cases) {
        uint32_t length = 0, kind = 99, valid = 9;
        ASSERT_EQ(ChkBlockArea(c.start, c.end, &length, &kind, c.access, &valid), 0u);
        EXPECT_EQ(length, c.length) << std::hex << c.start;
        EXPECT_EQ(kind, c.kind) << std::hex << c.start;
        EXPECT_EQ(valid, c.valid) << std::hex << c.start;
    }
}

TEST_F(Classification, GapUpToAHighAreaIsCountedWithoutWalkingIt)
{
    uint32_t length = 0, kind = 0, valid = 1;
    ASSERT_EQ(ChkBlockArea(0x08000000, 0xFEFFFFFF, &length, &kind, marea::kRead, &valid), 0u);
    EXPECT_EQ(length, 0xF7000000u);
    EXPECT_EQ(valid, 0u);
}

TEST(ByteHelpers, MirrorAndSwap)
{
    uint32_t out = 0;
    OffsetCWriteAddr(1, 0x1001, &out);
    EXPECT_EQ(out, 0x1002u);
    OffsetCWriteAddr(1, 0x1003, &out);
    EXPECT_EQ(out, 0x1000u);
    out = 7;
    OffsetCWriteAddr(2, 0x1003, &out);
    EXPECT_EQ(out, 7u);
    uint8_t b[7] = {1, 2, 3, 4, 5, 6, 7};
    ReplaceEndian(b, 2, 7);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 7), (std::vector<uint8_t>{4, 3, 2, 1, 5, 6, 7}));
}

}  // namespace
