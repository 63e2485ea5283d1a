/*
 * Runs link-layer code against simulated FPGA registers with a clock that jumps ahead on each
 * sleep, so timeouts pass without real delay. SetUp installs both simulators and the clock before
 * the trace initialisers run, and a test then passes its call through Run.
 */
#pragma once

#include <gtest/gtest.h>

#include "base/Shims.h"
#include "emulib/link/LinkFixture.h"
#include "link/ProtCommon.h"
#include "debug/TrcSet.h"
#include "mcu/McuRecords.h"
#include "sim/emu/EmuCmdSim.h"
#include "sim/emu/FpgaSim.h"

// The link layer against the simulator's FPGA registers, on a clock that
// moves only when the library waits.
class FpgaFixture : public LinkFixture {
protected:
    struct StepClock : qmx::ShimClock {
        uint64_t now = 0;
        uint64_t NowMs() override { return now; }
        void SleepMs(uint32_t ms) override { now += ms; }
    };

    void SetUp() override
    {
        LinkFixture::SetUp();
        rows.Install(sim);
        fpga.Install(sim);
        // The library keeps a pointer to this member, so TearDown sets it to null before the
        // fixture is destroyed.
        qmx::SetShimClock(&clock);
        InitQmxIfOrvData_Tra();
        InitQmxCmdOrvData_Tra();
        ExternalTrace(0);
    }
    void TearDown() override
    {
        qmx::SetShimClock(nullptr);
        ExternalTrace(0);
    }

    static void ExternalTrace(uint32_t field)
    {
        mcu::DbgRecord dbg = mcu::DefaultDbgRecord();
        mcu::SetLe32(dbg.data(), mcu::dbg::kExtTrace, field);
        SetKeptDbgRecord(dbg);
    }
    template <class F>
    uint32_t Run(F&& f)
    {
        return RunOperation(std::forward<F>(f));
    }

    emusim::EmuCmdSim rows;
    emusim::FpgaSim fpga;
    StepClock clock;
};
