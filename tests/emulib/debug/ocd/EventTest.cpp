#include "OcdFixture.h"

namespace {

constexpr uint32_t kEnableUser = 0x20, kPerf0 = 0x08;

class Events : public OcdFixture {
protected:
    void SetUp() override { Connect(8, 4, 2); }

    uint32_t Comb(uint8_t flags, uint32_t selector, QMXORV_COMB_BRK b, QMXORV_COMB_TRC t = {},
                  QMXORV_COMB_PERFTIME q = {}, uint32_t user = 0)
    {
        return x.SetCOMB(flags, selector, &b, &t, &q, user);
    }
};

TEST_F(Events, ResetRewritesTheKeptEventAndCounterState)
{
    QMXORV_EV_DATA e{};
    e.dwAddr = 0x20000100;
    ASSERT_EQ(x.SetEV(3, &e), 0u);
    e = {};
    e.byOpcKind = 2;
    e.dwOpcAddr1 = 0x20000200;
    e.dwOpcData2 = 0x12345678;
    e.byOpcSize = 1;
    ASSERT_EQ(x.SetEV(18, &e), 0u);
    ASSERT_EQ(Comb(kEnableUser, 0, {}, {}, {}, 1), 0u);
    ASSERT_EQ(Comb(ev::kSetAll, 1, {0x1, 0x8, 0x4}, {}, {}, 1), 0u);
    QMXORV_PPCCTRL_DATA c{0, {10, 1}, {1, 0}, {1, 1}, {1, 0}};
    ASSERT_EQ(x.SetPPCCTRL(3, &c), 0u);
    ASSERT_EQ(x.SetPPCEVCNT(0x20001), 0u);
    Reset();
    unit.regs.clear();

    ASSERT_EQ(host.SREST(), 0u);
    // The trace registers in one command, the counters in one of 4, then the
    // events, combinations and triggers in one of 55 registers.
    EXPECT_EQ(WriteAreas(), (std::vector<uint32_t>{12, 4, 55}));
    EXPECT_EQ(unit.Reg(0x0100BA0C), 0x20000100u);
    EXPECT_EQ(unit.Reg(0x0100BEC8), 0x78u) << "data compare value cut to its size";
    EXPECT_EQ(unit.Reg(0x0100BF08), 0x100u) << "size 1, access condition 0";
    EXPECT_EQ(unit.Reg(0x0100BC00), 0x1u);
    EXPECT_EQ(unit.Reg(0x0100BC08), 0x9u) << "break events and counted events";
    EXPECT_EQ(unit.Reg(0x0100BC20), 0x6u);
    EXPECT_EQ(unit.Reg(0x0100BCC0), 1u);
    EXPECT_EQ(unit.Reg(0x0100BCC8), 0x4u);
    EXPECT_EQ(unit.Reg(0x0100BC40), 1u);
    EXPECT_EQ(unit.Reg(0x0100B208), 0x40000003u);
    EXPECT_EQ(unit.Reg(0x0100B310), 197u << 16 | 0x10 | 2) << "item code, clear flag, option; not enabled";
    EXPECT_EQ(unit.Reg(0x0100B314), 161u << 16 | 2);
    EXPECT_EQ(unit.Reg(0x0100B200), 0x20001u);
}

TEST_F(Events, UnchangedAddressNeedsNoExchange)
{
    QMXORV_EV_DATA e{};
    e.dwAddr = 0x20000010;
    ASSERT_EQ(x.SetEV(0, &e), 0u);
    Reset();
    ASSERT_EQ(x.SetEV(0, &e), 0u);
    EXPECT_TRUE(sim.log.empty());
    EXPECT_EQ(x.SetEV(8, &e), 0x01000000u);
    QMXORV_EV_DATA got{};
    EXPECT_EQ(x.GetEV(15, &got), 0x01000000u);
}

// A selected output clears its own bits (output 1 bits 0-1, output 2 bits
// 2-3) and takes the given word unmasked; with both outputs the second write
// starts from what the first left, so the register always equals the kept
// word.
TEST_F(Events, TriggerOutputWordIsTakenUnmasked)
{
    struct Case {
        uint8_t flags;
        uint32_t given, kept;
    };
    const Case cases[] = {{0x02, 0x4, 0x4}, {0x04, 0x3, 0x3}, {0x06, 0x1, 0x1}, {0x04, 0xC, 0xD}, {0x02, 0x2, 0xE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.flags) << " " << c.given);
        QMXORV_TRG_DATA d{0, 0, c.given};
        ASSERT_EQ(x.SetEVTRG(c.flags, d), 0u);
        QMXORV_TRG_DATA got{};
        ASSERT_EQ(x.GetEVTRG(&got), 0u);
        const uint32_t word = got.dwTrgOutCtrl;
        EXPECT_EQ(word, c.kept);
        EXPECT_EQ(Written(0x0100BD84), c.kept);
    }
}

