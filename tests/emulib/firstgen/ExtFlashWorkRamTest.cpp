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
    emusim::ExtFlashProgram program;
};

// The work RAM that the external-flash writer borrows is saved with one
// read and put back with one write, each over exactly size / 4 long words,
// and comes back unchanged.
TEST_F(ExtFlashWorkRam, SavedAndRestoredWithOneCommandEach)
{
    Target target;
    target.bus = kBus;
    Start(target);
    program.Install(sim);
    emusim::ChipSpec chipDef;
    chipDef.commands = emusim::ChipSpec::Commands::Jedec;
    chipDef.configuration = 5;
    chipDef.base = kBus;
    chipDef.sectorSizes.assign(2, 0x1000);
    chipDef.maker = 0x01;
    chipDef.device = 0x4F;
    emusim::ExtFlashChip chip(chipDef);
    program.chips.push_back(&chip);

    constexpr uint32_t kWorkRam = kRam + 0x1000, kWorkBytes = 0x1000;
    std::vector<st_extf_info> records(QMX_EXTF_COUNT);
    st_extf_info& e = records[0];
    e.sectorCount = 2;
    for (uint32_t s = 0; s < 2; ++s) {
        e.sectorStart[s] = kBus + 0x1000 * s;
        e.sectorSize[s] = 0x1000;
    }
    e.areaStart = kBus;
    e.areaEnd = kBus + 0x1FFF;
    e.workRamStart = kWorkRam;
    e.workRamSize = kWorkBytes;
    e.makerCode = chipDef.maker;
    e.deviceCode = chipDef.device;
    e.sectorEraseTimeout = 100;
    e.busConfig = chipDef.configuration;
    e.commandSet = 0;
    const uint16_t jedec[6] = {0x555, 0x2AA, 0x555, 0x2AA, 0, 0};
    std::memcpy(e.jedecAddress, jedec, sizeof jedec);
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

}  // namespace
