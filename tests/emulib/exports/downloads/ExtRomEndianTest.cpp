/*
 * Downloads one flash sector through the host library into a simulated chip and checks which byte
 * order the library names for the flash and for the work RAM. Bench holds the simulator, the flash
 * program and the host. A case connects, sets the two control registers in target memory,
 * registers the chip and its record, and then opens, writes and closes a download. The evidence
 * comes from three places: the command log, the order the flash program was given, and the cells
 * of the chip.
 */
#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include <vector>

#include "emulib/harness/QmxHost.h"
#include "mcu/McuRecords.h"
#include "sim/emu/ExtFlashChip.h"
#include "sim/emu/ExtFlashProgram.h"

// The byte order of external memory comes from the target's chip-select
// set-up, not from the area record: a flash in the CS3 window and a work RAM
// in an SDRAM area follow their control registers.
namespace {

using emusim::ChipSpec;
using emusim::ExtFlashChip;

constexpr uint32_t kRam = 0x20000000;
constexpr uint32_t kSdramControl = 0x0701DC01;
constexpr uint32_t kCs3 = 0x7C000000;
// The control words stand 16 bytes apart, so the one for CS3 is at 0x0701D802 + 48 = 0x0701D832.
constexpr uint32_t kCs3Control = 0x0701D802 + 16 * 3;
constexpr uint32_t kSdram = 0x0C000000;
constexpr uint32_t kSector = 0x1000;
constexpr uint32_t kWorkRamSize = 0x1000;

// One session per case: the simulator, its flash program and the host.
struct Bench {
    // Members are destroyed in reverse order, so the host goes before the program and the
    // simulator it was set up with.
    emusim::EmuSim sim;
    emusim::ExtFlashProgram program;
    QmxHost host{QMX_LIBRARY};
    // SetEXTF gets a bare pointer with no count. Define fills only the first of the four records.
    std::vector<st_extf_info> records = std::vector<st_extf_info>(4);

    // RAM, the CS3 window and an SDRAM area, both recorded little-endian.
    void DescribeTarget()
    {
        using namespace mcu;
        AreaRecord area = DefaultAreaRecord();
        InfoRecord info = DefaultInfoRecord();
        uint8_t* a = area.data();
        SetLe32(a, area::kRamStart, kRam);
        SetLe32(a, area::kRamEnd, kRam + 0x3FFFF);
        SetLe32(a, area::kExCount, 2);
        SetLe32(a, area::kExStart, kCs3);
        SetLe32(a, area::kExEnd, kCs3 + 0xFFFFFF);
        SetLe32(a, area::kExStart + 4, kSdram);
        SetLe32(a, area::kExEnd + 4, kSdram + 0xFFFFF);
        SetLe32(a, area::kExWidth, 1);
        SetLe32(a, area::kExWidth + 4, 2);
        // This field has one byte per area, hence + 1 for the second area where the 32-bit fields
        // step by 4. The record is the same in all four cases, so it cannot account for a
        // difference between them.
        a[area::kExRomEndian + 1] = 1;
        SetLe32(a, area::kPfCount, 0);
        SetLe32(a, area::kDfCount, 0);
        SetLe32(a, area::kFcuSize, 0);
        SetLeF32(info.data(), info::kMainClock, 12.5f);
        ASSERT_EQ(host.SetMCU(kAreaSize, area.data(), kInfoSize, info.data()), 0u);
    }

    void Define(const ExtFlashChip& chip)
    {
        st_extf_info& e = records[0];
        e.sectorCount = uint16_t(chip.Sectors());
        for (size_t s = 0; s < chip.Sectors(); ++s) {
            e.sectorStart[s] = chip.SectorStart(s);
            e.sectorSize[s] = chip.SectorSize(s);
        }
        e.areaStart = chip.spec.base;
        // The end address is inclusive, like the area ends above.
        e.areaEnd = chip.End() - 1;
        e.workRamStart = kSdram;
        e.workRamSize = kWorkRamSize;
        e.workRamAccess = 2;
        e.workRamLocation = 1;
        e.makerCode = chip.spec.maker;
        e.deviceCode = chip.spec.device;
        e.sectorEraseTimeout = 100;
        e.busConfig = chip.spec.configuration;
        e.commandSet = 1;
        // The cast wraps the pattern at 256: byte 37 would be 259 and is stored as 3.
        for (size_t i = 0; i < sizeof e.program; ++i) {
            e.program[i] = uint8_t(i * 7);
        }
    }

