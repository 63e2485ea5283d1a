#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "emulib/recorder/ktw_exports/BulkReceiveLog.h"
#include "emulib/recorder/ktw_exports/FacilityFixture.h"
#include "base/Variant.h"
#include "debug/OcdRecords.h"
#include "link/ComCtrl.h"
#include "mcu/RunState.h"
#include "recorder/CallFrame.h"
#include "recorder/DataTransfer.h"
#include "recorder/FacilityCode.h"
#include "recorder/Triggers.h"

namespace {

using facility_cases::kControl;

KtwQynConfiguration Config(uint32_t mode, uint32_t pinsC, uint32_t functions)
{
    return KtwQynConfiguration{mode, 0x11, 0x22, 0, 0, pinsC, functions};
}

class Facility : public FacilitySession {
protected:
    void SwitchOn() { ASSERT_EQ(KTWQYN_SetQynSwitch(1), 0u); }
    // Execution-address events, which a go to an address takes, and the
    // MCU's debug-continue mode.
    void WithExecutionEvents(uint8_t debugContinue = 0)
    {
        RamOnlyRecords records = RamOnlyTarget(ram);
        const uint16_t execEvents = 8;
        std::memcpy(records.info.data() + 0x0305, &execEvents, 2);
        records.info[0x0304] = debugContinue;
        SetRecords(records);
    }
};

// The host's go commands, the run command each ends with, and the commands
// from the end of the facility's run start to that run command.
struct Go {
    const char* name;
    std::function<uint32_t()> run;
    uint16_t runCommand;
    std::vector<uint16_t> afterRunStart;
};

std::vector<Go> Goes(QMXDurra_STEP_DATA* record)
{
    constexpr uint32_t ram = 0x20000000;  // the fixture's RAM
    return {
        {"GO", [] { return QMXMCUCmd_GO(1, 0); }, 0x2830, {0x2850, 0x2830}},
        // The work program again, then the cache bracket.
        {"GB", [] { return QMXMCUCmd_GB(1, 0); }, 0x2830, {0x2837, 0x2850, 0x2830}},
        {"GPB", [] { return QMXMCUCmd_GPB(0, ram, ram + 0x40); }, 0x2830, {0x2850, 0x2830}},
        {"GPBA", [record] { return QMXMCUCmd_GPBA(0, ram, ram + 0x40, record); }, 0x283A, {0x2850, 0x283A}},
    };
}

// A command of the host and what it answers.
struct HostCall {
    const char* name;
    std::function<uint32_t()> run;
    uint32_t result;
};

bool FacilityTraffic(uint16_t word) { return word == 0x28D0 || word == 0x28D1 || word == 0x2881 || word == 0x2880; }

class Unconnected : public FacilitySession {
protected:
    Unconnected() { connect = false; }
};

class OtherEmulator : public FacilitySession {
protected:
    OtherEmulator() { sim.type = 4; }
};

}  // namespace

TEST_F(Unconnected, EveryFramedExportWaitsForTheConnection)
{
    EXPECT_EQ(KTWQYN_GetQynSwitch(nullptr), 1u);
    EXPECT_EQ(Code(), 0x40002u) << "the connection is checked before the arguments";
    EXPECT_EQ(KTW_QynIn(6, nullptr), 1u);
    EXPECT_EQ(Code(), 0x40002u);
    EXPECT_EQ(KTW_VendorControlOut(1, 2, 3), 0u);
    EXPECT_EQ(Code(), 0x40002u) << "the vendor controls leave the record alone";
}

