#include <algorithm>
#include <cstring>
#include <vector>

#include "emulib/firstgen/FlashFixture.h"
#include "sim/emu/ExtFlashChip.h"
#include "sim/emu/ExtFlashProgram.h"

namespace {

constexpr uint32_t kBus = 0x01000000;
constexpr uint16_t kMemRead = 0x2850, kMemWrite = 0x2852;

uint32_t Be32(const std::vector<uint8_t>& p, size_t at)
{
    return uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3];
}

class ExtFlashWorkRam : public FirstGenFlashSession {
protected:
    static emusim::ChipSpec Chip(uint32_t base, uint32_t sectors)
    {
        emusim::ChipSpec chip;
        chip.commands = emusim::ChipSpec::Commands::Jedec;
        chip.configuration = 5;
        chip.base = base;
        chip.sectorSizes.assign(sectors, 0x1000);
        chip.maker = 0x01;
        chip.device = 0x4F;
        return chip;
    }

    // A chip's definition, the work RAM at workRam.
    static st_extf_info Definition(const emusim::ChipSpec& chip, uint32_t workRam, uint16_t workBytes)
    {
        st_extf_info e{};
        e.sectorCount = uint16_t(chip.sectorSizes.size());
        for (uint32_t s = 0; s < e.sectorCount; ++s) {
            e.sectorStart[s] = chip.base + 0x1000 * s;
            e.sectorSize[s] = 0x1000;
        }
        e.areaStart = chip.base;
        e.areaEnd = chip.base + 0x1000 * e.sectorCount - 1;
        e.workRamStart = workRam;
        e.workRamSize = workBytes;
        e.makerCode = chip.maker;
        e.deviceCode = chip.device;
        e.sectorEraseTimeout = 100;
        e.busConfig = chip.configuration;
        e.commandSet = 0;
        const uint16_t jedec[6] = {0x555, 0x2AA, 0x555, 0x2AA, 0, 0};
        std::memcpy(e.jedecAddress, jedec, sizeof jedec);
        return e;
    }

    // A session whose target has the external bus, and the write program.
    void StartOnBus()
    {
        Target target;
        target.bus = kBus;
        Start(target);
        program.Install(sim);
    }

    emusim::ExtFlashProgram program;
};

// The work RAM that the external-flash writer borrows is saved with one
// read and put back with one write, each over exactly size / 4 long words,
// and comes back unchanged.
TEST_F(ExtFlashWorkRam, SavedAndRestoredWithOneCommandEach)
{
    StartOnBus();
    emusim::ExtFlashChip chip(Chip(kBus, 2));
    program.chips.push_back(&chip);

    constexpr uint32_t kWorkRam = kRam + 0x1000, kWorkBytes = 0x1000;
    std::vector<st_extf_info> records(QMX_EXTF_COUNT);
    records[0] = Definition(chip.spec, kWorkRam, kWorkBytes);
    ASSERT_EQ(host.SetEXTF(records.data()), 0u);
    for (uint32_t i = 0; i < kWorkBytes; ++i) {
        sim.target[kWorkRam + i] = uint8_t(0x40 + i);
    }
    sim.log.clear();

    std::vector<uint8_t> image(0x1000);
    for (size_t k = 0; k < image.size(); ++k) {
        image[k] = uint8_t(k * 13 + 1);
    }
    ASSERT_EQ(host.DWNP_OPEN(), 0u);
    QMX_VERIFYERR_DATA verify{};
    ASSERT_EQ(host.WRITE(kBus, kBus + 0xFFF, 0, 0, image.data(), &verify), 0u);
    QMX_DWNP_CHKSUM_DATA sums{};
    ASSERT_EQ(host.DWNP_CLOSE(&sums), 0u);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), chip.cells.begin()));
    for (uint32_t i = 0; i < kWorkBytes; ++i) {
        ASSERT_EQ(sim.target[kWorkRam + i], uint8_t(0x40 + i)) << "work RAM byte " << i;
    }

    // The reads and writes that cover the work RAM: one area of long words
    // (access size 2) at its start, exactly size / 4 of them.
    struct Command {
        uint16_t word;
        size_t at;  // offset of the area's size byte
    };
    for (const Command c : {Command{kMemRead, 4}, Command{kMemWrite, 7}}) {
        SCOPED_TRACE(c.word);
        size_t covering = 0;
        for (const emusim::Logged* l : sim.Sent(c.word)) {
            const std::vector<uint8_t>& p = l->params;
            const uint32_t address = Be32(p, c.at + 4), units = Be32(p, c.at) & 0xFFFFFF;
            // The write program goes into the work RAM in pieces of 512 bytes.
            const bool programPiece = c.word == kMemWrite && units * 4 <= 512;
            if (address <= kWorkRam + kWorkBytes - 1 && address + units * 4 > kWorkRam && !programPiece) {
                ++covering;
                EXPECT_EQ(p[c.at], 2) << "long words";
                EXPECT_EQ(address, kWorkRam);
                EXPECT_EQ(units, kWorkBytes / 4);
            }
        }
        EXPECT_EQ(covering, 1u);
    }
}

