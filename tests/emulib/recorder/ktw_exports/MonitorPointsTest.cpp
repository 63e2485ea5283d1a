#include <gtest/gtest.h>

#include <algorithm>

#include "emulib/recorder/ktw_exports/FacilityFixture.h"
#include "base/RecorderServices.h"
#include "mcu/QMXDebugPortCmd.h"

// Monitor points through the library with the recorder: the points' breaks in
// the debugger's break table, the work program, and the list the run start sends.
namespace {

constexpr uint32_t kHighRam = 0x80000000;
constexpr uint32_t kWorkArea = kHighRam + 0xFFFF - 255;

class Points : public FacilitySession {
protected:
    Points() { ram = kHighRam; }

    void SwitchOn()
    {
        facility.SetReg(0x0700120C, 0x80000000);  // a stop finds nothing to drain
        ASSERT_EQ(KTWQYN_SetQynSwitch(1), 0u);
        KtwQynConfiguration points{0, 0, 0, 0, 0, 0, 0x1000};
        ASSERT_EQ(KTWQYN_SetQynConfiguration(&points), 0u);
    }
    static KtwQynMonitorEventSetting At(uint64_t address) { return {address, 0x55, 1}; }
    // A NOP at address, where a point may go.
    void Nop(uint32_t address)
    {
        const uint8_t nop = 0x03;
        QMX_VERIFYERR_DATA record{};
        ASSERT_EQ(QMXMCUCmd_WRITE(address, address, 0, 0, &nop, &record), 0u);
    }
    uint32_t Set(uint8_t number, uint64_t address)
    {
        const KtwQynMonitorEventSetting setting = At(address);
        return KTWQYN_SetMonitorEvent(number, &setting);
    }
    void Refused(uint32_t result, uint32_t code)
    {
        EXPECT_EQ(result, 1u);
        EXPECT_EQ(Code(), code);
    }
    std::vector<uint32_t> Breaks()
    {
        QMX_PB_DATA table{};
        EXPECT_EQ(QMXMCUCmd_GetPB(&table), 0u);
        return {table.address, table.address + table.count};
    }
};

class PointsInLowRam : public Points {
protected:
    PointsInLowRam() { ram = kRam; }
};

}  // namespace

TEST_F(Points, ArgumentChecksWinOverTheSwitchExceptForTheSetter)
{
    KtwQynMonitorEventSetting setting{};
    Refused(KTWQYN_GetMonitorEvent(0x10, &setting), 0x100);
    Refused(KTWQYN_ClrMonitorEventFactor(7), 0x100);
    Refused(KTWQYN_SetMonitorEvent(0x10, &setting), 0x40500);
    Refused(KTWQYN_GetMonitorEvent(0xE0, &setting), 0x40500);
    SwitchOn();
    uint64_t first = 1, second = 2;
    Refused(KTWQYN_GetMonitorEventData(0, 0, nullptr, &second), 0x100);
    ASSERT_EQ(KTWQYN_GetMonitorEventData(0, 0, &first, &second), 0u);
    EXPECT_EQ(first + second, 0u);
    for (const KtwQynMonitorEventSetting& bad : {KtwQynMonitorEventSetting{kHighRam, 0, 1},
                                                 KtwQynMonitorEventSetting{kHighRam, 1, 2}}) {
        Refused(KTWQYN_SetMonitorEvent(0xE0, &bad), 0x100);
    }
    Refused(KTWQYN_SetMonitorEvent(0xE0, nullptr), 0x100);
}