TEST_F(Facility, SwitchAndCapabilities)
{
    EXPECT_EQ(KTWQYN_SetQynSwitch(2), 1u);
    EXPECT_EQ(Code(), 0x100u);
    EXPECT_EQ(KTWQYN_SetBreakEvent(0x800, 0), 1u);
    EXPECT_EQ(Code(), 0x40500u);
    uint8_t on = 9;
    EXPECT_EQ(KTWQYN_GetQynSwitch(&on), 0u);
    EXPECT_EQ(on, 0u);
    EXPECT_EQ(Code(), 0x40500u) << "a successful call leaves the last code";

    uint32_t c[4] = {};
    EXPECT_EQ(KTWQYN_GetQynFunction(&c[0], &c[1], &c[2], &c[3]), 0u);
    EXPECT_EQ(c[0], 0x01408080u);
    EXPECT_EQ(c[1], 4u);
    EXPECT_EQ(c[2], 7u);
    EXPECT_EQ(c[3], 0u);
    SwitchOn();
    EXPECT_EQ(KTWQYN_GetQynSwitch(&on), 0u);
    EXPECT_EQ(on, 1u);
}

TEST_F(OtherEmulator, TheFacilityNeedsAVeska)
{
    EXPECT_EQ(KTWQYN_SetQynSwitch(1), 1u);
    EXPECT_EQ(Code(), 0x40306u);
    uint8_t data[4] = {};
    EXPECT_EQ(KTW_QynIn(4, data), 1u);
    EXPECT_EQ(Code(), 0x101u);
    EXPECT_TRUE(sim.Sent(0x28D9).empty());
}

TEST_F(Facility, ConfigurationStoresOnceThePinsAreFixed)
{
    KtwQynConfiguration first = Config(2, 0x200, 0x1000);
    ASSERT_EQ(KTWQYN_SetQynConfiguration(&first), 1u);
    EXPECT_EQ(Code(), 0x40530u) << "no supply to the expansion interface";
    // The emulator supplies the target and the expansion interface.
    ASSERT_EQ(QMXVeskaCmd_EXTPWR2(2, 33), 0u);
    ASSERT_EQ(KTWQYN_SetQynConfiguration(&first), 0u);

    // Another pin assignment is accepted; the pins of the first one stay.
    KtwQynConfiguration moved = Config(1, 0, 0x1000);
    ASSERT_EQ(KTWQYN_SetQynConfiguration(&moved), 0u);
    KtwQynConfiguration stored{};
    ASSERT_EQ(KTWQYN_GetQynConfiguration(&stored), 0u);
    EXPECT_EQ(stored.mode, 1u);
    EXPECT_EQ(stored.word1, 0x11u);
    EXPECT_EQ(stored.pinsC, 0x200u);
    EXPECT_EQ(stored.functions, 0x1000u);

    KtwQynConfiguration bad = Config(5, 0, 0);
    EXPECT_EQ(KTWQYN_SetQynConfiguration(&bad), 1u);
    EXPECT_EQ(Code(), 0x100u);
    EXPECT_EQ(KTWQYN_SetQynConfiguration(nullptr), 1u);
    EXPECT_EQ(Code(), 0x100u);

    // A clear command frees the pins again.
    ASSERT_EQ(QMXMCUCmd_CLR(), 0u);
    ASSERT_EQ(KTWQYN_SetQynConfiguration(&moved), 0u);
    ASSERT_EQ(KTWQYN_GetQynConfiguration(&stored), 0u);
    EXPECT_EQ(stored.pinsC, 0u);
}

TEST_F(Facility, BreakEventWiredToATriggerReachesTheRoutingAtTheRunStart) { facility_cases::BreakEventWiredToATriggerReachesTheRoutingAtTheRunStart(kLinked, Bench()); }

TEST_F(Facility, RunStartWithoutSettingsSendsTheDefaultConfiguration) { facility_cases::RunStartWithoutSettingsSendsTheDefaultConfiguration(kLinked, Bench()); }

TEST_F(Facility, WithTheSwitchOffARunTouchesNoFacilityRegister)
{
    ASSERT_EQ(QMXMCUCmd_GO(1, 0), 0u);
    ASSERT_EQ(QMXMCUCmd_STOP(), 0u);
    EXPECT_EQ(Count(0x28D1), 0u);
    EXPECT_TRUE(cmd.configurations.empty());
}

