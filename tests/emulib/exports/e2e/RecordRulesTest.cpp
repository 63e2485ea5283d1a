#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "emulib/exports/e2e/RunFixture.h"
#include "emulib/harness/CodeFlashArea.h"

namespace {

using RecordRulesTest = RunSession;

constexpr uint32_t kFirmwareWarning = 0x0103011C;
constexpr uint32_t kLargerRecord = 0x01000002;

// The exports that take host records with their sizes, each given a record
// larger than the library's. A firmware warning pending from the export's
// exchange is reported before the larger record; without one the larger
// record is.
TEST_F(RecordRulesTest, PendingFirmwareWarningComesBeforeTheLargerRecord)
{
    const RamOnlyRecords t = RamOnlyTarget(kRam);
    const uint32_t infoSize = kFirstVersionLibrary ? mcu::kFirstVersionInfoSize : mcu::kInfoSize;
    std::vector<uint8_t> area(mcu::kAreaSize + 4), info(infoSize + 4), dbg(mcu::kDbgSize + 4);
    std::copy(t.area.begin(), t.area.end(), area.begin());
    std::copy(t.info.begin(), t.info.begin() + infoSize, info.begin());
    const mcu::DbgRecord defaults = mcu::DefaultDbgRecord();
    std::copy(defaults.begin(), defaults.end(), dbg.begin());
    uint8_t sfr[16]{}, jtag[24]{}, wisp[32]{}, eml[24]{}, swd[24]{};
    QMXORV_STAT_DATA stat{nullptr, sizeof sfr, sfr, sizeof jtag, jtag, sizeof wisp, wisp, sizeof eml, eml,
                          sizeof swd,  swd,        0, 0};
    QMXORV_PROG_DATA prog[2]{};
    struct Case {
        const char* name;
        uint16_t word;  // the export's exchange; 0 when it has none
        bool data;      // its reply carries data
        std::function<uint32_t()> call;
    };
    const Case cases[] = {
        {"SetMCU", 0x2810, false,
         [&] { return host.SetMCU(uint32_t(area.size()), area.data(), infoSize, info.data()); }},
        {"GetMCU", 0, false, [&] { return host.GetMCU(mcu::kAreaSize, area.data(), infoSize + 4, info.data()); }},
        {"SetDBG", 0x2812, false, [&] { return host.SetDBG(uint32_t(dbg.size()), dbg.data()); }},
        {"GetDBG", 0x2813, true, [&] { return host.GetDBG(uint32_t(dbg.size()), dbg.data()); }},
        {"GetSTAT", 0x2814, true, [&] { return host.GetSTAT(0x04, sizeof stat, &stat); }},
        {"GetPROG", 0x2832, true, [&] { return host.GetPROG(sizeof prog, prog); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.faults.clear();
        EXPECT_EQ(c.call(), kLargerRecord);
        if (c.word != 0) {
            sim.faults[c.word] = {.status = 0x021C, .dataWithStatus = c.data};
            EXPECT_EQ(c.call(), kFirmwareWarning);
        }
    }
    sim.faults.clear();
}

// A status call checks the size of every part, also of those it passes no
// buffer for; a null buffer only skips its copy.
TEST_F(RecordRulesTest, StatusPartSizesAreCheckedWithOrWithoutABuffer)
{
    uint8_t sfr[15]{};
    struct Case {
        uint32_t jtagSize;
        uint32_t result;
    } cases[] = {{23, 0x01000000}, {24, 0}, {25, kLargerRecord}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jtagSize);
        QMXORV_STAT_DATA s{nullptr, sizeof sfr, sfr, c.jtagSize, nullptr, 32, nullptr, 24, nullptr, 24, nullptr, 0, 0};
        EXPECT_EQ(host.GetSTAT(0x04, sizeof s, &s), c.result);
    }
}

// The record setters are refused while the target runs, unless the
// connection is a hot plug past its authentication.
TEST_F(RecordRulesTest, RecordSettersWhileTheTargetRuns)
{
    const RamOnlyRecords t = RamOnlyTarget(kRam);
    const uint32_t infoSize = kFirstVersionLibrary ? mcu::kFirstVersionInfoSize : mcu::kInfoSize;
    const mcu::DbgRecord dbg = mcu::DefaultDbgRecord();
    auto setters = [&](uint32_t expected) {
        EXPECT_EQ(host.SetMCU(mcu::kAreaSize, t.area.data(), infoSize, t.info.data()), expected);
        EXPECT_EQ(host.SetDBG(mcu::kDbgSize, dbg.data()), expected);
    };
    ASSERT_EQ(host.GO(1, 0), 0u);
    setters(0x02000000);
    ASSERT_EQ(host.STOP(), 0u);

    core.running = true;
    ASSERT_EQ(host.HPON(1), 0u);
    ASSERT_EQ(host.Connect(), 0u);
    ASSERT_EQ(Poll().running, 1u) << "a hot plug finds the target running";
    setters(0);
}

// A flash mat as large as the whole address space would have a cache of no
// bytes: the record is refused with the argument error, before anything is
// sent, and the kept record stays.
TEST_F(RecordRulesTest, AFlashMatOfTheWholeAddressSpaceIsRefused)
{
    const RamOnlyRecords t = RamOnlyTarget(kRam);
    const uint32_t infoSize = kFirstVersionLibrary ? mcu::kFirstVersionInfoSize : mcu::kInfoSize;
    // 1024 code-flash blocks of 4 MiB, 2048 data-flash blocks of 2 MiB: as
    // many blocks as the erase list holds.
    auto mat = [&](uint32_t countField, uint32_t blockSize, uint32_t blocks) {
        mcu::AreaRecord a = t.area;
        mcu::SetLe32(a.data(), countField, 1);
        mcu::SetLe32(a.data(), countField + 4, 0);
        mcu::SetLe32(a.data(), countField + 0x84, blockSize);
        mcu::SetLe32(a.data(), countField + 0x104, blocks);
        return a;
    };
    const mcu::AreaRecord code = mat(mcu::area::kPfCount, 0x400000, 1024);
    const mcu::AreaRecord data = mat(mcu::area::kDfCount, 0x200000, 2048);
    for (const auto& [what, area] : {std::pair{"code flash", code}, std::pair{"data flash", data}}) {
        SCOPED_TRACE(what);
        sim.log.clear();
        EXPECT_EQ(host.SetMCU(mcu::kAreaSize, area.data(), infoSize, t.info.data()), 0x01000000u);
        EXPECT_TRUE(sim.log.empty());
        mcu::AreaRecord kept{};
        std::vector<uint8_t> info(infoSize);
        ASSERT_EQ(host.GetMCU(mcu::kAreaSize, kept.data(), infoSize, info.data()), 0u);
        EXPECT_EQ(kept, t.area);
    }
}

// An MCU record that arrives after a processor mode was set, before the
// connection, has the reset vector's block read into the new flash cache.
TEST(McuRecordAfterAProcessorMode, RefreshesTheCachedResetVector)
{
    for (bool modeFirst : {false, true}) {
        SCOPED_TRACE(modeFirst);
        QmxHost host{QMX_LIBRARY};
        emusim::EmuSim sim;
        emusim::RunTarget core;
        core.Install(sim);
        ASSERT_EQ(host.Init(sim), 0u);
        if (modeFirst) {
            ASSERT_EQ(host.SetPMOD(0, 0, 0, nullptr, nullptr), 0u);
        }
        const mcu::AreaRecord area = CodeFlashArea(8, 0x1000);
        RamOnlyRecords records = RamOnlyTarget(kRam);
        sim.log.clear();
        ASSERT_EQ(host.SetMCU(mcu::kAreaSize, area.data(), mcu::kInfoSize, records.info.data()), 0u);
        bool vectorRead = false;
        for (const emusim::Logged* l : sim.Sent(0x2850)) {
            const std::vector<uint8_t>& p = l->params;
            const uint32_t at = uint32_t(p[8]) << 24 | p[9] << 16 | p[10] << 8 | p[11];
            vectorRead = vectorRead || at >= 0xFFFFF000;
        }
        EXPECT_EQ(vectorRead, modeFirst);
    }
}

}  // namespace
