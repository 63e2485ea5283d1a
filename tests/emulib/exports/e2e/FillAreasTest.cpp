#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "emulib/exports/e2e/RunFixture.h"

// Fills that step over areas, in both versions, against a memory that takes
// each fill by its pattern: every byte of the range is filled once and no
// byte outside it, and a fill that returns 0 has done so.
namespace {

using namespace mcu;
using emusim::EmuSim;

constexpr uint16_t kFill = 0x2851;

class FillAreasTest : public RunSession {
protected:
    uint32_t Describe(const RamOnlyRecords& records)
    {
        const uint32_t infoSize = kFirstVersionLibrary ? kFirstVersionInfoSize : kInfoSize;
        const uint32_t r = host.SetMCU(kAreaSize, records.area.data(), infoSize, records.info.data());
        sim.fillsByPattern = true;
        sim.fillRuns.clear();
        sim.log.clear();
        return r;
    }
    // The filled runs in address order, expected to start each where the
    // one before ended and to reach from first to last.
    std::vector<EmuSim::FillRun> FilledOnce(uint64_t first, uint64_t last)
    {
        std::vector<EmuSim::FillRun> runs = sim.fillRuns;
        std::sort(runs.begin(), runs.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        uint64_t next = first;
        for (const EmuSim::FillRun& run : runs) {
            EXPECT_EQ(run.first, next) << "a gap or a byte filled twice";
            next = run.first + run.bytes;
        }
        EXPECT_EQ(next, last + 1);
        return runs;
    }
};

// A little-endian area, then a big-endian one from where it ends: the fill
// steps over the change of byte order with one pattern length, which at the
// range's end is all that is left of it, also at the top of the address
// space. There both areas are external memory in the current version, where
// RAM and I/O areas so high count as secure; the first version takes the
// order of external memory that high from the target, so its big-endian
// area there is an I/O area.
TEST_F(FillAreasTest, AChangeOfByteOrderNearTheEndFillsOnlyTheRange)
{
    struct Case {
        const char* what;
        bool ram;  // the little-endian area: RAM, else external memory
        uint32_t start;
        uint32_t littleEnd;
        uint32_t bigEnd;  // the big-endian area starts after the little-endian one
        uint32_t end;     // of the fill, which starts with the little-endian area
        QMXENM_MACCESS_SIZE size;
        uint32_t length;
    };
    const Case cases[] = {
        {"long units, pattern of 8, 4 bytes left", true, 0x30000000, 0x30000FFB, 0x30001FFF, 0x30000FFF, 2, 8},
        {"byte units, pattern of 4, 2 bytes left", true, 0x30000000, 0x30000FFD, 0x30001FFF, 0x30000FFF, 0, 4},
        {"at the top of the space", false, 0xFFFF0000, 0xFFFFFFFB, 0xFFFFFFFF, 0xFFFFFFFF, 2, 8},
    };
    const uint8_t pattern[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RamOnlyRecords records = RamOnlyTarget(c.start);
        uint8_t* a = records.area.data();
        SetLe32(a, area::kExCount, 0);
        auto external = [&](uint32_t first, uint32_t last, uint8_t order) {
            const uint32_t i = Le32(a, area::kExCount);
            SetLe32(a, area::kExStart + 4 * i, first);
            SetLe32(a, area::kExEnd + 4 * i, last);
            a[area::kExEndian + i] = order;
            SetLe32(a, area::kExCount, i + 1);
        };
        if (c.ram) {
            SetLe32(a, area::kRamEnd, c.littleEnd);
        } else {
            SetLe32(a, area::kRamCount, 0);
            external(c.start, c.littleEnd, 0);
        }
        if (c.ram || kFirstVersionLibrary) {
            SetLe32(a, area::kIoCount, 1);
            SetLe32(a, area::kIoStart, c.littleEnd + 1);
            SetLe32(a, area::kIoEnd, c.bigEnd);
            a[area::kIoEndian] = 1;
        } else {
            external(c.littleEnd + 1, c.bigEnd, 1);
        }
        ASSERT_EQ(Describe(records), 0u);
        QMX_VERIFYERR_DATA verify{};
        EXPECT_EQ(host.FILL(c.start, c.end, 0, c.size, c.length, pattern, &verify), 0u);
        const std::vector<EmuSim::FillRun> runs = FilledOnce(c.start, c.end);
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs.back().order, 1) << "the last bytes in the big-endian area's order";
    }
}

// A fill of the whole address space through the emulator's DMA, in an
// external area that spans it: 524,288 fills of 8 KiB, every byte once.
TEST_F(FillAreasTest, ADmaFillOfTheWholeAddressSpaceEnds)
{
    RamOnlyRecords records = RamOnlyTarget(0);
    uint8_t* a = records.area.data();
    SetLe32(a, area::kRamCount, 0);
    SetLe32(a, area::kExCount, 1);
    SetLe32(a, area::kExStart, 0);
    SetLe32(a, area::kExEnd, 0xFFFFFFFF);
    ASSERT_EQ(Describe(records), 0u);
    const uint8_t pattern = 0x5A;
    QMX_VERIFYERR_DATA verify{};
    EXPECT_EQ(host.FILL(0, 0xFFFFFFFF, 0, 0, 1, &pattern, &verify), 0u);
    FilledOnce(0, 0xFFFFFFFF);
    EXPECT_EQ(sim.Sent(kFill).size(), 524288u);
}

}  // namespace
