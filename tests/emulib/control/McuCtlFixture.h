#pragma once

#include "emulib/link/LinkFixture.h"
#include "mcu/McuRecords.h"
#include "control/McuReset.h"
#include "sim/emu/EmuRunSim.h"

// Run control and resets over the linked layers, against the simulated core:
// an MCU with one RAM area, its records kept as an accepted MCU leaves them.
class McuCtlFixture : public LinkFixture {
public:
    static constexpr uint32_t kRam = 0x20000000;

protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        core.Install(sim);
        // The emulator's information is read and the target is connected.
        ASSERT_EQ(DO_GetDurraEINF(nullptr), 0u);
        setFirstConnectInfo(1);
        InitQmxIfMcuData_Mcu();
        InitQmxIfData_McuClr();
        InitQmxCmdData_McuClr();
        // The access level an authentication reply grants: registers unmapped.
        SetALORV(1);
        using namespace mcu;
        AreaRecord area = DefaultAreaRecord();
        uint8_t* a = area.data();
        SetLe32(a, area::kIoCount, 0);
        SetLe32(a, area::kRamCount, 1);
        SetLe32(a, area::kRamStart, kRam);
        SetLe32(a, area::kRamEnd, kRam + 0xFFFF);
        SetLe32(a, area::kPfCount, 0);
        SetLe32(a, area::kDfCount, 0);
        SetLe32(a, area::kFcuSize, 0);
        // Eight execution-address events: a step over borrows one.
        info[0x0305] = 8;
        info[0x0306] = 0;
        SetKeptMcuRecords(area, info);
        SetFwCtrlData();
        SetMcuDefData();
        sim.log.clear();
    }
    // The MCU information record with a change, kept like the accepted one.
    void KeepInfo(uint32_t offset, uint32_t value)
    {
        mcu::SetLe32(info.data(), offset, value);
        SetKeptMcuRecords(GetMcuAreaDataORV(), info);
    }
    size_t Count(uint16_t word) const
    {
        size_t n = 0;
        for (uint16_t w : sim.Words()) {
            n += w == word ? 1 : 0;
        }
        return n;
    }

    mcu::InfoRecord info = mcu::DefaultInfoRecord();
    emusim::RunTarget core;
};