// The clear request is read back once, and once more while it still shows;
// the control is then written back and the clear succeeds, settled or not.
TEST_F(Events, CounterClearReadsTheRequestBackAtMostTwice)
{
    constexpr uint32_t kControl0 = 0x0100B310;
    struct Case {
        int pendingReads;
        size_t readBacks;
    };
    for (const Case c : {Case{0, 1}, Case{1, 2}, Case{-1, 2}}) {
        SCOPED_TRACE(c.pendingReads);
        ASSERT_EQ(Comb(kEnableUser, 0, {}, {}, {}, 1), 0u);
        unit.regs[0x0100B220] = 1234;
        unit.regs[kControl0] = 0x41;
        unit.clearReads = c.pendingReads;
        sim.log.clear();
        unit.writes.clear();
        ASSERT_EQ(x.ClrPPCD(1), 0u);
        // Reads of the control (0x2850, address at byte 8) between the clear
        // request and the write-back (fills 0x2851, address at byte 7).
        size_t reads = 0;
        int writes = 0;
        for (const emusim::Logged& l : sim.log) {
            const std::vector<uint8_t>& p = l.params;
            const size_t at = l.word == 0x2851 ? 7 : 8;
            if (p.size() < at + 4 ||
                ((uint32_t(p[at]) << 24 | p[at + 1] << 16 | p[at + 2] << 8 | p[at + 3]) & 0x7FFFFFFF) != kControl0) {
                continue;
            }
            writes += l.word == 0x2851 ? 1 : 0;
            reads += writes == 1 && l.word == 0x2850 ? 1 : 0;
        }
        EXPECT_EQ(reads, c.readBacks);
        ASSERT_FALSE(unit.writes.empty());
        EXPECT_EQ(unit.writes.back(), (std::pair<uint32_t, uint32_t>{kControl0, 0x41})) << "written back";
        QMXORV_MPD_DATA d{{7, 7}, {7, 7}};
        ASSERT_EQ(x.GetPPCD(1, &d), 0u);
        EXPECT_EQ(d.count[0], 0u);
        EXPECT_EQ(d.count[1], 7u) << "counter 1 was not asked for";
    }
}

// The counter registers are reached at the address the granted access level
// maps them to; a new session that has not authenticated keeps the level the
// last authentication granted.
TEST_F(Events, CounterRegistersFollowTheGrantedAccessLevel)
{
    struct Case {
        bool authenticate;
        uint8_t granted;
        uint32_t result;
        std::vector<uint32_t> reads;
    };
    const Case cases[] = {
        {true, 1, 0, {0x0100B220}},
        {true, 2, 0, {0x8100B220}},
        {false, 1, 0, {0x8100B220}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.granted) + 10 * c.authenticate);
        sim.authGranted = c.granted;
        Connect(8, 4, 2, c.authenticate);
        unit.regs[0x0100B220] = 1234;
        QMXORV_MPD_DATA d{};
        EXPECT_EQ(x.GetPPCD(1, &d), c.result);
        std::vector<uint32_t> reads;
        for (const emusim::Logged& l : sim.log) {
            const std::vector<uint8_t>& p = l.params;
            const uint32_t at = uint32_t(p[8]) << 24 | p[9] << 16 | p[10] << 8 | p[11];
            if (l.word == 0x2850 && (at & 0x7FFFFFFF) == 0x0100B220) {
                reads.push_back(at);
            }
        }
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(d.count[0], c.result == 0 ? 1234u : 0u);
    }
}

