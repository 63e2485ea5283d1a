#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "emulib/harness/SfrImage.h"
#include "emulib/link/LinkFixture.h"
#include "mcu/McuRecords.h"
#include "memory/DataFlashRead.h"

namespace {

using namespace mcu;

// A class-0 MCU whose data-flash blocks of 0x100 bytes are readable while it
// runs as the read-enable registers of group 0 say, one bit a block.
class DataFlashReadTest : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        InitQmxIfMcuData_Mcu();
        fw_[fw::kMcuClass] = 0;
        def_[2] = 0x100;
        OverrideFwCtrlData(&fw_);
        OverrideMcuDefData(&def_);
        SetFwCtrlData();
        SetMcuDefData();
    }
    void TearDown() override
    {
        OverrideFwCtrlData(nullptr);
        OverrideMcuDefData(nullptr);
        SetMcuDefData();
    }
    // Group 0: one register (word at address) per entry, covering the blocks of its mask.
    void Registers(const std::vector<std::array<uint32_t, 2>>& entries)
    {
        InfoRecord info = DefaultInfoRecord();
        uint8_t* p = info.data();
        SetLe32(p, info::kRegGroups, 1);
        SetLe32(p, info::kRegEntries, uint32_t(entries.size()));
        for (uint32_t n = 0; n < entries.size(); ++n) {
            SetLe32(p, info::RegCell(info::kRegAddr, 0, n), entries[n][0]);
            SetLe32(p, info::RegCell(info::kRegSize, 0, n), 1);
            SetLe32(p, info::RegCell(info::kRegClear, 0, n), entries[n][1]);
        }
        SetKeptMcuRecords(DefaultAreaRecord(), info);
    }
    FwCtrlRecord fw_{};
    McuDefRecord def_{};
};

// The block rule walks every entry of the group, counting the blocks each
// mask covers from bit 0; the register of the block's entry says whether
// it may be read.
TEST_F(DataFlashReadTest, BlockRuleWalksEveryEntryOfTheGroup)
{
    Registers({{0x7FC440, 0x000F}, {0x7FC442, 0x0003}, {0x7FC444, 0x00FF}});
    // The third register: bit 1 set, bit 2 clear.
    sfr::Put(sim, 0x7FC444, 2, 0x0002);
    struct Case {
        uint32_t block;
        int32_t enabled;
    };
    for (const Case c : {Case{7, 1}, Case{8, 0}, Case{14, 0}}) {
        SCOPED_TRACE(c.block);
        int32_t enabled = -1;
        ASSERT_EQ(GetRegDataFlashReadBlockEnable(c.block * 0x100, &enabled), 0u);
        EXPECT_EQ(enabled, c.enabled);
    }
}

}  // namespace
