#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "emulib/harness/QmxHost.h"
#include "sim/emu/FirmwareDownloadSim.h"
#include "sim/emu/FirstGenSim.h"

// A session of the first-version library with an older emulator of the
// simulator; Start opens it for the emulator type asked.
class FirstGenSession : public ::testing::Test {
protected:
    void SetUp() override { downloads.Install(sim); }

    void Start(uint8_t type)
    {
        older.Become(sim, type);
        downloads.emulatorId = emusim::FirstGenSim::EmulatorId(type);
        ASSERT_EQ(host.Init(sim), 0u);
        sim.log.clear();
    }

    QmxHost host{QMX_LIBRARY};
    emusim::EmuSim sim;
    emusim::FirstGenSim older;
    emusim::FirmwareDownloadSim downloads;
};
