#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "emulib/harness/QmxHost.h"
#include "emulib/harness/RamOnlyTarget.h"
#include "emulib/recorder/ktw_exports/FacilityCases.h"
#include "recorder/ErrorTexts.h"
#include "sim/emu/EmuRunSim.h"

// The facility recorder inside the emulator DLL as a debugger host reaches
// it: LoadLibrary, and its exports bound by name, so that the per-thread
// error record is the DLL's own thread-local storage. What no export reaches
// yet goes through a test build of the DLL with two probe entry points.

namespace {

constexpr uint32_t kRam = 0x20000000;

template <class T>
void Bind(HMODULE module, T& target, const char* name)
{
    target = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (target == nullptr) {
        throw std::runtime_error(std::string("missing export ") + name);
    }
}

// A connected session with a RAM-only target over the simulator, which
// keeps the facility registers and answers the facility's commands.
class DllSession : public ::testing::Test {
protected:
    DllSession(const char* path, const char* name) : host(path)
    {
        const HMODULE module = GetModuleHandleA(name);
        Bind(module, api.GetErrInfo, "KTW_GetErrInfo");
        Bind(module, api.SetQynSwitch, "KTWQYN_SetQynSwitch");
        Bind(module, api.SetBreakEvent, "KTWQYN_SetBreakEvent");
        Bind(module, api.GetBreakEvent, "KTWQYN_GetBreakEvent");
        Bind(module, api.ClrBreakEvent, "KTWQYN_ClrBreakEvent");
        api.GO = host.GO;
        api.STOP = host.STOP;
    }

    void SetUp() override
    {
        cmd.Install(sim);
        core.Install(sim);
        facility.Install();
        ASSERT_EQ(host.Init(sim), 0u);
        const RamOnlyRecords records = RamOnlyTarget(kRam);
        ASSERT_EQ(host.SetMCU(mcu::kAreaSize, records.area.data(), mcu::kInfoSize, records.info.data()), 0u);
        ASSERT_EQ(host.HPON(255), 0u);
        ASSERT_EQ(host.Connect(), 0u);
        sim.log.clear();
    }
    FacilityBench Bench() { return {sim, cmd, facility}; }

    emusim::EmuSim sim;
    emusim::EmuCmdSim cmd;
    emusim::RunTarget core;
    emusim::FacilitySim facility{sim};
    QmxHost host;
    FacilityApi api{};
};

// The DLL as it ships.
class ShippedDll : public DllSession {
protected:
    ShippedDll() : DllSession(QMX_LIBRARY, QMX_LIBRARY_NAME) {}
};

// The test build with the probe entry points.
class ProbedDll : public DllSession {
protected:
    ProbedDll() : DllSession(QMX_PROBE_LIBRARY, QMX_PROBE_LIBRARY_NAME)
    {
        const HMODULE module = GetModuleHandleA(QMX_PROBE_LIBRARY_NAME);
        Bind(module, api.EnableTrigger, "RecorderProbe_EnableTrigger");
        Bind(module, api.Frame, "RecorderProbe_Frame");
    }
};

std::u16string Row(uint32_t code, bool japanese)
{
    for (const recorder::KtwErrorTextRow& row : recorder::KtwErrorTextTable) {
        if (row.code == code) {
            return japanese ? row.japanese : row.english;
        }
    }
    return {};
}

}  // namespace

TEST_F(ShippedDll, RunStartWithoutSettingsSendsTheDefaultConfiguration)
{
    facility_cases::RunStartWithoutSettingsSendsTheDefaultConfiguration(api, Bench());
}

TEST_F(ShippedDll, ASecondThreadKeepsItsOwnRecord) { facility_cases::ASecondThreadKeepsItsOwnRecord(api); }

TEST_F(ShippedDll, AnErrorIsReportedWithItsCodeAndTextInBothLanguages)
{
    EXPECT_EQ(api.SetQynSwitch(2), 1u);
    std::u16string english, japanese;
    EXPECT_EQ(facility_cases::Reported(api, &english), 0x100u);
    EXPECT_EQ(english, u"The specified parameter is incorrect.");
    EXPECT_EQ(facility_cases::Reported(api, &japanese, 1), 0x100u);
    EXPECT_EQ(japanese, u"指定されたパラメータが正しくありません。");
}

TEST_F(ProbedDll, BreakEventWiredToATriggerReachesTheRoutingAtTheRunStart)
{
    facility_cases::BreakEventWiredToATriggerReachesTheRoutingAtTheRunStart(api, Bench());
}

TEST_F(ProbedDll, AWarningReturnsOneAndIsReportedWithItsText)
{
    facility_cases::AWarningReturnsOneAndIsReportedWithItsText(api);
}

// Every row's text as the export hands it out equals the table's, and is
// written one per line as UTF-16LE for iconv to judge beside this program.
TEST_F(ProbedDll, EveryTextLeavesTheExportWhole)
{
    for (const bool japanese : {false, true}) {
        std::ofstream out(std::string(QMX_TEXT_DUMP) + (japanese ? "\\japanese.txt" : "\\english.txt"),
                          std::ios::binary);
        ASSERT_TRUE(out) << "the dump folder";
        for (const recorder::KtwErrorTextRow& row : recorder::KtwErrorTextTable) {
            std::u16string text;
            if (row.code == 0) {
                // A thread that has made no call reports success.
                std::thread([&] { facility_cases::Reported(api, &text, japanese); }).join();
            } else {
                EXPECT_EQ(api.Frame(row.code), 1u);
                EXPECT_EQ(facility_cases::Reported(api, &text, japanese), row.code);
            }
            EXPECT_EQ(text, Row(row.code, japanese)) << std::hex << row.code;
            text += u'\n';
            for (const char16_t c : text) {
                out.put(char(c & 0xFF)).put(char(c >> 8));
            }
        }
    }
}