// A facility that cannot be reached holds no go, and a stop is taken in
// without a word of it; the steps after a failed access still run.
TEST_F(Facility, AFailedFacilityAccessHoldsNoGoAndNoStop)
{
    WithExecutionEvents();
    SwitchOn();
#ifndef _WIN32
    WaitClock clock;  // the stop hook waits out a facility it cannot read
    qmx::SetShimClock(&clock);
#endif
    facility.SetReg(0x0700120C, 0x80000000);  // nothing left to drain
    QMXDurra_STEP_DATA record{};
    for (const Go& go : Goes(&record)) {
        sim.log.clear();
        cmd.configurations.clear();
        sim.faults[0x28D0] = emusim::Fault{{}, 0x0310};
        EXPECT_EQ(go.run(), 0u) << go.name;
        sim.faults.erase(0x28D0);
        EXPECT_EQ(Count(go.runCommand), 1u) << go.name << ": the target was started";
        EXPECT_EQ(cmd.configurations, std::vector<uint8_t>{1}) << go.name << ": the run start went on";
        if (GetMcuRunState() == 1) {
            sim.faults[0x28D0] = emusim::Fault{{}, 0x0310};
            EXPECT_EQ(QMXMCUCmd_STOP(), 0u) << go.name << ": the facility's failures are not the stop's";
            sim.faults.erase(0x28D0);
            EXPECT_EQ(GetMcuRunState(), 0u);
            EXPECT_EQ(cmd.configurations, (std::vector<uint8_t>{1, 0})) << go.name << ": the facility still ended";
        }
    }
}

// Every stop command ends the facility, and so does every program-state
// poll that finds the target stopped, however often.
TEST_F(Facility, StopHookRunsAtEveryStopAndEveryStoppedPoll)
{
    SwitchOn();
#ifndef _WIN32
    WaitClock clock;
    qmx::SetShimClock(&clock);
#endif
    // The sample memory reports it has drained.
    facility.SetReg(0x0700120C, 0x80000000);
    ASSERT_EQ(QMXMCUCmd_GO(1, 0), 0u);
    facility.SetReg(0x07000600, 0x3);
#ifndef _WIN32
    const uint64_t before = clock.now;
#endif
    ASSERT_EQ(QMXMCUCmd_STOP(), 0u);
    EXPECT_EQ(facility.Reg(kControl) & 1, 0u);
    EXPECT_EQ(facility.Reg(0x07000600), 0x2u);
    EXPECT_EQ(cmd.configurations, (std::vector<uint8_t>{1, 0}));
#ifndef _WIN32
    EXPECT_LE(clock.now - before, 1u) << "a drained sample memory needs no wait";
#endif
    QMXORV_PROG_DATA prog{};
    ASSERT_EQ(QMXORVCmd_GetPROG(sizeof prog, &prog), 0u);
    ASSERT_EQ(QMXORVCmd_GetPROG(sizeof prog, &prog), 0u);
    EXPECT_EQ(cmd.configurations, (std::vector<uint8_t>{1, 0, 0, 0})) << "each poll of the stopped target";
}