    // The byte-order bytes of the memory reads that touched [first, last].
    std::vector<uint8_t> ReadOrders(uint32_t first, uint32_t last) const
    {
        std::vector<uint8_t> orders;
        for (const emusim::Logged& l : sim.log) {
            if (l.word == 0x2850 && l.params.size() >= 12) {
                // The start address is big-endian in bytes 8 to 11, and a read is placed by it
                // alone. The top byte is widened first because 0x80 or more shifted by 24 does not
                // fit a signed int.
                const uint32_t at = uint32_t(l.params[8]) << 24 | l.params[9] << 16 | l.params[10] << 8 | l.params[11];
                if (at >= first && at <= last) {
                    orders.push_back(l.params[1]);
                }
            }
        }
        return orders;
    }
};

TEST(ExtRomEndianTest, ChipSelectAndSdramRegistersDecideTheOrderOfTheFlashAndItsWorkRam)
{
    struct Case {
        bool cs3Big, sdramBig;
    };
    // The two mixed cases matter most: with equal orders, a mix-up of the two registers would go
    // unnoticed.
    for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
        SCOPED_TRACE(testing::Message() << "CS3 big " << c.cs3Big << ", SDRAM big " << c.sdramBig);
        Bench b;
        emusim::EmuSim& sim = b.sim;
        QmxHost& host = b.host;
        ASSERT_EQ(host.Init(sim), 0u);
        b.program.Install(sim);
        b.DescribeTarget();
        ASSERT_EQ(host.Connect(), 0u);
        // Bit 8 of the chip select's control word, bit 0 of the SDRAM control byte.
        sim.target[kCs3Control] = c.cs3Big ? 0x01 : 0x00;
        // Both bytes carry the flag, so the word is 0x0101 or 0 whichever byte is the high one.
        sim.target[kCs3Control + 1] = c.cs3Big ? 0x01 : 0x00;
        sim.target[kSdramControl] = c.sdramBig ? 0x01 : 0x00;

        ChipSpec spec;
        spec.base = kCs3;
        spec.sectorSizes.assign(2, kSector);
        spec.maker = 0x0089;
        spec.device = 0x8818;
        ExtFlashChip chip(spec);
        // The list takes a pointer, so chip must stay in scope until the download is closed.
        b.program.chips.push_back(&chip);
        b.Define(chip);
        ASSERT_EQ(host.SetEXTF(b.records.data()), 0u);
        // Known contents let the last loop tell whether the download put the work RAM back.
        for (uint32_t i = 0; i < kWorkRamSize; ++i) {
            sim.target[kSdram + i] = uint8_t(0x5A ^ i);
        }
        // Reads made during set-up must not count as reads of the download.
        sim.log.clear();

        std::vector<uint8_t> image(kSector);
        for (size_t i = 0; i < image.size(); ++i) {
            // Neighbouring bytes differ (0x01, 0x0E, 0x1B, 0x28), so bytes swapped within a unit
            // show up in the comparison with the cells.
            image[i] = uint8_t(i * 13 + 1);
        }
        ASSERT_EQ(host.DWNP_OPEN(), 0u);
        QMX_VERIFYERR_DATA v{};
        ASSERT_EQ(host.WRITE(kCs3, kCs3 + kSector - 1, 0, 0, image.data(), &v), 0u);
        QMX_DWNP_CHKSUM_DATA sums{};
        ASSERT_EQ(host.DWNP_CLOSE(&sums), 0u);

        const std::vector<uint8_t> sectorReads = b.ReadOrders(kCs3, kCs3 + kSector - 1);
        // all_of is true for an empty range, so the check below would pass without a single read.
        ASSERT_FALSE(sectorReads.empty());
        EXPECT_TRUE(std::all_of(sectorReads.begin(), sectorReads.end(),
                                [&](uint8_t o) { return o == uint8_t(c.cs3Big); }))
            << "the sector is read in its chip select's order";
        EXPECT_EQ(b.program.workRamOrder, uint8_t(c.sdramBig)) << "the write start names the work RAM's order";
        const std::vector<uint8_t> saves = b.ReadOrders(kSdram, kSdram + kWorkRamSize - 1);
        ASSERT_FALSE(saves.empty()) << "the work RAM is saved";
        // The chip sits big-endian on its bus: the pages land right only when
        // the flash's order was asked of its chip select.
        EXPECT_EQ(std::equal(image.begin(), image.end(), chip.cells.begin()), c.cs3Big);
        // This must hold in all four cases, also where the flash contents come out wrong.
        for (uint32_t i = 0; i < kWorkRamSize; ++i) {
            ASSERT_EQ(sim.target[kSdram + i], uint8_t(0x5A ^ i)) << "work RAM byte " << i << " comes back";
        }
    }
}

}  // namespace
