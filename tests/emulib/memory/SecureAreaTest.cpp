#include <gtest/gtest.h>

#include "emulib/harness/SfrImage.h"
#include "emulib/link/LinkFixture.h"
#include "emulib/memory/BareArea.h"
#include "mcu/McuRecords.h"
#include "memory/SecureArea.h"

namespace {

using namespace mcu;

constexpr uint32_t kRam0 = 0x80000000;
// The boundary of RAM area 0's first megabyte.
constexpr uint32_t kRam0Boundary = 0x07018400;

// A target whose only area is RAM area 0, at access level 1.
class SecureAreas : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        AreaRecord a = BareArea();
        SetLe32(a.data(), area::kRamCount, 1);
        SetLe32(a.data(), area::kRamStart, kRam0);
        SetLe32(a.data(), area::kRamEnd, kRam0 + 0x1FFFFF);
        SetKeptMcuRecords(a, DefaultInfoRecord());
        SetFwCtrlData();
        SetALORV(1);
    }
    void TearDown() override { InitQmxIfMcuData_Mcu(); }
    // A 32-bit boundary register outside every I/O area, little-endian.
    void SetBoundary(uint32_t at, uint32_t v) { sfr::Put(sim, at, 4, v); }
};

// The lists are read from the target before any range is judged, also one
// inside the window that is always open; a failing read is the answer.
TEST_F(SecureAreas, ListsAreReadAlsoForTheOpenWindow)
{
    sim.faults[0x2850].status = 0x0300;
    uint32_t invalid = 7;
    EXPECT_EQ(ChkInvalidAreaForNonSecure(0x20000000, 0x200000FF, &invalid), 0x02000000u);
    EXPECT_EQ(invalid, 7u);

    sim.faults.clear();
    SetBoundary(kRam0Boundary, 0x8000);
    ASSERT_EQ(ChkInvalidAreaForNonSecure(0x20000000, 0x200000FF, &invalid), 0u);
    EXPECT_EQ(invalid, 0u);
    const SecureAreaList& s = GetMcuSecInfo();
    const SecureAreaList& n = GetMcuNonSecInfo();
    ASSERT_GE(s.count, 1u);
    EXPECT_EQ(s.start[0], 0x00000000u);
    EXPECT_EQ(s.end[0], 0x00007FFFu);
    ASSERT_GE(n.count, 1u);
    EXPECT_EQ(n.start[0], 0x80008000u);
    EXPECT_EQ(n.end[0], 0x800FFFFFu);

    ASSERT_EQ(ChkInvalidAreaForNonSecure(0x80008000, 0x800080FF, &invalid), 0u);
    EXPECT_EQ(invalid, 0u);
    ASSERT_EQ(ChkInvalidAreaForNonSecure(0x00000000, 0x000000FF, &invalid), 0u);
    EXPECT_EQ(invalid, 1u) << "the secure part at level 1";
}

}  // namespace
