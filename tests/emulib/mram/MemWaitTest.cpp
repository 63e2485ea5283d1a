/*
 * Drives the whole library through QmxHost and watches the register that adds a wait to RAM
 * accesses. The host is initialised, given the MCU records and opened for download; a RAM write is
 * then queued and carried out by DWNP_CLOSE. The wait must be inserted around that write only when
 * the CPU clock lies above the limit in the records.
 */
#include <gtest/gtest.h>

#include <vector>

#include "emulib/harness/MramTarget.h"
#include "emulib/harness/QmxHost.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace mcu;

constexpr uint32_t kWaitRegister = 0x07019100;
constexpr uint32_t kUnlockRegister = 0x07019104;

// RAM at 0x20000000 is the listed memory-wait range; the wait is bit 0 of a
// byte register; the CPU runs from the PLL at 120 MHz (x10 from 24 MHz, /2).
struct WaitTarget : MramTarget {
    // The clock limit sits in the low bits of the capability word: 119 gives 0xDC00 | 0x77 =
    // 0xDC77. Groups 6 and 7 hold the first and last address of the range, both inclusive. Group 5
    // describes the wait register, whose clear and set masks of 0x01 leave the other bits alone.
    explicit WaitTarget(uint32_t limit)
    {
        uint8_t* p = info.data();
        SetLe32(p, info::kCaps + 4, 0x8000 | 0x4000 | 0x1C00 | limit);
        SetLe32(p, info::RegCell(info::kRegAddr, 6, 0), kRam);
        SetLe32(p, info::RegCell(info::kRegAddr, 7, 0), kRam + 0xFFFF);
        SetLe32(p, info::RegCell(info::kRegAddr, 5, 0), kWaitRegister);
        SetLe32(p, info::RegCell(info::kRegSize, 5, 0), 0);
        SetLe32(p, info::RegCell(info::kRegClear, 5, 0), 0x01);
        SetLe32(p, info::RegCell(info::kRegSet, 5, 0), 0x01);
        SetLe32(p, info::RegCell(info::kRegAddr, 16, 1), kUnlockRegister);
        SetLe32(p, info::RegCell(info::kRegSize, 16, 1), 0);
        SetLe32(p, info::RegCell(info::kRegSet, 16, 1), 0x5A);
        SetLeF32(p, info::kMainClock, 24.0f);
    }
};

TEST(MemWaitTest, RamListWriteInsertsTheWaitOnlyAboveTheClockLimit)
{
    struct Case {
        uint32_t limit;
        bool inserted;
    };
    // The clock is 24 x 10 / 2 = 120 MHz, so the two limits sit right at the border: 120 is above
    // 119 but not above 120.
    for (const Case c : {Case{119, true}, Case{120, false}}) {
        SCOPED_TRACE(c.limit);
        // Host and simulator are created anew for each limit, so no register or record carries
        // over.
        QmxHost host{QMX_LIBRARY};
        emusim::EmuSim sim;
        ASSERT_EQ(host.Init(sim), 0u);
        const WaitTarget t(c.limit);
        ASSERT_EQ(host.SetMCU(kAreaSize, t.area.data(), kInfoSize, t.info.data()), 0u);
        sim.target[0x07018011] = 0x01;  // the wait is in effect at this access level
        sim.target[0x07019026] = 5;     // PLL
        sim.target[0x0701904C] = 1;     // output divider 2
        sim.target[0x070190AD] = 9;     // multiplier 10
        sim.target[kWaitRegister] = 0xF0;
        ASSERT_EQ(host.DWNP_OPEN(), 0u);
        const Bytes data(16, 0x42);
        QMX_VERIFYERR_DATA verify{};
        ASSERT_EQ(host.WRITE(MramTarget::kRam, MramTarget::kRam + 15, 0, 2, data.data(), &verify), 0u);
        // The log is emptied after WRITE, so the wait writes found below belong to the close.
        sim.log.clear();
        QMX_DWNP_CHKSUM_DATA record{};
        ASSERT_EQ(host.DWNP_CLOSE(&record), 0u);
        std::vector<uint8_t> waitWrites;
        for (const emusim::Logged& l : sim.log) {
            const Bytes& p = l.params;
            if (l.word == 0x2851 && (uint32_t(p[7]) << 24 | p[8] << 16 | p[9] << 8 | p[10]) == kWaitRegister) {
                // Byte 13 is the value written; bytes 7 to 10 hold the address, most significant
                // first.
                waitWrites.push_back(p[13]);
            }
        }
        const Bytes expected = c.inserted ? Bytes{0xF1, 0xF0} : Bytes{};
        EXPECT_EQ(waitWrites, expected) << "inserted, then put back";
        // Holds for both limits: the register ends as it was found, whether or not it was touched.
        EXPECT_EQ(sim.target[kWaitRegister], 0xF0);
        EXPECT_EQ(sim.target[MramTarget::kRam + 15], 0x42);
    }
}

}  // namespace
