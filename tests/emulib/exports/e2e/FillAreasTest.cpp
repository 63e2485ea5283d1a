#include <gtest/gtest.h>

#include <algorithm>
#include <random>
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
    // I/O areas one after the other from `start`, each of its size and
    // byte order (the emulator's memory holds them so too), reached through
    // the access method given for all memory.
    uint32_t DescribeAreas(uint32_t start, const std::vector<std::pair<uint32_t, uint8_t>>& areas, uint32_t method)
    {
        RamOnlyRecords records = RamOnlyTarget(kRam);
        uint8_t* a = records.area.data();
        SetLe32(a, area::kIoCount, uint32_t(areas.size()));
        sim.bigEndian.clear();
        uint32_t at = start;
        for (size_t i = 0; i < areas.size(); ++i) {
            SetLe32(a, area::kIoStart + 4 * uint32_t(i), at);
            SetLe32(a, area::kIoEnd + 4 * uint32_t(i), at + areas[i].first - 1);
            a[area::kIoEndian + i] = areas[i].second;
            if (areas[i].second == 1) {
                sim.bigEndian.push_back({at, at + areas[i].first - 1});
            }
            at += areas[i].first;
        }
        SetAccessMethodForAll(records.info, method);
        return Describe(records);
    }
    // A fill of first .. last: every byte filled once and none outside, or
    // refused with nothing sent.
    void ExpectFilledOrRefused(uint32_t first, uint32_t last, QMXENM_MACCESS_SIZE size, uint32_t length)
    {
        const uint8_t pattern[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
        sim.fillRuns.clear();
        sim.log.clear();
        QMX_VERIFYERR_DATA verify{};
        const uint32_t r = host.FILL(first, last, 0, size, length, pattern, &verify);
        if (r != 0) {
            EXPECT_TRUE(sim.Sent(kFill).empty()) << "refused with " << std::hex << r << " after filling";
            return;
        }
        FilledOnce(first, last);
    }
};

// An area of 1 to 7 bytes at every alignment, between two of the other byte
// order, through the DMA and the CPU, in every unit with each pattern length
// it takes: the area alone and the three together are filled whole, each
// byte once and none outside, or the fill is refused.
TEST_F(FillAreasTest, AnAreaShorterOrLongerThanTheUnitIsFilledWhole)
{
    constexpr uint32_t kBase = 0x30000000;
    for (const uint32_t method : {0u, 1u}) {
        for (uint32_t shift = 0; shift < 4; ++shift) {
            for (uint32_t bytes = 1; bytes <= 7; ++bytes) {
                const uint32_t start = kBase + shift;
                ASSERT_EQ(DescribeAreas(start, {{16, 0}, {bytes, 1}, {16, 0}}, method), 0u);
                for (const QMXENM_MACCESS_SIZE size : {0u, 1u, 2u}) {
                    for (const uint32_t length : {1u, 2u, 4u, 8u}) {
                        SCOPED_TRACE(testing::Message() << (method == 1 ? "CPU" : "DMA") << ", area of " << bytes
                                                        << " at +" << shift << ", unit " << (1 << size)
                                                        << ", pattern " << length);
                        ExpectFilledOrRefused(start + 16, start + 16 + bytes - 1, size, length);
                        ExpectFilledOrRefused(start, start + 32 + bytes - 1, size, length);
                    }
                }
            }
        }
    }
}

// Random layouts of short areas of either byte order at 1- and 2-byte
// alignments, filled over random ranges.
TEST_F(FillAreasTest, RandomLayoutsOfShortAreasAreFilledWhole)
{
    std::mt19937 rng(105);
    auto below = [&](uint32_t n) { return uint32_t(rng() % n); };
    for (int round = 0; round < 300; ++round) {
        const uint32_t start = 0x30000000 + below(8);
        std::vector<std::pair<uint32_t, uint8_t>> areas;
        uint32_t total = 0;
        for (uint32_t n = 2 + below(7); n > 0; --n) {
            const uint32_t bytes = below(4) == 0 ? 8 + below(24) : 1 + below(7);
            areas.push_back({bytes, uint8_t(below(2))});
            total += bytes;
        }
        ASSERT_EQ(DescribeAreas(start, areas, below(2)), 0u);
        const uint32_t first = start + below(total / 2 + 1);
        const uint32_t last = start + total - 1 - below(start + total - first);
        const uint32_t length = 1u << below(4);
        const auto size = QMXENM_MACCESS_SIZE(below(3));
        SCOPED_TRACE(testing::Message() << "round " << round);
        ExpectFilledOrRefused(first, last, size, length);
    }
}

