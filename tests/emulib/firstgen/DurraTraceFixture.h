#pragma once

#include "emulib/debug/ocd/OcdFixture.h"
#include "emulib/exports/e2e/RunFixture.h"
#include "sim/emu/DurraTraceSim.h"
#include "sim/emu/FirstGenSim.h"

// A connected Durra of board 1 with its trace hardware and an MCU with
// performance counters (class-3 trace), through the built first-version
// library's trace exports.
class DurraTraceSession : public RunSession {
protected:
    void SetUp() override
    {
        older.Become(sim, 2);
        RunSession::SetUp();
        trace.Install(sim);
        RamOnlyRecords records = ClassThreeTraceTarget(kRam);
        ShapeMcu(records);
        ASSERT_EQ(host.SetMCU(mcu::kAreaSize, records.area.data(), mcu::kHostInfoSize, records.info.data()), 0u);
    }

    // A session's own MCU, changed before it is set.
    virtual void ShapeMcu(RamOnlyRecords&) {}

    emusim::FirstGenSim older;
    emusim::DurraTraceSim trace;
    OcdExports x{QMX_LIBRARY};
};