TEST_F(Points, APointTakesABreakAndTheWorkProgramAndTheRunStartSendsIt)
{
    SwitchOn();
    const uint32_t a = kHighRam + 0x100, b = kHighRam + 0x200, c = kHighRam + 0x300;
    Refused(Set(0xE0, a), 0x4051E);
    Nop(a);
    Nop(b);
    Nop(c);
    ASSERT_EQ(QMXMCUCmd_SetPB(0, b), 0u);
    Refused(Set(0xE0, b), 0x4051F);
    ASSERT_EQ(Set(0xE0, a), 0u) << std::hex << Code();
    EXPECT_EQ(Breaks(), (std::vector<uint32_t>{a, b}));
    QMX_SRM_DATA srm{};
    ASSERT_EQ(QMXMCUCmd_GetSRM(&srm), 0u);
    EXPECT_EQ(srm.flags, 0x10u);
    EXPECT_EQ(srm.workArea, kWorkArea) << "the last 256 bytes of the first RAM area";

    // The break's address decides: a second number cannot share it, not even
    // through an address that differs only above bit 31.
    Refused(Set(0xE1, a), 0x40520);
    Refused(Set(0xE1, a | (uint64_t(1) << 32)), 0x40520);
    KtwQynMonitorEventSetting stored{};
    ASSERT_EQ(KTWQYN_GetMonitorEvent(0xE0, &stored), 0u);
    EXPECT_EQ(stored.address, a);
    EXPECT_EQ(stored.value, 0x55u);
    Refused(KTWQYN_GetMonitorEvent(0xE1, &stored), 0x40521);

    // The host cannot set the point's break again or remove it.
    EXPECT_EQ(QMXMCUCmd_SetPB(1, a), 0x01030401u);
    EXPECT_EQ(QMXMCUCmd_SetPB(0, a), 0x01030409u);
    QMX_SRM_DATA work = srm;
    work.flags = 0x11;
    EXPECT_EQ(QMXMCUCmd_SetSRM(&work), 0x01030134u);
    work.flags = 0x1;
    EXPECT_EQ(QMXMCUCmd_SetSRM(&work), 0x01030134u) << "no work program while a point is set";

    // Setting 0xE5 again at another address moves its break.
    const uint32_t d = kHighRam + 0x500;
    Nop(d);
    ASSERT_EQ(Set(0xE5, d), 0u);
    ASSERT_EQ(Set(0xE5, c), 0u);
    EXPECT_EQ(Breaks(), (std::vector<uint32_t>{a, b, c}));
    ASSERT_EQ(KTWQYN_SetMonitorEventFactor(2, 0x42, 0), 0u);
    ASSERT_EQ(KTWQYN_SetMonitorEventFactor(6, 0x42, 0), 0u);
    uint8_t value = 0, zero = 9;
    ASSERT_EQ(KTWQYN_GetMonitorEventFactor(6, &value, &zero), 0u);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(zero, 0u);

    ASSERT_EQ(QMXMCUCmd_GO(1, 0), 0u);
    EXPECT_EQ(cmd.configurations, std::vector<uint8_t>{3});
    ASSERT_EQ(facility.pointLists.size(), 1u);
    const std::vector<uint8_t> expected{0, 2, 0xE0, 0x80, 0x00, 0x01, 0x00, 0xE5, 0x80, 0x00, 0x03, 0x00};
    EXPECT_EQ(facility.pointLists[0], expected);
    EXPECT_EQ(facility.Reg(0x07000604), 0x00420000u);
    EXPECT_EQ(facility.Reg(0x07000600) & 1, 1u);
    ASSERT_EQ(QMXMCUCmd_STOP(), 0u);

    // Clearing every break keeps the points' breaks.
    ASSERT_EQ(QMXMCUCmd_SetPB(0, kHighRam + 0x400), 0u);
    ASSERT_EQ(QMXMCUCmd_ClrPB(), 0u);
    EXPECT_EQ(Breaks(), (std::vector<uint32_t>{a, c}));

    ASSERT_EQ(KTWQYN_ClrMonitorEvent(0xE0), 0u);
    EXPECT_EQ(Breaks(), (std::vector<uint32_t>{c}));
    Refused(KTWQYN_ClrMonitorEvent(0xE0), 0x40521);
    ASSERT_EQ(QMXMCUCmd_GetSRM(&srm), 0u);
    EXPECT_EQ(srm.flags, 0x10u) << "the work program stays on";

    // Switching off removes the points and the work program from the target.
    ASSERT_EQ(KTWQYN_SetQynSwitch(0), 0u);
    EXPECT_TRUE(Breaks().empty());
    ASSERT_EQ(QMXMCUCmd_GetSRM(&srm), 0u);
    EXPECT_EQ(srm.flags, 0u);
}

TEST_F(Points, TheSeventeenthPointIsRefused)
{
    SwitchOn();
    for (uint8_t n = 0; n < 16; ++n) {
        Nop(kHighRam + 0x10 * n);
        ASSERT_EQ(Set(uint8_t(0xE0 + n), kHighRam + 0x10 * n), 0u) << int(n);
    }
    Nop(kHighRam + 0x1000);
    Refused(Set(0xF0, kHighRam + 0x1000), 0x30206);
    ASSERT_EQ(Set(0xE3, kHighRam + 0x1000), 0u) << "a set number may move";
}

TEST_F(Points, TheClearCommandDropsThePoints)
{
    SwitchOn();
    Nop(kHighRam + 0x40);
    ASSERT_EQ(Set(0xE0, kHighRam + 0x40), 0u);
    ASSERT_EQ(QMXMCUCmd_CLR(), 0u);
    EXPECT_TRUE(Breaks().empty());
    SwitchOn();
    KtwQynMonitorEventSetting stored{};
    Refused(KTWQYN_GetMonitorEvent(0xE0, &stored), 0x40521);
}