// What is left of a part after its whole units takes the pattern bytes that
// fall on it: a 6-byte area before a longer one, both of one order, under a
// long fill of a 4-byte pattern.
TEST_F(FillAreasTest, TheRestOfAPartTakesThePatternWhereItFalls)
{
    const uint8_t pattern[4] = {0x11, 0x22, 0x33, 0x44};
    for (const uint8_t order : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(order == 1 ? "big-endian" : "little-endian");
        constexpr uint32_t kStart = 0x30000000;
        ASSERT_EQ(DescribeAreas(kStart, {{6, order}, {10, order}}, 0), 0u);
        sim.fillsByPattern = false;
        QMX_VERIFYERR_DATA verify{};
        ASSERT_EQ(host.FILL(kStart, kStart + 15, 0, 2, 4, pattern, &verify), 0u);
        const std::vector<uint8_t> expected = order == 1 ? std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x11, 0x22}
                                                         : std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 0x44, 0x33};
        for (uint32_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(sim.target[kStart + i], expected[i]) << i;
        }
    }
}

// A long fill of an 8-byte pattern over a 2-byte area of the other byte
// order between two longer ones. The change of order into it fills one
// pattern length from its start with the mixed image: the 2 bytes there,
// then a part of 6 bytes in the next area, which starts the pattern afresh
// like every part and keeps that phase over all its bytes: its long unit
// and the 2 bytes after it. The change back fills one pattern length from
// the next byte with the other mixed image, and the rest of the range
// continues in the order of the last area. The pattern is the value
// A1B2C3D4E5F61728, laid down least significant byte first in a
// little-endian area and most significant first in a big-endian one.
TEST_F(FillAreasTest, APartKeepsOnePatternPhaseOverAllItsBytes)
{
    struct Case {
        const char* what;
        uint8_t outer;  // the order of the first and the last area
        uint32_t method;
        std::vector<uint8_t> expected;  // 0x40001000 .. 0x40001025
    };
    const std::vector<uint8_t> little = {
        0x28, 0x17, 0xF6, 0xE5,                                                  // 1000: the first area, whole
        0xA1, 0xB2,                                                              // 1004: the 2-byte area
        0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6,                                      // 1006: the part of 6 after it
        0x28, 0x17, 0xF6, 0xE5, 0xD4, 0xC3, 0xB2, 0xA1,                          // 100C: back to little-endian
        0x28, 0x17, 0xF6, 0xE5, 0xD4, 0xC3, 0xB2, 0xA1, 0x28, 0x17, 0xF6, 0xE5,  // 1014: to the middle's end
        0x28, 0x17, 0xF6, 0xE5, 0xD4, 0xC3,                                      // 1020: the tail
    };
    const std::vector<uint8_t> big = {
        0xA1, 0xB2, 0xC3, 0xD4,
        0x28, 0x17,
        0x28, 0x17, 0xF6, 0xE5, 0xD4, 0xC3,
        0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x17, 0x28,
        0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x17, 0x28, 0xA1, 0xB2, 0xC3, 0xD4,
        0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6,
    };
    const Case cases[] = {
        {"little, big, little through the DMA", 0, 0, little},
        {"little, big, little through the CPU", 0, 1, little},
        {"big, little, big through the DMA", 1, 0, big},
        {"big, little, big through the CPU", 1, 1, big},
    };
    const uint8_t pattern[8] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x17, 0x28};
    constexpr uint32_t kStart = 0x40001000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint8_t inner = uint8_t(1 - c.outer);
        ASSERT_EQ(DescribeAreas(kStart, {{4, c.outer}, {2, inner}, {32, c.outer}}, c.method), 0u);
        sim.fillsByPattern = false;
        sim.target.clear();
        QMX_VERIFYERR_DATA verify{};
        const uint32_t end = kStart + uint32_t(c.expected.size()) - 1;
        ASSERT_EQ(host.FILL(kStart, end, 0, 2, 8, pattern, &verify), 0u);
        for (uint32_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(sim.target[kStart + i], c.expected[i]) << std::hex << kStart + i;
        }
        EXPECT_EQ(sim.target.size(), c.expected.size()) << "a byte outside the range";
    }
}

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
