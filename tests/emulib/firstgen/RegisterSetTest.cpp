#include <algorithm>
#include <cstring>

#include "emulib/exports/e2e/RunFixture.h"

// Run control of the older emulators: the first register set only (0x2840
// and 0x2841, the program counter at entry 19), no cache invalidation around
// the start, and the reset address read from the reset vector in memory.
namespace {

constexpr uint16_t kWriteSet1 = 0x2840, kReadSet1 = 0x2841, kWriteSet2 = 0x284B, kReadSet2 = 0x284C;
constexpr uint32_t kResetVector = 0xFFFFFFFC;

class FirstGenRegisterSet : public RunSession {
protected:
    uint32_t SentPc() const
    {
        const auto sent = sim.Sent(kWriteSet1);
        if (sent.empty()) {
            return 0;
        }
        const std::vector<uint8_t>& p = sent.back()->params;
        return uint32_t(p[76]) << 24 | p[77] << 16 | p[78] << 8 | p[79];
    }
    // Whether a memory read named the address.
    bool ReadAt(uint32_t address) const
    {
        const uint8_t be[4] = {uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8),
                               uint8_t(address)};
        for (const emusim::Logged& l : sim.log) {
            if ((l.word == 0x2850 || l.word == 0x285C) && std::search(l.params.begin(), l.params.end(), be, be + 4) !=
                                                              l.params.end()) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(FirstGenRegisterSet, RunsStartFromAndReadBackTheFirstSet)
{
    core.runStops = {{1, kRam + 0x40, 1}};
    ASSERT_EQ(host.GO(0, kRam + 0x10), 0u);
    EXPECT_EQ(Count(kWriteSet1), 1u);
    EXPECT_EQ(SentPc(), kRam + 0x10);
    EXPECT_EQ(core.Pc(), kRam + 0x10);
    EXPECT_EQ(Poll().running, 0u);
    EXPECT_EQ(Count(kReadSet1), 1u) << "the stop reads the first set back";
    EXPECT_EQ(CachedPc(), kRam + 0x40);
    EXPECT_EQ(Count(kWriteSet2) + Count(kReadSet2), 0u) << "there is no second set";
}

TEST_F(FirstGenRegisterSet, StepsGoThroughTheFirstSet)
{
    ASSERT_EQ(SetPc(kRam + 0x100), 0u);
    QMXDurra_STEP_DATA record{};
    ASSERT_EQ(host.STEP(&record), 0u);
    EXPECT_EQ(SentPc(), kRam + 0x100);
    EXPECT_EQ(CachedPc(), kRam + 0x100 + core.stepLength);
    EXPECT_EQ(Count(kWriteSet2) + Count(kReadSet2), 0u);
}

TEST_F(FirstGenRegisterSet, ResetTakesTheVectorFromMemoryAsItComes)
{
    // The vector lies little-endian; read in byte order 0 it comes least
    // significant byte first, as it is taken.
    for (uint32_t i = 0; i < 4; ++i) {
        sim.target[kResetVector + i] = uint8_t(0xFFF80000u >> (8 * i));
    }
    core.resetPc = 0xFFF80000;
    ASSERT_EQ(SetPc(kRam), 0u);
    ASSERT_EQ(host.REST(), 0u);
    EXPECT_EQ(Count(kReadSet1) + Count(kReadSet2) + Count(kWriteSet2), 0u)
        << "the reset address comes from memory, not from the registers";
    EXPECT_EQ(SentPc(), 0xFFF80000u);
    EXPECT_EQ(CachedPc(), 0xFFF80000u);
}

// The older MCUs keep the internal-ROM state in the system control register
// at 0x00080006; it is read again only when it may have changed.
TEST_F(FirstGenRegisterSet, RomStateReadOnlyWhenItMayHaveChanged)
{
    uint8_t code[16] = {}, change[16] = {};
    ASSERT_EQ(host.SetPMOD(0, 0, 0, code, change), 0u);
    EXPECT_TRUE(ReadAt(0x00080006)) << "the first command after the connection asks";
    sim.log.clear();
    ASSERT_EQ(host.SetPMOD(0, 0, 0, code, change), 0u);
    EXPECT_FALSE(ReadAt(0x00080006)) << "a target stopped since keeps its state";
    EXPECT_EQ(host.SetPMOD(0, 12, 0, code, change), 0x01000000u) << "reset modes end at 11";
    sim.log.clear();
    ASSERT_EQ(host.SREST(), 0u);
    EXPECT_TRUE(ReadAt(0x00080006)) << "a system reset asks again";
    EXPECT_FALSE(ReadAt(0x070193D4)) << "no mode-control register";
}

// The first version's hosts pass a 56-byte status record: nothing after the
// emulator part is read or written, and the emulator's reply ends after the
// I/O register part.
TEST_F(FirstGenRegisterSet, StatusRecordEndsAfterTheEmulatorPart)
{
    uint32_t state = 0;
    uint8_t sfr[15] = {};
    struct {
        QMXORV_STAT_DATA record;
        uint8_t guard[32];
    } host56{};
    std::memset(&host56, 0xEE, sizeof host56);
    // Parts without a buffer still give their sizes.
    host56.record = QMXORV_STAT_DATA{&state, sizeof sfr, sfr, 24, nullptr, 32, nullptr, 24, nullptr, 0, nullptr, 0, 0};
    std::memset(reinterpret_cast<uint8_t*>(&host56) + 56, 0xEE, sizeof host56 - 56);
    core.mcuState = 3;
    EXPECT_EQ(host.GetSTAT(0x04, 55, &host56.record), 0x01000000u);
    ASSERT_EQ(host.GetSTAT(0x04, 56, &host56.record), 0u);
    EXPECT_EQ(state, 3u);
    EXPECT_EQ(sim.Pending(), 0u) << "the reply is read to its end";
    const uint8_t* after = reinterpret_cast<const uint8_t*>(&host56) + 56;
    EXPECT_TRUE(std::all_of(after, after + 17, [](uint8_t b) { return b == 0xEE; })) << "nothing past 56 bytes";
    EXPECT_EQ(host.GetSTAT(0x10, 56, &host56.record), 0x01000000u) << "no single-wire debug part";
    EXPECT_EQ(host.GetSTAT(0x0F, 56, &host56.record), 0x01000000u) << "JTAG and single-wire not together";
}

}  // namespace