// The work program's failure is reported, and the point stays set with its
// break: settings the checks refuse are not kept; a warning of the break
// set gives way to that failure.
TEST_F(PointsInLowRam, AWorkAreaTheChecksRefuseLeavesThePointSet)
{
    SwitchOn();
    const uint32_t a = kRam + 0x40, b = kRam + 0x80;
    Nop(a);
    Nop(b);
    Refused(Set(0xE0, a), 0x100);
    EXPECT_EQ(Breaks(), std::vector<uint32_t>{a});
    KtwQynMonitorEventSetting stored{};
    ASSERT_EQ(KTWQYN_GetMonitorEvent(0xE0, &stored), 0u);
    EXPECT_EQ(stored.address, a);
    QMX_SRM_DATA srm{};
    ASSERT_EQ(QMXMCUCmd_GetSRM(&srm), 0u);
    EXPECT_EQ(srm.flags, 0u) << "nothing kept";

    sim.faults[0x2850] = emusim::Fault{{}, 0x021C, {}, {}, true};
    Refused(Set(0xE1, b), 0x100);
    sim.faults.erase(0x2850);
    EXPECT_EQ(Breaks(), (std::vector<uint32_t>{a, b}));
}

// Settings the emulator refuses, or takes with a warning, are kept: the
// point stays set and the emulator's answer is the call's.
TEST_F(Points, TheWorkProgramsSettingsAreKeptWhateverTheEmulatorAnswers)
{
    const uint32_t a = kHighRam + 0x40;
    struct Case {
        const char* name;
        uint16_t status;
        uint32_t code;
    };
    const Case cases[] = {
        {"refused", 0x0310, 0x40100},
        {"taken with a warning", 0x021C, 0x1003011C},
    };
    for (const Case& c : cases) {
        SwitchOn();
        Nop(a);
        sim.faults[0x2837] = emusim::Fault{{}, c.status};
        EXPECT_EQ(Set(0xE0, a), 1u) << c.name;
        EXPECT_EQ(Code(), c.code) << c.name;
        sim.faults.erase(0x2837);
        KtwQynMonitorEventSetting stored{};
        EXPECT_EQ(KTWQYN_GetMonitorEvent(0xE0, &stored), 0u) << c.name;
        EXPECT_EQ(Breaks(), std::vector<uint32_t>{a}) << c.name;
        QMX_SRM_DATA srm{};
        ASSERT_EQ(QMXMCUCmd_GetSRM(&srm), 0u);
        EXPECT_EQ(srm.flags, 0x10u) << c.name;
        EXPECT_EQ(srm.workArea, kWorkArea) << c.name;
        ASSERT_EQ(QMXMCUCmd_CLR(), 0u);
    }
}

TEST_F(Points, AGoWithBreaksStartsOnAPointAndWritesTheWorkProgramFirst)
{
    SwitchOn();
    const uint32_t point = kHighRam + 0x80, plain = kHighRam + 0x90;
    Nop(point);
    ASSERT_EQ(Set(0xE0, point), 0u);
    ASSERT_EQ(QMXMCUCmd_SetPB(0, plain), 0u);
    ASSERT_EQ(QMXMCUCmd_SetBM(1), 0u);

    sim.log.clear();
    ASSERT_EQ(QMXMCUCmd_GB(0, point), 0u);
    EXPECT_EQ(Count(0x2835), 0u) << "no step over the point's break";
    const std::vector<uint16_t> words = sim.Words();
    const auto conf = std::find(words.begin(), words.end(), 0x2881);
    const auto srm = std::find(conf, words.end(), 0x2837);
    const auto go = std::find(words.begin(), words.end(), 0x2830);
    EXPECT_LT(srm, go) << "the work program is written after the run start, before the go";
    ASSERT_EQ(QMXMCUCmd_STOP(), 0u);

    sim.log.clear();
    ASSERT_EQ(QMXMCUCmd_GB(0, plain), 0u);
    EXPECT_EQ(Count(0x2835), 1u) << "an ordinary break at the start is stepped over";
}

// Only the facility, switched on, resumes the target from a point's break:
// a point left in the table with the switch off holds no run.
TEST_F(Points, WithTheSwitchOffTheStatusDecidesWhateverTheTableHolds)
{
    uint8_t(*table)[16] = recorder::KtwQyn_GetMonitorEventTable();
    table[0][0] = 0xE0;
    table[0][13] = 1;
    ASSERT_EQ(QMXMCUCmd_GO(1, 0), 0u);
    core.statusSaysHalted = true;
    EXPECT_EQ(QMXMCUCmd_STOP(), 0x02000001u) << "the target has stopped";
    table[0][0] = 0;
}

