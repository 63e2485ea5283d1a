#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/QMXVeskaORV2.h"
#include "base/Shims.h"
#include "link/QMXEmuCmd.h"
#include "emulib/harness/RamOnlyTarget.h"
#include "recorder/KtwQyn.h"
#include "sim/emu/EmuCmdSim.h"
#include "sim/emu/EmuRunSim.h"
#include "sim/emu/FacilitySim.h"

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
    void TearDown() override { qmx::SetShimClock(nullptr); }

    void Start()
    {
        sim.Attach();
        using S = emusim::EmuSim;
        ASSERT_EQ(QMXDurraCmd_INIT(S::SendBlock, S::ReceiveBlock, S::ReceiveBlockH, S::ReceivePolling, S::SetTimeOut,
                                   S::Lock, S::UnLock, S::SetTransferSize, &progressCount, &osVersion, nullptr,
                                   progressMessage),
                  0u);
        const RamOnlyRecords records = RamOnlyTarget(ram);
        ASSERT_EQ(QMXORVCmd_SetMCU(mcu::kAreaSize, records.area.data(), mcu::kInfoSize, records.info.data()), 0u);
    }

    // The code and English text KTW_GetErrInfo reports for this thread.
    uint32_t Code(std::u16string* text = nullptr, uint8_t language = 0)
    {
        uint32_t kind = 9;
        KtwErrInfoEntry entry{};
        EXPECT_EQ(KTW_GetErrInfo(language, &kind, &entry), 0u);
        EXPECT_EQ(kind, 0u);
        EXPECT_EQ(entry.value, 0u);
        if (text != nullptr) {
            *text = entry.text;
        }
        return entry.code;
    }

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

// A clock that moves only when the library waits.
class WaitClock : public qmx::ShimClock {
public:
    uint64_t NowMs() override { return now; }
    void SleepMs(uint32_t milliseconds) override
    {
        now += milliseconds;
        ++sleeps;
    }
    uint64_t now = 0;
    uint32_t sleeps = 0;
};
