#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "base/QMXVeskaORV2.h"
#include "recorder/KtwQyn.h"
#include "recorder/Triggers.h"
#include "sim/emu/EmuCmdSim.h"
#include "sim/emu/FacilitySim.h"

// The recorder's end-to-end cases, run once over the library linked into the
// test program and once over the Windows DLL's export table: each reaches the
// library only through these entry points.
struct FacilityApi {
    decltype(&KTW_GetErrInfo) GetErrInfo;
    decltype(&KTWQYN_SetQynSwitch) SetQynSwitch;
    decltype(&KTWQYN_SetBreakEvent) SetBreakEvent;
    decltype(&KTWQYN_GetBreakEvent) GetBreakEvent;
    decltype(&KTWQYN_ClrBreakEvent) ClrBreakEvent;
    decltype(&QMXMCUCmd_GO) GO;
    decltype(&QMXMCUCmd_STOP) STOP;
    // What no export reaches yet: a trigger a later facility's setter
    // enables, and a framed call whose worker ends with the code given.
    void (*EnableTrigger)(uint32_t trigger, uint32_t type);
    uint32_t (*Frame)(uint32_t code);
};

// The simulator parts the cases read.
struct FacilityBench {
    emusim::EmuSim& sim;
    emusim::EmuCmdSim& cmd;
    emusim::FacilitySim& facility;
};

namespace facility_cases {

inline constexpr uint32_t kControl = 0x07001000;

// The code and text KTW_GetErrInfo reports for the calling thread.
inline uint32_t Reported(const FacilityApi& api, std::u16string* text = nullptr, uint8_t language = 0)
{
    uint32_t kind = 9;
    KtwErrInfoEntry entry{};
    EXPECT_EQ(api.GetErrInfo(language, &kind, &entry), 0u);
    EXPECT_EQ(kind, 0u);
    EXPECT_EQ(entry.value, 0u);
    if (text != nullptr) {
        *text = entry.text;
    }
    return entry.code;
}

inline void BreakEventWiredToATriggerReachesTheRoutingAtTheRunStart(const FacilityApi& api, FacilityBench b)
{
    ASSERT_EQ(api.SetQynSwitch(1), 0u);
    // The power monitor's pulse event.
    api.EnableTrigger(11, recorder::kPulseType);
    ASSERT_EQ(api.SetBreakEvent(0x800, 0), 0u);
    uint64_t mask = 0;
    uint32_t reserved = 7;
    ASSERT_EQ(api.GetBreakEvent(&mask, &reserved), 0u);
    EXPECT_EQ(mask, 0x800u);
    EXPECT_EQ(reserved, 0u);
    b.facility.SetReg(0x07001408, 0x000000C0);
    b.facility.SetReg(kControl, 0x80000081);

    ASSERT_EQ(api.GO(1, 0), 0u);
    EXPECT_EQ(b.facility.Reg(0x07001408), 0x001700C0u) << "trigger 11 in lane 2, enabled; lane 0 kept";
    EXPECT_EQ(b.facility.Reg(kControl), 0x84000031u);
    EXPECT_EQ(b.facility.Reg(0x07001208), 1u);
    EXPECT_EQ(b.facility.Reg(0x07001120), 0u);
    EXPECT_EQ(b.cmd.configurations, std::vector<uint8_t>{1});
    const std::vector<uint16_t> words = b.sim.Words();
    EXPECT_LT(std::find(words.begin(), words.end(), 0x2881), std::find(words.begin(), words.end(), 0x2830))
        << "the facility is programmed before the go command";
}

inline void RunStartWithoutSettingsSendsTheDefaultConfiguration(const FacilityApi& api, FacilityBench b)
{
    ASSERT_EQ(api.SetQynSwitch(1), 0u);
    ASSERT_EQ(api.GO(1, 0), 0u);
    EXPECT_EQ(b.cmd.configurations, std::vector<uint8_t>{1});
    // The list form of the monitor-point command, with no point.
    EXPECT_EQ(b.facility.pointLists, (std::vector<std::vector<uint8_t>>{{0, 0}}));
    EXPECT_EQ(b.facility.Reg(0x07001208), 1u);
    EXPECT_EQ(b.facility.Reg(0x07001200) & 1, 1u);
    EXPECT_EQ(b.facility.Reg(0x07001170) & 1, 1u);
    ASSERT_EQ(api.STOP(), 0u);
    EXPECT_EQ(b.cmd.configurations, (std::vector<uint8_t>{1, 0})) << "the stop ends the facility";
}

inline void AWarningReturnsOneAndIsReportedWithItsText(const FacilityApi& api)
{
    EXPECT_EQ(api.Frame(0x10040539), 1u);
    std::u16string text, japanese;
    EXPECT_EQ(Reported(api, &text), 0x10040539u);
    EXPECT_EQ(text, u"(Warning message)The wait setting of RAM was changed temporarily to execute this command.");
    EXPECT_EQ(Reported(api, &japanese, 1), 0x10040539u) << "reading the record leaves it";
    EXPECT_EQ(japanese, u"(警告メッセージ)このコマンドを実行するため、RAMのウェイト設定を一時的に変更しました。");
}

inline void ASecondThreadKeepsItsOwnRecord(const FacilityApi& api)
{
    EXPECT_EQ(api.SetQynSwitch(3), 1u);
    std::u16string fresh;
    uint32_t freshCode = 1, otherCode = 0;
    std::thread([&] {
        freshCode = Reported(api, &fresh);
        api.ClrBreakEvent();
        otherCode = Reported(api);
    }).join();
    EXPECT_EQ(freshCode, 0u);
    EXPECT_EQ(fresh, u"Completed.");
    EXPECT_EQ(otherCode, 0x40500u);
    EXPECT_EQ(Reported(api), 0x100u);
}

}  // namespace facility_cases