// The stop command and the program-state poll end the facility, the
// run-state query behind other commands does not: a break that the host
// first sees through the stop command or through clearing its breaks ends
// the facility at the next poll.
TEST_F(Facility, ABreakFirstSeenOutsideThePollEndsTheFacilityAtTheNextPoll)
{
    SwitchOn();
    facility.SetReg(0x0700120C, 0x80000000);
    const HostCall cases[] = {
        {"stop", [] { return QMXMCUCmd_STOP(); }, 0x02000001},
        {"clear breaks", [] { return QMXMCUCmd_ClrPB(); }, 0},
    };
    for (const HostCall& c : cases) {
        ASSERT_EQ(QMXMCUCmd_SetPB(0, kRam + 0x40), 0u);
        ASSERT_EQ(QMXMCUCmd_GO(1, 0), 0u);
        facility.SetReg(kControl, facility.Reg(kControl) | 0x1);
        facility.SetReg(0x07000600, 0x3);
        sim.log.clear();
        cmd.configurations.clear();
        core.running = false;  // the target met a break
        EXPECT_EQ(c.run(), c.result) << c.name;
        EXPECT_EQ(GetMcuRunState(), 0u) << c.name;
        EXPECT_EQ(Count(0x28D1), 0u) << c.name << ": no facility register written";
        EXPECT_TRUE(cmd.configurations.empty()) << c.name;

        QMXORV_PROG_DATA prog{};
        ASSERT_EQ(QMXORVCmd_GetPROG(sizeof prog, &prog), 0u);
        EXPECT_EQ(prog.running, 0u);
        EXPECT_EQ(facility.Reg(kControl) & 1, 0u) << c.name << ": the facility's run bit";
        EXPECT_EQ(facility.Reg(0x07000600), 0x2u) << c.name << ": the monitor-point unit";
        EXPECT_EQ(cmd.configurations, std::vector<uint8_t>{0}) << c.name;
    }
}

// Commands on a target that stopped long ago leave the facility alone, even
// one that has not drained: no register, no configuration, no wait; in the
// debug-continue mode whose status has no run flag too.
TEST_F(Facility, CommandsOnAStoppedTargetLeaveTheFacilityAlone)
{
    SwitchOn();
#ifndef _WIN32
    WaitClock clock;
    qmx::SetShimClock(&clock);
#endif
    for (const uint8_t mode : {0, 2}) {
        WithExecutionEvents(mode);
        ASSERT_EQ(QMXMCUCmd_SetPB(0, kRam + 0x40), 0u);
        QMXORV_EV_DATA event{};
        event.dwAddr = kRam + 0x80 + 4 * mode;  // a new address, so the setting is sent
        const HostCall cases[] = {
            {"stop", [] { return QMXMCUCmd_STOP(); }, 0x02000001},
            {"clear breaks", [] { return QMXMCUCmd_ClrPB(); }, 0},
            {"set an event", [&event] { return QMXORVCmd_SetEV(0, &event); }, 0},
        };
        for (const HostCall& c : cases) {
            sim.log.clear();
#ifndef _WIN32
            const uint64_t before = clock.now;
#endif
            EXPECT_EQ(c.run(), c.result) << c.name << ", mode " << int(mode);
            EXPECT_NE(Count(0x2832), 0u) << c.name << ": the run state was asked";
            EXPECT_EQ(Count(0x28D1), 0u) << c.name << ": no facility register written";
            EXPECT_EQ(Count(0x2881), 0u) << c.name;
#ifndef _WIN32
            EXPECT_EQ(clock.now, before) << c.name << ": no time on the library's clock";
#endif
        }
    }
}

#ifndef _WIN32
// The stop hook polls without a pause between polls, and a facility that
// never drains is ended all the same once 1000 ms have passed.
TEST_F(Facility, TheStopHookPollsWithoutSleepingUntilItGivesUp)
{
    SwitchOn();
    WaitClock clock;
    qmx::SetShimClock(&clock);
    core.runStops = {{1, kRam + 0x10, 0}};
    ASSERT_EQ(QMXMCUCmd_GO(1, 0), 0u);
    QMXORV_PROG_DATA prog{};
    ASSERT_EQ(QMXORVCmd_GetPROG(sizeof prog, &prog), 0u);
    EXPECT_EQ(prog.running, 0u);
    EXPECT_GE(clock.now, 1000u);
    EXPECT_LE(clock.now, 1010u);
    EXPECT_EQ(clock.sleeps, 0u);
    EXPECT_EQ(cmd.configurations, (std::vector<uint8_t>{1, 0}));
}
#endif

