#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "emulib/exports/e2e/RunFixture.h"
#include "fakes/recorder/FakeRecorder.h"

// The Windows forms of session start, clear, run control, break points, work
// programs, power and monitor points, against a test build of the DLL whose
// facility recorder is a stand-in the test sets.

namespace {


constexpr uint32_t kPoint = kRam + 0x100;

class FacilityHooksTest : public RunSession {
protected:
    void SetUp() override
    {
        // GetModuleHandleA finds only a module that is already loaded, so the recorder DLL must be
        // in the process before this runs. The cast goes through void* because FARPROC is an
        // unrelated function type.
        auto stateOf = reinterpret_cast<FakeRecorder_StateFn>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleA("QMXVeskaORV2_fakerec.dll"), "FakeRecorder_State")));
        ASSERT_NE(stateOf, nullptr);
        // The state belongs to the recorder DLL, not to the fixture, so it is put back to its
        // defaults here. This comes before the base set-up so that the session starts with the
        // switch off and no events.
        recorder = stateOf();
        *recorder = FakeRecorderState{};
        RunSession::SetUp();
        // Starting a session can record hooks of its own, as the first test shows for Init;
        // dropping them lets each test compare against the whole text.
        recorder->calls[0] = '\0';
    }
    // Every recorded name is followed by a space, hence the trailing space in the expected texts.
    std::string Calls() const { return recorder->calls; }

    FakeRecorderState* recorder = nullptr;
};

TEST_F(FacilityHooksTest, SessionStartAndClearResetTheFacilitiesOfAVeskaOnly)
{
    ASSERT_EQ(host.CLR(), 0u);
    EXPECT_EQ(Calls(), "InitConfiguration ClrMonitorEvents ResetSettings ClrExTriggerOutLevels ClrPowerCalibState ");
    // Without this the five names from the clear would precede the six that Init records.
    recorder->calls[0] = '\0';
    emusim::EmuSim veska;
    ASSERT_EQ(host.Init(veska), 0u);
    EXPECT_EQ(Calls(), "InitConfiguration ClrMonitorEvents ResetSettings ClrExTriggerOutLevels ClrPowerCalibState "
                       "InitPowerCalib ");

    recorder->calls[0] = '\0';
    emusim::EmuSim lite;
    // The same Init call records nothing for this type, which shows that the hooks depend on the
    // emulator's type and not on the call.
    lite.type = 4;
    ASSERT_EQ(host.Init(lite), 0u);
    EXPECT_EQ(Calls(), "");
}

TEST_F(FacilityHooksTest, RunStartAndStopHooksOnlyWithTheSwitchOn)
{
    ASSERT_EQ(host.GO(0, kRam), 0u);
    ASSERT_EQ(host.STOP(), 0u);
    EXPECT_EQ(Calls(), "") << "switch off";

    recorder->switchOn = 1;
    ASSERT_EQ(host.GO(0, kRam), 0u);
    EXPECT_EQ(Calls(), "StartOnGo ");
    EXPECT_EQ(sim.log.back().word, 0x2830) << "the hook runs before the start command";
    ASSERT_EQ(host.STOP(), 0u);
    EXPECT_EQ(Calls(), "StartOnGo StopOnBreak ");
    QMXORV_PROG_DATA state{};
    // The stop above already ran the hook once; the poll runs it a second time, so the hook has to
    // bear being repeated for one stop.
    ASSERT_EQ(host.GetPROG(sizeof state, &state), 0u);
    EXPECT_EQ(Calls(), "StartOnGo StopOnBreak StopOnBreak ") << "every poll that finds the target stopped";
    EXPECT_EQ(host.STOP(), 0x02000001u);
    EXPECT_EQ(Calls(), "StartOnGo StopOnBreak StopOnBreak ") << "not the stop of a stopped target";
}

// The run-state query behind other commands runs no stop hook: a break it
// finds first reaches the facility through the next program-state poll.
TEST_F(FacilityHooksTest, ABreakFoundByTheRunStateQueryWaitsForThePoll)
{
    recorder->switchOn = 1;
    ASSERT_EQ(host.SetPB(0, kPoint), 0u);
    ASSERT_EQ(host.GO(0, kRam), 0u);
    // The target halts by itself here, and no host call has noticed it yet.
    core.running = false;
    ASSERT_EQ(host.ClrPB(), 0u);
    EXPECT_EQ(Calls(), "StartOnGo ");
    QMXORV_PROG_DATA state{};
    ASSERT_EQ(host.GetPROG(sizeof state, &state), 0u);
    EXPECT_EQ(state.running, 0u);
    EXPECT_EQ(Calls(), "StartOnGo StopOnBreak ");
}

