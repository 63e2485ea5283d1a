#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/QMXVeskaORV2.h"
#include "base/Shims.h"
#include "link/QMXEmuCmd.h"
#include "emulib/harness/RamOnlyTarget.h"
#include "emulib/recorder/ktw_exports/FacilityCases.h"
#include "recorder/CallFrame.h"
#include "recorder/KtwQyn.h"
#include "sim/emu/EmuCmdSim.h"
#include "sim/emu/EmuRunSim.h"
#include "sim/emu/FacilitySim.h"

// The library linked into the test program.
inline const FacilityApi kLinked{
    KTW_GetErrInfo,
    KTWQYN_SetQynSwitch,
    KTWQYN_SetBreakEvent,
    KTWQYN_GetBreakEvent,
    KTWQYN_ClrBreakEvent,
    QMXMCUCmd_GO,
    QMXMCUCmd_STOP,
    recorder::KtwQyn_EnableTrigger,
    [](uint32_t code) { return recorder::KtwFrame(recorder::kWithoutSwitch, recorder::kNoChecks, [code] { return code; }); },
};

// A debugger host's session with a Veska through the library that carries
// the facility recorder: session start, MCU records of a RAM-only target,
// target power and an authentication, as a host connects.
class FacilitySession : public ::testing::Test {
protected:
    static constexpr uint32_t kRam = 0x20000000;

    void SetUp() override
    {
        cmd.Install(sim);
        core.Install(sim);
        facility.Install();
        Start();
        if (connect) {
            ASSERT_EQ(QMXORVCmd_HPON(255), 0u);
            const uint8_t key[16] = {};
            uint8_t granted = 0;
            ASSERT_EQ(QMXORVCmd_AuthKey(0, key, &granted), 0u);
        }
        sim.log.clear();
    }
#ifndef _WIN32
    void TearDown() override { qmx::SetShimClock(nullptr); }
#endif

    void Start()
    {
        sim.Attach();
        using S = emusim::EmuSim;
        ASSERT_EQ(QMXDurraCmd_INIT(S::SendBlock, S::ReceiveBlock, S::ReceiveBlockH, S::ReceivePolling, S::SetTimeOut,
                                   S::Lock, S::UnLock, S::SetTransferSize, &progressCount, &osVersion, nullptr,
                                   progressMessage),
                  0u);
        SetRecords(RamOnlyTarget(ram));
    }
    // The target's MCU records, as a test may change them.
    void SetRecords(const RamOnlyRecords& records)
    {
        ASSERT_EQ(QMXORVCmd_SetMCU(mcu::kAreaSize, records.area.data(), mcu::kInfoSize, records.info.data()), 0u);
    }

    // The code and text KTW_GetErrInfo reports for this thread.
    uint32_t Code(std::u16string* text = nullptr, uint8_t language = 0)
    {
        return facility_cases::Reported(kLinked, text, language);
    }
    FacilityBench Bench() { return {sim, cmd, facility}; }

    size_t Count(uint16_t word) const { return sim.Sent(word).size(); }

    bool connect = true;
    uint32_t ram = kRam;
    uint32_t progressCount = 0;
    QMX_OS_VERSION osVersion{10, 0, 19045, 2, {}};
    char progressMessage[256] = {};
    emusim::EmuSim sim;
    emusim::EmuCmdSim cmd;
    emusim::RunTarget core;
    emusim::FacilitySim facility{sim};
};

#ifndef _WIN32
// A clock that moves a millisecond at every reading and by every wait, so
// that a wait which polls it ends as well as one which sleeps. The Windows
// build waits on the system's clock, which a test cannot move.
class WaitClock : public qmx::ShimClock {
public:
    uint64_t NowMs() override { return now++; }
    void SleepMs(uint32_t milliseconds) override
    {
        now += milliseconds;
        ++sleeps;
    }
    uint64_t now = 0;
    uint32_t sleeps = 0;
};
#endif