// A poll that finds a break first handles it (the registers read back) and
// ends the facility last; a break handling that fails ends the poll before
// the facility is touched, and the next poll of the stopped target ends it.
TEST_F(Facility, ThePollEndsTheFacilityAfterItsBreakHandling)
{
    SwitchOn();
    facility.SetReg(0x0700120C, 0x80000000);
    QMXORV_PROG_DATA prog{};
    for (const bool handlingFails : {false, true}) {
        ASSERT_EQ(QMXMCUCmd_GO(1, 0), 0u);
        core.running = false;  // the target met a break
        sim.log.clear();
        cmd.configurations.clear();
        if (handlingFails) {
            sim.faults[0x284C] = emusim::Fault{{}, 0x0310};
            EXPECT_EQ(QMXORVCmd_GetPROG(sizeof prog, &prog), 0x02000100u);
            sim.faults.erase(0x284C);
            EXPECT_EQ(Count(0x28D0), 0u) << "no facility register read";
            EXPECT_TRUE(cmd.configurations.empty());
            ASSERT_EQ(QMXORVCmd_GetPROG(sizeof prog, &prog), 0u);
            EXPECT_EQ(cmd.configurations, std::vector<uint8_t>{0}) << "the next poll";
            continue;
        }
        ASSERT_EQ(QMXORVCmd_GetPROG(sizeof prog, &prog), 0u);
        const std::vector<uint16_t> words = sim.Words();
        const auto readBack = std::find(words.begin(), words.end(), 0x284C);
        ASSERT_NE(readBack, words.end());
        EXPECT_LT(readBack, std::find(words.begin(), words.end(), 0x28D0)) << "before the facility drains";
        EXPECT_EQ(cmd.configurations, std::vector<uint8_t>{0});
    }
}

#ifndef _WIN32
// No access of the stop hook is checked: a facility that cannot be read at
// all is still given its 1000 ms to drain, then ended.
TEST_F(Facility, TheStopHookWaitsOutAFacilityItCannotRead)
{
    SwitchOn();
    WaitClock clock;
    qmx::SetShimClock(&clock);
    ASSERT_EQ(QMXMCUCmd_GO(1, 0), 0u);
    sim.faults[0x28D0] = emusim::Fault{{}, 0x0310};
    const uint64_t before = clock.now;
    EXPECT_EQ(QMXMCUCmd_STOP(), 0u);
    sim.faults.erase(0x28D0);
    EXPECT_GE(clock.now - before, 1000u);
    EXPECT_LE(clock.now - before, 1010u);
    EXPECT_EQ(cmd.configurations, (std::vector<uint8_t>{1, 0}));
}
#endif

TEST_F(Facility, AWarningReturnsOneAndIsReportedWithItsText) { facility_cases::AWarningReturnsOneAndIsReportedWithItsText(kLinked); }

TEST_F(Facility, ErrInfoRefusesAMissingOutput)
{
    EXPECT_EQ(KTWQYN_SetQynSwitch(2), 1u);
    uint32_t kind = 0;
    KtwErrInfoEntry entry{};
    EXPECT_EQ(KTW_GetErrInfo(0, nullptr, &entry), 1u);
    EXPECT_EQ(KTW_GetErrInfo(0, &kind, nullptr), 1u);
    EXPECT_EQ(Code(), 0x100u);
}

TEST_F(Facility, ASecondThreadKeepsItsOwnRecord) { facility_cases::ASecondThreadKeepsItsOwnRecord(kLinked); }

TEST_F(Facility, BlockInReceivesStraightIntoTheBuffer)
{
    facility.inData = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t data[8] = {};
    ASSERT_EQ(KTW_QynIn(8, data), 0u);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 8), facility.inData);
    EXPECT_EQ(sim.Pending(), 0u);
    ASSERT_EQ(KTW_QynIn(0, nullptr), 0u);
    EXPECT_EQ(Count(0x28D9), 2u);
    EXPECT_EQ(KTW_QynIn(6, data), 1u);
    EXPECT_EQ(Code(), 0x100u);
    EXPECT_EQ(KTW_QynIn(8, nullptr), 1u);
    EXPECT_EQ(Code(), 0x100u);
    EXPECT_EQ(Count(0x28D9), 2u);
}