// A run with breaks from a break point that is a monitor point starts on it
// instead of stepping over it, and writes the work programs again first.
TEST_F(FacilityHooksTest, GoWithBreaksRunsOntoAMonitorPoint)
{
    recorder->switchOn = 1;
    ASSERT_EQ(host.SetPB(0, kPoint), 0u);
    ASSERT_EQ(host.SetBM(1), 0u);
    // The first GB steps off the break point, and the simulated step ends two bytes further on.
    core.stepEnds = {kPoint + 2};
    sim.log.clear();
    ASSERT_EQ(host.GB(0, kPoint), 0u);
    EXPECT_EQ(Count(0x2835), 1u) << "an ordinary break point is stepped over";
    // The second GB must start from a stopped target at the same address, so that only the monitor
    // event set next differs between the two runs.
    ASSERT_EQ(host.STOP(), 0u);

    SetMonitorEvent(*recorder, 0xE4, kPoint, 1);
    recorder->calls[0] = '\0';
    sim.log.clear();
    ASSERT_EQ(host.GB(0, kPoint), 0u);
    EXPECT_EQ(Count(0x2835), 0u) << "no step over the monitor point";
    EXPECT_EQ(Count(0x2837), 1u) << "the work-area settings again";
    EXPECT_EQ(sim.log.back().word, 0x2830);
    EXPECT_EQ(Calls(), "StartOnGo ");
}

// A monitor point cannot be set again or cleared singly, and each attempt has its own error code.
// Clearing all break points passes over it, and only the full clear takes it away.
TEST_F(FacilityHooksTest, BreakPointsThatAreMonitorPoints)
{
    recorder->switchOn = 1;
    ASSERT_EQ(host.SetPB(0, kPoint), 0u);
    ASSERT_EQ(host.SetPB(0, kRam + 0x200), 0u);
    SetMonitorEvent(*recorder, 0xE3, kPoint, 1);
    EXPECT_EQ(host.SetPB(0, kPoint), 0x01030409u) << "setting it again";
    // The same repeat is accepted at an ordinary break point, so the refusal above comes from the
    // monitor event and not from the repetition.
    EXPECT_EQ(host.SetPB(0, kRam + 0x200), 0u);
    EXPECT_EQ(host.SetPB(1, kPoint), 0x01030401u) << "clearing it";

    ASSERT_EQ(host.ClrPB(), 0u);
    QMX_PB_DATA table{};
    ASSERT_EQ(host.GetPB(&table), 0u);
    ASSERT_EQ(table.count, 1u) << "the monitor point stays";
    EXPECT_EQ(table.address[0], kPoint);

    ASSERT_EQ(host.CLR(), 0u);
    ASSERT_EQ(host.GetPB(&table), 0u);
    EXPECT_EQ(table.count, 0u);
    // A search and not a comparison, because the clear also records its usual reset hooks in the
    // same text.
    EXPECT_NE(Calls().find("DropPointsWithoutBreak"), std::string::npos)
        << "the clear has the recorder drop the monitor events whose break points are gone";
}

TEST_F(FacilityHooksTest, WorkProgramAndPowerRespectTheFacilities)
{
    SetMonitorEvent(*recorder, 0xE0, kPoint, 1);
    const QMX_SRM_DATA work{0x01, 0x80001234, 0, 0, 0, 0, 0xA0000000};
    EXPECT_EQ(host.SetSRM(&work), 0x01030134u);
    // Number 0xE0 is entry 0, and zeroing its first field withdraws the event. The next call then
    // fails with a different code, which shows that it got past the monitor check.
    recorder->events[0][0] = 0;
    EXPECT_EQ(host.SetSRM(&work), 0x01000000u) << "then the settings' own checks: no RAM at the work area";

    recorder->powerMonitorSet = 1;
    EXPECT_EQ(host.EXTPWR2(1, 33), 0u) << "a stopped target may change its supply";
    ASSERT_EQ(host.GO(0, kRam), 0u);
    // The accepted change above may have sent the supply command, so the log is emptied to leave
    // only the two refused calls to the check below.
    sim.log.clear();
    EXPECT_EQ(host.EXTPWR2(2, 33), 0x010A0001u);
    EXPECT_EQ(host.EXTPWR2(1, 30), 0x010A0001u);
    EXPECT_TRUE(sim.Sent(0x28EE).empty()) << "nothing is switched";
}

TEST_F(FacilityHooksTest, MonitorPointAddressesGoOutInNumberOrder)
{
    SetMonitorEvent(*recorder, 0xE5, 0x20000456, 1);
    // The events are set in the order E5, E1, E2. The command carries E1 before E5 and leaves out
    // E2, whose last argument is 2 and not 1.
    SetMonitorEvent(*recorder, 0xE1, 0x12345678, 1);
    SetMonitorEvent(*recorder, 0xE2, 0x20000000, 2);
    // The first function tells the simulator how many parameter bytes to expect: two until the
    // count in the second byte is known, then five for each point, so 2 + 5 * 2 = 12 here. The
    // second answers with an empty reply.
    sim.commands[0x2880] = {[](const std::vector<uint8_t>& p) -> size_t { return p.size() < 2 ? 2 : 2 + 5 * p[1]; },
                            [](const std::vector<uint8_t>&) { return emusim::Reply{}; }};
    ASSERT_EQ(host.SetMonitorPointAddr(), 0u);
    ASSERT_EQ(sim.Sent(0x2880).size(), 1u);
    EXPECT_EQ(sim.Sent(0x2880)[0]->params,
              (std::vector<uint8_t>{0, 2, 0xE1, 0x12, 0x34, 0x56, 0x78, 0xE5, 0x20, 0x00, 0x04, 0x56}));
}

}  // namespace
