#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "emulib/harness/QmxHost.h"
#include "emulib/harness/RamOnlyTarget.h"
#include "base/Variant.h"
#include "mcu/McuRecords.h"
#include "sim/emu/EmuRunSim.h"

inline constexpr uint32_t kRam = 0x20000000;

// Whether the library under test is the first version: the first-version
// tests know it from their layers, the DLL suites from the DLL they load.
#ifdef QMX_FIRST_VERSION_DLL
inline constexpr bool kFirstVersionLibrary = QMX_FIRST_VERSION_DLL;
#else
inline constexpr bool kFirstVersionLibrary = qmx::kFirstVersion;
#endif

// A session with a RAM-only target, connected, and the simulated core
// behind the run, register, status and reset commands.
class RunSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        core.Install(sim);
        core.firstGeneration = kFirstVersionLibrary;
        Open();
    }
    // Starts the session and connects to the target.
    void Open()
    {
        ASSERT_EQ(host.Init(sim), 0u);
        RamOnlyRecords records = RamOnlyTarget(kRam);
        // Eight execution-address events: a step over borrows one.
        const uint16_t execEvents = 8;
        std::memcpy(records.info.data() + 0x0305, &execEvents, 2);
        const uint32_t infoSize = kFirstVersionLibrary ? mcu::kFirstVersionInfoSize : mcu::kInfoSize;
        ASSERT_EQ(host.SetMCU(mcu::kAreaSize, records.area.data(), infoSize, records.info.data()), 0u);
        ASSERT_EQ(host.HPON(255), 0u);
        ASSERT_EQ(host.Connect(), 0u);
        sim.log.clear();
    }

    size_t Count(uint16_t word) const
    {
        const std::vector<uint16_t> words = sim.Words();
        return size_t(std::count(words.begin(), words.end(), word));
    }
    // Words of the run-control, register and reset commands, in order.
    std::vector<uint16_t> RunWords() const
    {
        std::vector<uint16_t> words;
        for (uint16_t w : sim.Words()) {
            if (w >= 0x2820 && w <= 0x284C) {
                words.push_back(w);
            }
        }
        return words;
    }
    // The program counter of the register set run control uses: the first
    // set's entry 19 in the first version, the second set's entry 23 else.
    uint32_t SetPc(uint32_t pc)
    {
        if constexpr (kFirstVersionLibrary) {
            QMXORV_REG_DATA r{};
            r.flag[19] = 1;
            r.value[19] = pc;
            return host.SetXREG(&r);
        }
        QMXORV_REG2_DATA r{};
        r.reg[23] = {1, pc};
        return host.SetXREG2(sizeof r, &r);
    }
    uint32_t CachedPc()
    {
        if constexpr (kFirstVersionLibrary) {
            QMXORV_REG_DATA r{};
            EXPECT_EQ(host.GetXREG(&r), 0u);
            return r.value[19];
        }
        QMXORV_REG2_DATA r{};
        EXPECT_EQ(host.GetXREG2(sizeof r, &r), 0u);
        return r.reg[23].value;
    }
    QMX_PB_DATA Table()
    {
        QMX_PB_DATA t{};
        EXPECT_EQ(host.GetPB(&t), 0u);
        return t;
    }
    uint32_t Cause()
    {
        uint32_t cause = 0, pattern = 0;
        uint8_t b1 = 0, b2 = 0;
        EXPECT_EQ(host.GetBRKF(&cause, &pattern, &b1, &b2), 0u);
        return cause;
    }
    QMXORV_PROG_DATA Poll()
    {
        QMXORV_PROG_DATA p{};
        EXPECT_EQ(host.GetPROG(sizeof p, &p), 0u);
        return p;
    }

    QmxHost host{QMX_LIBRARY};
    emusim::EmuSim sim;
    emusim::RunTarget core;
};