// A host may leave the bulk receive out; a block read then fails with the
// communication code and leaves the buffer as it was.
TEST_F(Facility, BlockInWithoutTheBulkCallbackFails)
{
    using S = emusim::EmuSim;
    SetCOMFuncAddr(S::SendBlock, S::ReceiveBlock, nullptr, S::ReceivePolling, S::SetTimeOut, S::Lock, S::UnLock,
                   S::SetTransferSize);
    facility.inData = {1, 2, 3, 4};
    uint8_t data[4] = {9, 9, 9, 9};
    EXPECT_EQ(KTW_QynIn(4, data), 1u);
    EXPECT_EQ(Code(), ktw::kErrCom);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 4), (std::vector<uint8_t>{9, 9, 9, 9}));
}

// The trailer of a block read and of the control exchange: the Windows
// build arms its receive buffer for exactly those 6 bytes, so the host is
// asked for them and no more. The other builds read replies byte by byte,
// past the buffer, and ask the bulk receive for the block only; a block of
// no bytes asks it for nothing.
TEST_F(Facility, TheTrailerIsReadAsTheBuildReadsReplies)
{
    BulkReceiveLog::Install();
    facility.inData = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t data[8] = {};
    ASSERT_EQ(KTW_QynIn(8, data), 0u);
    ASSERT_EQ(KTW_QynIn(0, nullptr), 0u);
    ASSERT_EQ(recorder::QynControlExchange(0, 1), 0u);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 8), facility.inData);
    EXPECT_EQ(sim.Pending(), 0u);
    const std::vector<long> asked = qmx::kWindowsBuild ? std::vector<long>{8, 6, 6, 6} : std::vector<long>{8};
    EXPECT_EQ(BulkReceiveLog::asked, asked);
}

// Once the link has failed, a block read fails in its receive step with
// the communication code, also when it asks for no bytes.
TEST_F(Facility, ABlockOfNoBytesFailsOnAFailedLink)
{
    struct Case {
        const char* name;
        std::function<void()> breakLink;
    };
    const Case cases[] = {
        {"a latched failure", [] { LatchComError(); }},
        {"a failing flush", [this] { sim.failAt[emusim::Callback::Send] = sim.calls[emusim::Callback::Send] + 1; }},
    };
    for (const Case& c : cases) {
        c.breakLink();
        for (const uint32_t count : {0u, 4u}) {
            uint8_t data[4] = {};
            EXPECT_EQ(KTW_QynIn(count, data), 1u) << c.name << " " << count;
            EXPECT_EQ(Code(), ktw::kErrCom) << c.name << " " << count;
        }
        sim.failAt.clear();
        Start();
        ASSERT_EQ(QMXORVCmd_HPON(255), 0u);
        const uint8_t key[16] = {};
        uint8_t granted = 0;
        ASSERT_EQ(QMXORVCmd_AuthKey(0, key, &granted), 0u);
    }
}

// A facility register that cannot be read is a communication error for the
// exports that report what it holds, and nothing is written after it: a
// read-modify-write stops at its failed read.
TEST_F(Facility, AFailedRegisterReadIsACommunicationErrorAndWritesNothing)
{
    ASSERT_EQ(QMXVeskaCmd_EXTPWR2(2, 33), 0u);
    SwitchOn();
    const KtwQynConfiguration configuration = Config(1, 0x200, 0x8000);
    ASSERT_EQ(KTWQYN_SetQynConfiguration(&configuration), 0u);
    const std::string saved =
        (std::filesystem::temp_directory_path() / ("tessaro-unread-" + std::to_string(getpid()) + ".rec")).string();
    ASSERT_EQ(KTWQYN_SetSaveFileName(saved.c_str()), 0u);
    sim.faults[0x28D0] = emusim::Fault{{}, 0x0310};

    uint32_t state = 9;
    uint64_t size = 9, capacity = 9;
    EXPECT_EQ(KTWQYN_GetSampleState(&state, &size, &capacity), 1u);
    EXPECT_EQ(Code(), ktw::kErrCom);
    EXPECT_EQ(state + size + capacity, 27u) << "nothing written";
    EXPECT_EQ(KTWQYN_SaveFile(), 1u);
    EXPECT_EQ(Code(), ktw::kErrCom);
    EXPECT_FALSE(std::filesystem::exists(saved));
    uint32_t first = 9, second = 9;
    EXPECT_EQ(KTWQYN_GetPowerMonitorDataRange(&first, &second), 1u);
    EXPECT_EQ(Code(), ktw::kErrCom);
    EXPECT_EQ(first + second, 0u);

    sim.log.clear();
    EXPECT_EQ(KTWQYN_SetExTriggerIn(0, 2), 0u) << "this worker is told of no register failure";
    EXPECT_NE(Count(0x28D0), 0u);
    EXPECT_EQ(Count(0x28D1), 0u) << "no write after a failed read";
    sim.faults.erase(0x28D0);
    ASSERT_EQ(KTWQYN_SetSaveFileName(""), 0u);
}