// A refusal of the checks keeps nothing; once the checks pass, the kept
// setting takes the new values whatever the writes answer.
TEST_F(Events, KeptCounterSettingTakesTheNewValuesWhateverTheWrite)
{
    QMXORV_PPCCTRL_DATA c{0, {1, 0}, {0, 0}, {0, 0}, {1, 0}};
    EXPECT_EQ(x.SetPPCCTRL(1, &c), 0x01030D00u) << "the user control is still 0";
    QMXORV_PPCCTRL_DATA kept{};
    ASSERT_EQ(x.GetPPCCTRL(&kept), 0u);
    EXPECT_EQ(kept.item[0], 0u);
    ASSERT_EQ(Comb(kEnableUser, 0, {}, {}, {}, 1), 0u);
    EXPECT_EQ(x.SetPPCCTRL(4, &c), 0x01000000u);

    sim.faults[0x2851].status = 0x7F01;
    EXPECT_EQ(x.SetPPCCTRL(1, &c), 0x80000002u);
    EXPECT_EQ(x.SetPPCEVCNT(0x20001), 0x80000002u);
    sim.faults.clear();
    ASSERT_EQ(x.GetPPCCTRL(&kept), 0u);
    EXPECT_EQ(kept.item[0], 1u);
    EXPECT_EQ(kept.runEnable[0], 1u);
    uint32_t events = 0;
    ASSERT_EQ(x.GetPPCEVCNT(&events), 0u);
    EXPECT_EQ(events, 0x20001u);
}

// A channel is checked against the kept user control and break combination:
// the user control that allows it comes from an earlier call, and a
// pre-execution event set in the same call is seen only by later ones.
TEST_F(Events, ChannelIsCheckedAgainstTheKeptState)
{
    QMXORV_COMB_PERFTIME q{};
    q.dwExecEv1[0] = 0x2;
    EXPECT_EQ(Comb(kPerf0 | kEnableUser, 0, {}, {}, q, 1), 0x01030206u);
    ASSERT_EQ(Comb(kEnableUser, 0, {}, {}, {}, 1), 0u);
    EXPECT_EQ(Comb(kPerf0, 0, {}, {}, q), 0u);
    uint32_t selector = 9, user = 9;
    QMXORV_COMB_BRK b{};
    QMXORV_COMB_TRC t{};
    QMXORV_COMB_PERFTIME got{};
    ASSERT_EQ(x.GetCOMB(&selector, &b, &t, &got, &user), 0u);
    EXPECT_EQ(user, 1u);
    EXPECT_EQ(got.dwExecEv1[0], 0x2u);
    EXPECT_EQ(unit.Reg(0x0100BD00), 0x2u);
    EXPECT_EQ(unit.Reg(0x0100B208), 0x40000003u);
    EXPECT_EQ(Comb(ev::kSetBreak | kPerf0, 1, {0x2, 0, 0}, {}, q), 0u);
    EXPECT_EQ(Comb(kPerf0, 1, {0x2, 0, 0}, {}, q), 0x01030202u);
}

TEST_F(Events, KeptSettingsReadBackAsGiven)
{
    QMXORV_EVCNT_DATA count{1, 2, 16};
    ASSERT_EQ(x.SetEVCNT(&count), 0u);
    QMXORV_EVCNT_DATA kept{};
    ASSERT_EQ(x.GetEVCNT(&kept), 0u);
    EXPECT_EQ(kept.dwEnable, 1u);
    EXPECT_EQ(uint32_t(kept.eEvNo), 2u);
    EXPECT_EQ(kept.dwCount, 16u);
    EXPECT_EQ(x.GetEVCNT(nullptr), 0x01000000u);

    ASSERT_EQ(Comb(kEnableUser, 0, {}, {}, {}, 1), 0u);
    ASSERT_EQ(x.SetPPCEVCNT(0x20001), 0u);
    uint32_t events = 0;
    ASSERT_EQ(x.GetPPCEVCNT(&events), 0u);
    EXPECT_EQ(events, 0x20001u);
    EXPECT_EQ(x.GetPPCEVCNT(nullptr), 0x01000000u);

    // This target's trace has no watermark: the refusal keeps the old setting.
    EXPECT_EQ(x.SetWM(1, 0x30), 0x01030712u);
    int32_t on = 7;
    uint32_t value = 7;
    ASSERT_EQ(x.GetWM(&on, &value), 0u);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(x.GetWM(&on, nullptr), 0x01000000u);
}

