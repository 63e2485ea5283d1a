#include <gtest/gtest.h>

#include <vector>

#include "emulib/harness/MemWaitTarget.h"
#include "emulib/harness/RamOnlyTarget.h"
#include "emulib/link/LinkFixture.h"
#include "mcu/McuRecords.h"
#include "memory/MemWait.h"

namespace {

using namespace mcu;

constexpr uint32_t kRam = 0x20000000;

// At access level 2 the wait check reads the wait register with the lock
// register cleared inside an opened protection; the registers are reached
// through their secure aliases.
class MemWaitCheckTest : public LinkFixture {
protected:
    static constexpr uint32_t kProtect = 0x870193FA, kLock = 0x87018010, kWait = 0x87019100;

    void SetUp() override
    {
        LinkFixture::SetUp();
        InitQmxIfMcuData_Mcu();
        RamOnlyRecords records = RamOnlyTarget(kRam);
        memwait::Describe(records.info, 119, kRam, kRam + 0xFF);
        SetKeptMcuRecords(records.area, records.info);
        SetALORV(2);
    }
    void TearDown() override { SetALORV(0); }
    // Register writes (one-unit fills) to an address, in order.
    size_t WritesTo(uint32_t address) const
    {
        size_t n = 0;
        for (const emusim::Logged* l : sim.Sent(0x2851)) {
            const std::vector<uint8_t>& p = l->params;
            n += (uint32_t(p[7]) << 24 | p[8] << 16 | p[9] << 8 | p[10]) == address;
        }
        return n;
    }
};

// A failed read of the wait register is returned at once: the lock and the
// protection stay as they were written.
TEST_F(MemWaitCheckTest, FailedWaitReadIsReturnedAtOnce)
{
    const emusim::EmuSim::Command served = sim.commands.at(0x2850);
    sim.commands[0x2850].handle = [served](const std::vector<uint8_t>& p) {
        if ((uint32_t(p[8]) << 24 | p[9] << 16 | p[10] << 8 | p[11]) == kWait) {
            emusim::Reply failed;
            failed.status = emusim::EmuSim::kUnknownCommand;
            return failed;
        }
        return served.handle(p);
    };
    uint8_t kind = 0xEE;
    EXPECT_NE(ChkMemWaitInsert(kRam, kRam + 15, &kind), 0u);
    EXPECT_EQ(WritesTo(kProtect), 1u) << "opened";
    EXPECT_EQ(WritesTo(kLock), 1u) << "cleared";
}

}  // namespace