// The codes of the facility's own exchanges reach the host as the framing
// gives them; nothing past a failed reply is read.
TEST_F(Facility, AnExchangesFailureCodeIsPassedOnUntranslated)
{
    facility.inStatus = 0x0310;
    uint8_t data[4] = {};
    EXPECT_EQ(KTW_QynIn(4, data), 1u);
    EXPECT_EQ(Code(), 0x02000100u);
    EXPECT_EQ(sim.Pending(), 0u);
    facility.inStatus.reset();
    EXPECT_EQ(KTW_QynIn(4, data), 0u) << "the stream is still in step";

    facility.outStatus = 0x0310;
    EXPECT_EQ(KTW_QynOut(4, 0), 1u);
    EXPECT_EQ(Code(), 0x02000100u);
    EXPECT_EQ(sim.Pending(), 0u);

    sim.faults[0x28DB] = emusim::Fault{{}, 0x0310};
    EXPECT_EQ(recorder::QynControlExchange(0, 1), 0x02000100u);
    EXPECT_EQ(sim.Pending(), 0u);
    sim.faults.erase(0x28DB);
    EXPECT_EQ(recorder::QynControlExchange(0, 1), 0u);
    EXPECT_EQ(facility.controls.back(), (std::pair<uint8_t, uint8_t>{0, 1}));
}

// A transfer that the framing fails, here with an unknown status, is an
// error although the communication failure's code carries bit 28: the
// export fails with that code and leaves no warning pending.
TEST_F(Facility, ATransferWithAnUnknownStatusIsAnError)
{
    facility.inStatus = 0x1234;
    facility.outStatus = 0x1234;
    uint8_t data[4] = {};
    const HostCall cases[] = {
        {"block in", [&data] { return KTW_QynIn(4, data); }, 1},
        {"block out", [] { return KTW_QynOut(4, 0); }, 1},
    };
    for (const HostCall& c : cases) {
        EXPECT_EQ(c.run(), c.result) << c.name;
        EXPECT_EQ(recorder::KtwErr_GetPendingWarning(), 0u) << c.name;
        EXPECT_EQ(Code(), 0x7F000003u) << c.name;
    }
}

// The block out is announced with its count, and nothing follows: the data
// reference is never read, so no reference is refused.
TEST_F(Facility, BlockOutAnnouncesItsCountAndSendsNoData)
{
    ASSERT_EQ(KTW_QynOut(8, 0xDEAD0000DEAD0000), 0u);
    ASSERT_EQ(KTW_QynOut(8, 0), 0u);
    EXPECT_EQ(facility.outCounts, (std::vector<uint32_t>{8, 8}));
    EXPECT_EQ(sim.Words(), (std::vector<uint16_t>{0x28DA, 0x28DA})) << "no data bytes after a count";
    EXPECT_EQ(sim.Pending(), 0u);

    EXPECT_EQ(KTW_QynOut(6, 0), 1u);
    EXPECT_EQ(Code(), 0x100u);
    facility.readyWord = 0x28D60001;
    EXPECT_EQ(KTW_QynOut(4, 0), 1u);
    EXPECT_EQ(Code(), 0x0F000000u);
}