// This emulator cannot stop the target on a full trace memory, and keeps no
// start/end state of its own for the run-stop commands.
TEST_F(Events, TraceStopAndRunStopSettingsAreAnsweredWithoutTraffic)
{
    EXPECT_EQ(x.SetTRSTP(2), 0x01000000u);
    Reset();
    for (QMXENM_TRSTP stop : {0u, 1u, 3u}) {
        EXPECT_EQ(x.SetTRSTP(stop), 0x0103070Eu) << stop;
    }
    EXPECT_EQ(x.SetRSST(), 0u);
    EXPECT_EQ(x.SetRSEN(), 0u);
    EXPECT_TRUE(sim.log.empty());
}

TEST_F(Events, TraceModeProgramsTheRegistersInOneCommand)
{
    QMXORV_RM_DATA rm{{7u << 24, 0x00010301, 0xFFFFFFFF, 1, 0xFE000000, 0xFFFFFFFF, 0x100, 0xFFFF, 2}};
    ASSERT_EQ(x.SetRM(&rm), 0u);
    EXPECT_EQ(sim.traceModes, (std::vector<uint8_t>{3}));
    EXPECT_EQ(WriteAreas(), (std::vector<uint32_t>{12}));
    QMXORV_RM_DATA kept{};
    ASSERT_EQ(x.GetRM(&kept), 0u);
    EXPECT_EQ(kept.word[0], 7u << 24 | 0x1D);
    EXPECT_EQ(kept.word[2], 0x7C0711FFu);
    EXPECT_EQ(unit.Reg(0x0100B848), 0x100u);
    EXPECT_EQ(unit.Reg(0x0100B804), 0u) << "trace restarted";
    rm.word[6] = 0xFFFFFF01;
    EXPECT_EQ(x.SetRM(&rm), 0x0103070Cu);
    rm.word[6] = 0;
    rm.word[0] = 10u << 24;
    EXPECT_EQ(x.SetRM(&rm), 0x01000000u);
}

}  // namespace

namespace {

TEST_F(Events, ChangeWhileRunningSwitchesTheEnablesOffAroundIt)
{
    ASSERT_EQ(host.GO(1, 0), 0u);
    // What the unit holds while the target runs.
    unit.regs[0x0100BC08] = 0x5;
    unit.regs[0x0100BCC0] = 0x1;
    Reset();
    QMXORV_EV_DATA e{};
    e.dwAddr = 0x20000040;
    ASSERT_EQ(x.SetEV(2, &e), 0u);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0x0100BC00, 0},     {0x0100BC08, 0},     {0x0100BC20, 0},          {0x0100BC14, 0}, {0x0100BC34, 0},
        {0x0100BA08, e.dwAddr}, {0x0100BCC0, 0x101}, {0x0100BCC0, 0x1}, {0x0100BC00, 0}, {0x0100BC08, 0x5},
        {0x0100BC20, 0}};
    EXPECT_EQ(unit.writes, expected);
}

TEST_F(Events, TheEventAGoToAddressRunBorrowsIsOnlyStored)
{
    ASSERT_EQ(host.GPB(1, 0, 0x20000080), 0u);
    EXPECT_EQ(unit.Reg(0x0100BA00), 0x20000080u) << "the run took the first free event";
    Reset();
    QMXORV_EV_DATA e{};
    e.dwAddr = 0x20000040;
    ASSERT_EQ(x.SetEV(0, &e), 0u);
    EXPECT_EQ(Writes(0x0100BA00), 0u);
    QMXORV_EV_DATA got{};
    ASSERT_EQ(x.GetEV(0, &got), 0u);
    EXPECT_EQ(got.dwAddr, 0x20000040u);
}

}  // namespace
