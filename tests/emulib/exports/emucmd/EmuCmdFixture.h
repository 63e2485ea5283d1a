#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "emulib/harness/QmxHost.h"
#include "sim/emu/EmuCmdSim.h"
#include "sim/emu/FirmwareDownloadSim.h"

// A session with the simulator, its emulator-command rows and its firmware
// downloads; Start opens it for the emulator type asked.
class EmuCmdSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        rows.Install(sim);
        downloads.Install(sim);
    }

    void Start(uint8_t type)
    {
        sim.type = type;
        downloads.emulatorId = type == 4 ? 0x564B4CFF : 0x564BFFFF;
        ASSERT_EQ(host.Init(sim), 0u);
        sim.log.clear();
    }

    static uint32_t Be32(const std::vector<uint8_t>& p, size_t at)
    {
        return uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3];
    }

    QmxHost host{QMX_LIBRARY};
    emusim::EmuSim sim;
    emusim::EmuCmdSim rows;
    emusim::FirmwareDownloadSim downloads;
};