// In a big-endian target the write program, loaded in long words and read
// back with verify on, lies in the work RAM with each 4-byte unit of its
// image reversed; the read-back compares equal, the chip is programmed and
// the work RAM comes back as it lay.
TEST_F(ExtFlashWorkRam, BigEndianWorkRamHoldsTheProgramReversedAndVerifies)
{
    // The mode monitor's bit 7: the target is big-endian.
    sim.target[0x00080000] = 0x80;
    StartOnBus();
    sim.bigEndian.emplace_back(kRam, kRam + 0x3FFFF);
    emusim::ExtFlashChip chip(Chip(kBus, 1));
    program.chips.push_back(&chip);

    constexpr uint32_t kWorkRam = kRam + 0x1000, kWorkBytes = 0x1000;
    std::vector<st_extf_info> records(QMX_EXTF_COUNT);
    records[0] = Definition(chip.spec, kWorkRam, kWorkBytes);
    for (size_t i = 0; i < sizeof records[0].program; ++i) {
        records[0].program[i] = uint8_t(i * 7);
    }
    ASSERT_EQ(host.SetEXTF(records.data()), 0u);
    for (uint32_t i = 0; i < kWorkBytes; ++i) {
        sim.target[kWorkRam + i] = uint8_t(0x40 + i);
    }
    std::vector<uint8_t> loaded;
    const emusim::EmuSim::Command start = sim.commands[0x2853];
    sim.commands[0x2853].handle = [&, start](const std::vector<uint8_t>& p) {
        if (loaded.empty()) {
            for (uint32_t i = 0; i < kWorkBytes - 768; ++i) {
                loaded.push_back(sim.target[kWorkRam + i]);
            }
        }
        return start.handle(p);
    };

    const std::vector<uint8_t> image(0x100, 0x5C);
    ASSERT_EQ(host.DWNP_OPEN(), 0u);
    QMX_VERIFYERR_DATA verify{};
    ASSERT_EQ(host.WRITE(kBus, kBus + 0xFF, 1, 0, image.data(), &verify), 0u);
    QMX_DWNP_CHKSUM_DATA sums{};
    EXPECT_EQ(host.DWNP_CLOSE(&sums), 0u);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), chip.cells.begin()));
    std::vector<uint8_t> reversed(kWorkBytes - 768);
    for (uint32_t i = 0; i < reversed.size(); ++i) {
        reversed[i] = records[0].program[i ^ 3];
    }
    EXPECT_EQ(program.workRamOrder, 1) << "a big-endian work RAM";
    EXPECT_TRUE(loaded == reversed) << "each 4-byte unit of the program reversed";
    for (uint32_t i = 0; i < kWorkBytes; ++i) {
        ASSERT_EQ(sim.target[kWorkRam + i], uint8_t(0x40 + i)) << "work RAM byte " << i << " comes back";
    }
}

// Every external-flash start takes an entry of the download's checksum
// record, which has room for 16. A start past them has no entry: the sum
// of what it programs goes nowhere, not into another start's entry.
TEST_F(ExtFlashWorkRam, StartPastTheChecksumRecordsRoomChangesNoEntry)
{
    StartOnBus();
    mcu::DbgRecord dbg = mcu::DefaultDbgRecord();
    mcu::SetLe32(dbg.data(), mcu::dbg::kEmuOption, 1);
    ASSERT_EQ(host.SetDBG(mcu::kDbgSize, dbg.data()), 0u);
    emusim::ExtFlashChip first(Chip(kBus, 1)), second(Chip(kBus + 0x10000, 1));
    program.chips = {&first, &second};
    std::vector<st_extf_info> records(QMX_EXTF_COUNT);
    records[0] = Definition(first.spec, kRam + 0x1000, 0x1000);
    records[1] = Definition(second.spec, kRam + 0x1000, 0x1000);
    ASSERT_EQ(host.SetEXTF(records.data()), 0u);

    // Seventeen starts: each write goes to the other flash, which ends the
    // flash before it and starts its own.
    ASSERT_EQ(host.DWNP_OPEN(), 0u);
    for (uint32_t i = 0; i < 17; ++i) {
        const std::vector<uint8_t> data(0x100, uint8_t(0x10 + i));
        const uint32_t at = (i % 2 == 0 ? first : second).spec.base;
        QMX_VERIFYERR_DATA verify{};
        ASSERT_EQ(host.WRITE(at, at + 0xFF, 0, 0, data.data(), &verify), 0u) << i;
    }
    QMX_DWNP_CHKSUM_DATA sums{};
    ASSERT_EQ(host.DWNP_CLOSE(&sums), 0u);
    EXPECT_EQ(first.cells[0], 0x20) << "the seventeenth start programmed its sector";
    ASSERT_EQ(sums.count, 16u);
    uint32_t sum = 0;
    for (uint32_t k = 0; k < 0x1000; ++k) {
        sum += second.cells[k];
    }
    EXPECT_EQ(sums.code[15], 17u) << "the sixteenth start wrote the second flash";
    EXPECT_EQ(sums.sum[15], sum) << "its own sector's sum alone";
    EXPECT_EQ(sums.result[15], 1u);
}

}  // namespace
