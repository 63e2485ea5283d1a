/*
 * Checks that a big-endian request through SetPMOD rewrites the endian option word only when the
 * permit register allows it. The fixture connects the host library to a simulated target, raises
 * the access level and loads known register values. The test then varies the permit and looks at
 * the result code, the logged commands and the option byte in target memory.
 */
#include <gtest/gtest.h>

#include <vector>

#include "emulib/harness/MramTarget.h"
#include "emulib/harness/QmxHost.h"
#include "emulib/harness/SfrImage.h"
#include "sim/emu/EmuRunSim.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kEndianOption = 0x86E1064C, kEndianPermit = 0x86E10610, kEndianLock = 0x86E30E00;
constexpr uint32_t kEndianWord = 0x86E10640;

// A connected MRAM target at access level 2 whose option registers say
// little endian, linear flash.
class ProcessorModeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core.Install(sim);
        ASSERT_EQ(host.Init(sim), 0u);
        ASSERT_EQ(host.SetMCU(mcu::kAreaSize, t.area.data(), mcu::kInfoSize, t.info.data()), 0u);
        sim.authGranted = 2;
        uint8_t granted = 0;
        const Bytes key(16, 0);
        ASSERT_EQ(host.AuthKey(0, key.data(), &granted), 0u);
        ASSERT_EQ(granted, 2);
        for (uint32_t a : {kEndianOption, 0x86C2E850u, 0x86C2E9B0u}) {
            Long(a, 0xFFFFFFFF);
        }
        Long(0x86C2E9E0, 0);
        sfr::Put(sim, kEndianLock, 4, 0x0800);
        // Set-up traffic must not stay in the log, since BootWords reads the whole of it.
        sim.log.clear();
    }
    void Long(uint32_t address, uint32_t value)
    {
        for (uint32_t i = 0; i < 4; ++i) {
            sim.target[address + i] = uint8_t(value >> (8 * i));
        }
    }
    // Keeps log order and repeats, so a test can compare the exact sequence.
    std::vector<uint16_t> BootWords() const
    {
        std::vector<uint16_t> words;
        for (const emusim::Logged& l : sim.log) {
            if (l.word == 0x285D || l.word == 0x285F) {
                words.push_back(l.word);
            }
        }
        return words;
    }

    QmxHost host{QMX_LIBRARY};
    emusim::EmuSim sim;
    emusim::RunTarget core;
    MramTarget t;
};

TEST_F(ProcessorModeTest, BigEndianRequestRewritesTheEndianOptionUnlessItIsLocked)
{
    struct Case {
        uint32_t permit;
        uint32_t result;
        std::vector<uint16_t> bootWords;
    };
    for (const Case& c : {Case{1, 0x01030143, {0x285D, 0x285F, 0x285D}}, Case{0, 0x01030148, {}}}) {
        SCOPED_TRACE(c.permit);
        sfr::Put(sim, kEndianPermit, 4, c.permit);
        // This is the low byte of kEndianOption, as 0x86E10640 + 12 is 0x86E1064C. It is set again
        // for each case because the permitted one leaves 0xF8, with the low three bits cleared.
        sim.target[kEndianWord + 12] = 0xFF;
        sim.log.clear();
        uint8_t ubCode[16] = {}, change[12] = {};
        EXPECT_EQ(host.SetPMOD(0, 0, 1, ubCode, change), c.result);
        EXPECT_EQ(BootWords(), c.bootWords);
        EXPECT_EQ(sim.target[kEndianWord + 12], c.permit == 1 ? 0xF8 : 0xFF);
    }
}

}  // namespace