TEST_F(Facility, SwitchingOffResetsTheEvents)
{
    SwitchOn();
    recorder::KtwQyn_EnableTrigger(11, recorder::kPulseType);
    ASSERT_EQ(KTWQYN_SetBreakEvent(0x800, 0), 0u);
    ASSERT_EQ(KTWQYN_SetQynSwitch(0), 0u);
    SwitchOn();
    uint64_t mask = 0;
    uint32_t reserved = 0;
    EXPECT_EQ(KTWQYN_GetBreakEvent(&mask, &reserved), 1u);
    EXPECT_EQ(Code(), 0x4050Fu);
    EXPECT_EQ(KTWQYN_SetStopTraceEvent(0x800, 0), 1u);
    EXPECT_EQ(Code(), 0x40510u);
}

// Every go makes its own preparations first (the go to an address and stop
// its byte-order lookup too); the facility's run start comes last, just
// before the cache bracket and the run command.
TEST_F(Facility, TheRunStartComesJustBeforeTheRunCommand)
{
    WithExecutionEvents();
    SwitchOn();
    facility.SetReg(0x0700120C, 0x80000000);
    QMXDurra_STEP_DATA record{};
    for (const Go& go : Goes(&record)) {
        sim.log.clear();
        cmd.configurations.clear();
        ASSERT_EQ(go.run(), 0u) << go.name;
        EXPECT_EQ(cmd.configurations, std::vector<uint8_t>{1}) << go.name;
        const std::vector<uint16_t> words = sim.Words();
        const auto afterRunStart = std::find_if(words.rbegin(), words.rend(), FacilityTraffic).base();
        const auto run = std::find(afterRunStart, words.end(), go.runCommand);
        ASSERT_NE(run, words.end()) << go.name;
        EXPECT_EQ(std::vector<uint16_t>(afterRunStart, run + 1), go.afterRunStart)
            << go.name << ": between the run start and the run command";
        if (GetMcuRunState() == 1) {
            ASSERT_EQ(QMXMCUCmd_STOP(), 0u);
        }
    }
}

// A break is the facility's when the break factor says so, when the
// monitor-point status said so once (the answer is latched until a run start
// has given the emulator its configuration and point list), or when that
// status says so now; sampling modes 2 and 3 show it in the sample state.
TEST_F(Facility, AFacilityBreakShowsInTheSampleState)
{
    SwitchOn();
    facility.SetReg(0x0700120C, 0x80000000);  // drained, and no stop bit of its own
    auto state = [](uint32_t mode) {
        recorder::Facility().configuration.mode = mode;
        uint32_t value = 0;
        uint64_t size = 0, capacity = 0;
        EXPECT_EQ(KTWQYN_GetSampleState(&value, &size, &capacity), 0u);
        return value;
    };
    auto facilityBreak = [&](const char* why) {
        EXPECT_EQ(state(2), 0x8u) << why;
        EXPECT_EQ(state(3), 0x4u) << why;
    };
    auto noFacilityBreak = [&](const char* why) {
        EXPECT_EQ(state(2), 0u) << why;
        EXPECT_EQ(state(3), 0u) << why;
    };
    noFacilityBreak("nothing says so");

    core.breakCause = 0x80;
    facilityBreak("the break factor");
    core.breakCause = 0x7F;
    noFacilityBreak("the factor is read afresh, not latched");

    facility.SetReg(0x07000630, 0x4);
    facilityBreak("the monitor-point status");
    facility.SetReg(0x07000630, 0x0);
    facilityBreak("the latched monitor-point break");

    ASSERT_EQ(QMXMCUCmd_GO(1, 0), 0u);
    ASSERT_EQ(QMXMCUCmd_STOP(), 0u);
    noFacilityBreak("the run start cleared the latch");
}
