#include <gtest/gtest.h>

#include <vector>

#include "emulib/harness/MemWaitTarget.h"
#include "emulib/harness/MramTarget.h"
#include "emulib/harness/QmxHost.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace mcu;

using memwait::kWaitRegister;

// RAM at 0x20000000 is the listed memory-wait range.
struct WaitTarget : MramTarget {
    explicit WaitTarget(uint32_t limit) { memwait::Describe(info, limit, kRam, kRam + 0xFFFF); }
};

// A session on the wait target whose clock registers give 120 MHz.
struct WaitSession {
    explicit WaitSession(uint32_t limit) : t(limit)
    {
        EXPECT_EQ(host.Init(sim), 0u);
        EXPECT_EQ(host.SetMCU(kAreaSize, t.area.data(), kInfoSize, t.info.data()), 0u);
        EXPECT_EQ(host.Connect(), 0u);
        memwait::Clock120(sim);
    }
    Bytes WaitWrites() const { return memwait::WaitWrites(sim); }
    QmxHost host{QMX_LIBRARY};
    emusim::EmuSim sim;
    const WaitTarget t;
};

TEST(MemWaitTest, RamListWriteInsertsTheWaitOnlyAboveTheClockLimit)
{
    struct Case {
        uint32_t limit;
        bool inserted;
    };
    for (const Case c : {Case{119, true}, Case{120, false}}) {
        SCOPED_TRACE(c.limit);
        WaitSession w(c.limit);
        ASSERT_EQ(w.host.DWNP_OPEN(), 0u);
        const Bytes data(16, 0x42);
        QMX_VERIFYERR_DATA verify{};
        ASSERT_EQ(w.host.WRITE(MramTarget::kRam, MramTarget::kRam + 15, 0, 2, data.data(), &verify), 0u);
        w.sim.log.clear();
        QMX_DWNP_CHKSUM_DATA record{};
        ASSERT_EQ(w.host.DWNP_CLOSE(&record), 0u);
        const Bytes expected = c.inserted ? Bytes{0xF1, 0xF0} : Bytes{};
        EXPECT_EQ(w.WaitWrites(), expected) << "inserted, then put back";
        EXPECT_EQ(w.sim.target[kWaitRegister], 0xF0);
        EXPECT_EQ(w.sim.target[MramTarget::kRam + 15], 0x42);
    }
}

// Reads, writes and fills of a range that needs the wait have it around
// them and report it; at the limit or outside the range nothing is written
// and nothing is reported.
TEST(MemWaitTest, EngineAccessesInsertTheWaitAroundThemAndReportIt)
{
    constexpr uint32_t kListedWarning = 0x01030127;
    enum Op { kDump, kWrite, kFill };
    struct Case {
        Op op;
        uint32_t limit;
        uint32_t start;
        bool inserted;
    };
    const uint32_t ram = MramTarget::kRam, outside = MramTarget::kRam + 0x10000;
    const Case cases[] = {
        {kDump, 119, ram, true},   {kWrite, 119, ram, true},      {kFill, 119, ram, true},
        {kDump, 120, ram, false},  {kWrite, 119, outside, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << " limit " << c.limit << " start " << c.start);
        WaitSession w(c.limit);
        w.sim.log.clear();
        Bytes data(16, 0x42);
        QMX_VERIFYERR_DATA verify{};
        const uint32_t end = c.start + 15;
        const uint32_t r = c.op == kDump    ? w.host.DUMP(c.start, end, 0, data.data())
                           : c.op == kWrite ? w.host.WRITE(c.start, end, 0, 0, data.data(), &verify)
                                            : w.host.FILL(c.start, end, 0, 0, 1, data.data(), &verify);
        EXPECT_EQ(r, c.inserted ? kListedWarning : 0u);
        EXPECT_EQ(w.WaitWrites(), c.inserted ? (Bytes{0xF1, 0xF0}) : Bytes{});
        EXPECT_EQ(w.sim.target[kWaitRegister], 0xF0);
    }
}

// A write that fails leaves the memory wait it inserted in the register,
// and so does a RAM download list whose write fails at the close.
TEST(MemWaitTest, FailedWritesLeaveTheWaitInserted)
{
    for (const bool download : {false, true}) {
        SCOPED_TRACE(download);
        WaitSession w(119);
        const Bytes data(16, 0x42);
        QMX_VERIFYERR_DATA verify{};
        const uint32_t ram = MramTarget::kRam;
        if (download) {
            ASSERT_EQ(w.host.DWNP_OPEN(), 0u);
            ASSERT_EQ(w.host.WRITE(ram, ram + 15, 0, 2, data.data(), &verify), 0u);
        }
        w.sim.log.clear();
        w.sim.faults[0x2852].status = 0x0101;
        QMX_DWNP_CHKSUM_DATA record{};
        EXPECT_NE(download ? w.host.DWNP_CLOSE(&record) : w.host.WRITE(ram, ram + 15, 0, 2, data.data(), &verify),
                  0u);
        EXPECT_EQ(w.WaitWrites(), Bytes{0xF1}) << "inserted, and not put back";
    }
}

}  // namespace