TEST_F(Points, WhileAPointIsSetTheProgramStateDecidesThatTheTargetRuns)
{
    SwitchOn();
    ASSERT_EQ(QMXMCUCmd_GO(1, 0), 0u);
    core.statusSaysHalted = true;
    EXPECT_NE(QMXMCUCmd_STOP(), 0u) << "without a point the status decides";

    Nop(kHighRam + 0x20);
    ASSERT_EQ(Set(0xE0, kHighRam + 0x20), 0u);
    core.statusSaysHalted = false;
    ASSERT_EQ(QMXMCUCmd_GO(1, 0), 0u);
    core.statusSaysHalted = true;
    EXPECT_EQ(QMXMCUCmd_STOP(), 0u);
}

// The emulator recovering from a broken exchange while the point's break is
// set or removed: the warning is the call's answer, as the host's own
// break-point command would give it, and the point is set or removed.
TEST_F(Points, AWarningOfThePointsBreakIsReported)
{
    SwitchOn();
    const uint32_t a = kHighRam + 0x20, b = kHighRam + 0x40;
    Nop(a);
    Nop(b);
    ASSERT_EQ(Set(0xE1, b), 0u);
    // Every memory read answers with the data and the recovery warning.
    sim.faults[0x2850] = emusim::Fault{{}, 0x021C, {}, {}, true};
    EXPECT_EQ(Set(0xE0, a), 1u);
    EXPECT_EQ(Code(), 0x1003011Cu);
    KtwQynMonitorEventSetting stored{};
    ASSERT_EQ(KTWQYN_GetMonitorEvent(0xE0, &stored), 0u);
    EXPECT_EQ(stored.address, a);

    EXPECT_EQ(KTWQYN_ClrMonitorEvent(0xE1), 1u);
    EXPECT_EQ(Code(), 0x1003011Cu);
    sim.faults.erase(0x2850);
    EXPECT_EQ(Breaks(), std::vector<uint32_t>{a}) << "the point's break once, the removal made";
    Refused(KTWQYN_GetMonitorEvent(0xE1, &stored), 0x40521);

    ASSERT_EQ(KTWQYN_ClrMonitorEvent(0xE0), 0u);
    EXPECT_TRUE(Breaks().empty());
}

// The other firmware warning is no facility warning: a break set that
// answers with it fails the point, and the break it placed is taken out
// again, so no break stays that no point holds and the address can take a
// point later.
TEST_F(Points, ABreakSetThatFailsThePointLeavesNoBreak)
{
    SwitchOn();
    const uint32_t a = kHighRam + 0x20;
    Nop(a);
    // Every memory read answers with the data and the other firmware warning.
    sim.faults[0x2850] = emusim::Fault{{}, 0x031C, {}, {}, true};
    Refused(Set(0xE0, a), 0x0FFFFFFF);
    sim.faults.erase(0x2850);
    EXPECT_TRUE(Breaks().empty());
    KtwQynMonitorEventSetting stored{};
    Refused(KTWQYN_GetMonitorEvent(0xE0, &stored), 0x40521);
    ASSERT_EQ(Set(0xE1, a), 0u) << std::hex << Code();
    EXPECT_EQ(Breaks(), std::vector<uint32_t>{a});
}

// A point set again at another address is cleared first. When that clear
// leaves its break in place, the set fails with the clear's code and the
// point keeps its address: no break stays that no point holds, so the reset
// takes every break away. A clear that removes the break with a warning is
// ignored, and the point moves.
TEST_F(Points, AMoveWhoseClearKeepsTheOldBreakKeepsThePoint)
{
    const uint32_t a = kHighRam + 0x20, b = kHighRam + 0x40;
    struct Case {
        const char* name;
        uint16_t writeStatus;  // of the memory write that restores the old code
        uint32_t result, code;
        uint32_t address;  // of the point afterwards
    };
    const Case cases[] = {
        {"the old break stays", 0x0310, 1, 0x40100, a},
        {"the old break removed with a warning", 0x021C, 0, 0, b},
    };
    for (const Case& c : cases) {
        SwitchOn();
        Nop(a);
        Nop(b);
        ASSERT_EQ(Set(0xE5, a), 0u) << c.name;
        sim.faults[0x2852] = emusim::Fault{{}, c.writeStatus};
        EXPECT_EQ(Set(0xE5, b), c.result) << c.name;
        if (c.result != 0) {
            EXPECT_EQ(Code(), c.code) << c.name;
        }
        sim.faults.erase(0x2852);
        EXPECT_EQ(Breaks(), std::vector<uint32_t>{c.address}) << c.name;
        KtwQynMonitorEventSetting stored{};
        ASSERT_EQ(KTWQYN_GetMonitorEvent(0xE5, &stored), 0u) << c.name;
        EXPECT_EQ(stored.address, c.address) << c.name;

        ASSERT_EQ(KTWQYN_SetQynSwitch(0), 0u);
        EXPECT_TRUE(Breaks().empty()) << c.name << ": the reset leaves no break behind";
        ASSERT_EQ(QMXMCUCmd_CLR(), 0u);
    }
}
