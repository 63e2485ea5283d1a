/*
 * Checks the validation of the area, info and debug records and the register address mapping that
 * depends on the access level. The record tests start from a default record, set fields at their
 * byte offsets and look at the verdict; the info record is judged together with an area record,
 * since its work RAM must lie in RAM listed there. The access level is state kept between calls,
 * so the order of the calls in the last test matters.
 */
#include <gtest/gtest.h>

#include <functional>

#include "mcu/McuCheck.h"
#include "mcu/McuResult.h"
#include "mcu/McuWire.h"

namespace {

using namespace mcu;

constexpr uint32_t kLimit = 0xFFFFFFFF;

TEST(AreaRecordCheck, FieldLimits)
{
    struct Case {
        const char* what;
        std::function<void(uint8_t*)> edit;
        bool valid;
    };
    // Four blocks of 0x4000 from 0xFFFF0000 end at 0xFFFFFFFF, the limit itself, and are accepted;
    // a fifth goes past it. In the wrapping case 2 times 0x80000000 is 0 in 32 bits, so a check
    // done in that width would take the group for an empty one.
    const Case cases[] = {
        {"defaults", [](uint8_t*) {}, true},
        {"flash group ending at the top",
         [](uint8_t* p) {
             SetLe32(p, area::kPfStart, 0xFFFF0000);
             SetLe32(p, area::kPfBlockSize, 0x4000);
             SetLe32(p, area::kPfBlocks, 4);
         },
         true},
        {"one block further",
         [](uint8_t* p) {
             SetLe32(p, area::kPfStart, 0xFFFF0000);
             SetLe32(p, area::kPfBlockSize, 0x4000);
             SetLe32(p, area::kPfBlocks, 5);
         },
         false},
        {"block product that wraps 32 bits",
         [](uint8_t* p) {
             SetLe32(p, area::kDfStart, 0x1000);
             SetLe32(p, area::kDfBlockSize, 0x80000000);
             SetLe32(p, area::kDfBlocks, 2);
         },
         false},
        {"257 I/O areas", [](uint8_t* p) { SetLe32(p, area::kIoCount, 257); }, false},
        {"RAM end below start", [](uint8_t* p) { SetLe32(p, area::kRamStart, 0x20000); }, false},
        {"external byte order 2", [](uint8_t* p) { p[area::kExEndian + 7] = 2; }, false},
        {"33 data-flash groups", [](uint8_t* p) { SetLe32(p, area::kDfCount, 33); }, false},
        {"firmware area past the limit",
         [](uint8_t* p) {
             SetLe32(p, area::kFcuStart, 0xFFFFF000);
             SetLe32(p, area::kFcuSize, 0x2000);
         },
         false},
    };
    for (const Case& c : cases) {
        AreaRecord a = DefaultAreaRecord();
        c.edit(a.data());
        EXPECT_EQ(AreaRecordValid(a, kLimit), c.valid) << c.what;
    }
}

TEST(InfoRecordCheck, WorkRamMustLieInRamThatAdjoins)
{
    AreaRecord a = DefaultAreaRecord();
    SetLe32(a.data(), area::kRamCount, 2);
    SetLe32(a.data(), area::kRamStart, 0x1000);
    SetLe32(a.data(), area::kRamEnd, 0x1FFF);
    SetLe32(a.data(), area::kRamStart + 4, 0x2000);
    SetLe32(a.data(), area::kRamEnd + 4, 0x2FFF);
    InfoRecord i = DefaultInfoRecord();
    // The default record has a zero clock, which is refused unless the clock kind is 6, so a clock
    // is set to leave the work RAM as the only question.
    SetLeF32(i.data(), info::kMainClock, 12.5f);
    // The work RAM runs from 0x1800 to 0x27FF and crosses from the first RAM area into the second,
    // which is allowed because 0x2000 follows 0x1FFF directly.
    SetLe32(i.data(), info::kWorkRamStart, 0x1800);
    SetLe32(i.data(), info::kWorkRamSize, 0x1000);
    EXPECT_TRUE(InfoRecordValid(i, a, kLimit));

    SetLe32(a.data(), area::kRamStart + 4, 0x2001);
    EXPECT_FALSE(InfoRecordValid(i, a, kLimit)) << "a one-byte gap";
    // Work RAM of 0x100 bytes lies inside the first area, so the gap no longer matters and the
    // unaligned start alone causes the refusal.
    SetLe32(i.data(), info::kWorkRamSize, 0x100);
    SetLe32(i.data(), info::kWorkRamStart, 0x1802);
    EXPECT_FALSE(InfoRecordValid(i, a, kLimit)) << "work RAM start not a multiple of 4";
}

TEST(InfoRecordCheck, AreaEndingAtTheTopEndsTheCoverageWalk)
{
    // The address after this area is 0 in 32 bits. A walk that simply goes on from there would
    // start again at the bottom, so reaching the top has to end it.
    const uint32_t starts[] = {0xFFFF0000};
    const uint32_t ends[] = {0xFFFFFFFF};
    EXPECT_TRUE(RangeCovered(0xFFFF0000, 0x10000, starts, ends, 1));
    EXPECT_FALSE(RangeCovered(0xFFFF0000, 0x10001, starts, ends, 1));
}

TEST(InfoRecordCheck, ZeroClockOnlyWithClockKind6AndThenTheSeriesDefault)
{
    const AreaRecord a = DefaultAreaRecord();
    InfoRecord i = DefaultInfoRecord();
    i[info::kSeries] = 2;
    EXPECT_FALSE(InfoRecordValid(i, a, kLimit));
    SetLe32(i.data(), info::kClockKind, 6);
    ASSERT_TRUE(InfoRecordValid(i, a, kLimit));
    const InfoRecord w = WorkingInfoRecord(i);
    EXPECT_EQ(LeF32(w.data(), info::kMainClock), 50.0f);
    EXPECT_EQ(ClockFixedPoint(50.0f), 0x00320000u);
    // The whole part goes into the upper 16 bits and the fraction, in ten-thousandths, into the
    // lower: 0.5 becomes 5000.
    EXPECT_EQ(ClockFixedPoint(12.5f), (12u << 16) | 5000u);
}

TEST(DbgRecordCheck, FieldsAndExternalTrace)
{
    struct Case {
        uint32_t offset;
        uint32_t value;
        uint32_t code;
    };
    const Case cases[] = {
        {0x0010, 1, qmx::kErrArgument}, {0x002C, 3, 0}, {0x002C, 4, qmx::kErrArgument},
        {0x0018, 4, 0},                 {0x0008, 1, qmx::kErrExtTrace}, {0x0038, 2, 0},
    };
    for (const Case& c : cases) {
        DbgRecord d = DefaultDbgRecord();
        SetLe32(d.data(), c.offset, c.value);
        EXPECT_EQ(CheckDbgRecord(d, 6), c.code) << std::hex << c.offset;
    }
    DbgRecord d = DefaultDbgRecord();
    SetLe32(d.data(), 0x0038, 2);
    EXPECT_EQ(CheckDbgRecord(d, 5), qmx::kErrArgument) << "the class option counts for classes 1, 2 and 5";
}

TEST(AccessLevel, RegistersAreMappedOnlyAfterAuthentication)
{
    uint32_t mapped = 0x12345678;
    SetALORV(0);
    EXPECT_EQ(ChkAndPZRegAddr(0x06E20810, &mapped), qmx::kErrNotAuthenticated);
    EXPECT_EQ(mapped, 0x12345678u) << "no address 0 comes out";
    SetALORV(1);
    ASSERT_EQ(ChkAndPZRegAddr(0x06E20810, &mapped), 0u);
    EXPECT_EQ(mapped, 0x06E20810u);
    // At level 2 the address comes out with its top bit cleared: 0x86E10610 becomes 0x06E10610.
    SetALORV(2);
    ASSERT_EQ(ChkAndPZRegAddr(0x86E10610, &mapped), 0u);
    EXPECT_EQ(mapped, 0x06E10610u);
    InitQmxIfMcuData_Mcu();
    EXPECT_EQ(GetALORV(), 2) << "a session start keeps the level the last reply granted";
}

}  // namespace
