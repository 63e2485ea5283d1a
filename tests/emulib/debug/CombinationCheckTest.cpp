/*
 * Tests two separate parts of the debug support: the check that accepts or refuses a combination
 * of break, trace and performance events, and the decoding of the trace buffer. For the check, a
 * table row gives the MCU's resources and the request, Kept() builds the state already in force,
 * and ChkCombination() returns 0 or an error code. The trace tests build small buffers by hand and
 * compare the number, order and contents of the decoded cycles, or the order of the words after
 * the ring buffer has been straightened out.
 */
#include <gtest/gtest.h>

#include "debug/EvCheck.h"
#include "debug/TrcDecode.h"

namespace {

using namespace ev;

// Every request here sets its selector as well.
constexpr uint8_t kSel = kSetSelector, kBrk = kSetBreak | kSel, kTrc = kSetTrace | kSel;

// One row of the table. The rows are filled by position, so a new field belongs at the end with a
// default, as with the last two. The flags say which of b, t, q and user the request sets; a part
// left out of the flags keeps its state from Kept().
struct Case {
    const char* name;
    Resources res;
    uint8_t flags;
    uint32_t selector;
    QMXORV_COMB_BRK b;
    QMXORV_COMB_TRC t;
    QMXORV_COMB_PERFTIME q;
    uint32_t user;
    uint32_t expected;
    // The kept user control and pre-execution break mask the request meets.
    uint32_t keptUser = 0;
    uint32_t keptPre = 0;
};

// The counts limit the event masks: with exec = 4 bits 0 to 3 exist, so mask 0x10 is refused.
// Fields not set here keep the defaults of Resources.
Resources Mcu(uint32_t exec, uint32_t opc, uint32_t perf, uint32_t fpu = 0)
{
    Resources r;
    r.exec = exec;
    r.opc = opc;
    r.perf = perf;
    r.fpuKind = fpu;
    return r;
}

// The kept state the requests meet: a trace combination on execution event
// 4 and operand event 2, channel 0 on execution event 5, entries 0 and 1 of
// 64-bit data size, and the case's user control and pre-execution mask.
EventTables Kept(const Case& c)
{
    EventTables k;
    k.user = c.keptUser;
    k.brk.dwPreExecEv = c.keptPre;
    k.trc.dwExecEv1 = 0x10;
    k.trc.dwOpcEv1 = 0x4;
    k.perf.dwExecEv1[0] = 0x20;
    k.opc[0][18] = 4;
    k.opc[1][18] = 5;
    // Entry 2 gets the 1-byte size, so that a pair with mask 0x5 (events 0 and 2) fails where 0x3
    // (events 0 and 1) passes.
    k.opc[2][18] = 1;
    return k;
}

// Sets the mask of channel c alone; the other channel stays without events. The index is not
// checked, so c must be a channel the structure has.
QMXORV_COMB_PERFTIME Channel(uint32_t c, uint32_t exec)
{
    QMXORV_COMB_PERFTIME q{};
    q.dwExecEv1[c] = exec;
    return q;
}

TEST(CombinationCheck, Table)
{
    // The MCUs differ in what they refuse: fpu2 matches std8 but accepts pairs, small has fewer
    // events and a single counter, and none has no counters.
    const Resources std8 = Mcu(8, 4, 2), fpu2 = Mcu(8, 4, 2, 2), small = Mcu(4, 2, 1), none = Mcu(8, 4, 0);
    Resources noOption = std8;
    // With the option off, the row using it passes although break mask 0x12 meets both the
    // pre-execution event 0x2 and the kept trace event 0x10, and operand mask 0x4 meets the kept
    // trace as well.
    noOption.option = 0;
    Resources from17 = Mcu(8, 3, 2);
    // The three operand events now sit at bits 1 to 3, so mask 0xE is accepted and 0x1 refused.
    from17.opcFrom17 = true;
    // Break mask 0x10 collides with the kept trace, but passes when the same call replaces that
    // trace with 0x1. The channel rows behave differently: they are judged by the kept state. User
    // control 1 or a pre-execution event set in the same call does not count yet, so the first is
    // refused and the second passes. In a sequence the events must run on without a gap from event
    // 1: 0x6 passes, 0xA skips event 2, and bit 0 is ignored. For the trace, execution 0x8 and
    // operand 0x2 are scanned together and leave event 2 open.
    const Case cases[] = {
        {"no part selected", std8, 0x40, 1, {}, {}, {}, 0, 0x01000000},
        {"selector above 4 without the pair events", std8, kBrk, 5, {}, {}, {}, 0, 0x01000000},
        {"selector 6 without selecting it", fpu2, kBrk, 7, {}, {}, {}, 0, 0x01000000},
        {"plain break", std8, kBrk, 1, {0, 0x6, 0x1}, {}, {}, 0, 0},
        {"execution event beyond the MCU", small, kBrk, 1, {0, 0x10, 0}, {}, {}, 0, 0x01000000},
        {"operand event beyond the MCU", small, kBrk, 1, {0, 0, 0x4}, {}, {}, 0, 0x01000000},
        {"operand bit 0 when numbered from 17", from17, kBrk, 0, {0, 0, 0x1}, {}, {}, 0, 0x01000000},
        {"operand bits 1-3 when numbered from 17", from17, kBrk, 0, {0, 0, 0xE}, {}, {}, 0, 0},
        {"pre-execution and break share an event", std8, kBrk, 0, {0x2, 0x2, 0}, {}, {}, 0, 0x01030202},
        {"... allowed with the option switch off", noOption, kBrk, 1, {0x2, 0x12, 0x4}, {}, {}, 0, 0},
        {"same number execution and operand", std8, kBrk, 1, {0, 0x2, 0x2}, {}, {}, 0, 0x01030203},
        {"same number allowed when numbered from 17", from17, kBrk, 1, {0, 0x2, 0x2}, {}, {}, 0, 0},
        {"... but not in a sequence", from17, kBrk, 2, {0, 0x2, 0x2}, {}, {}, 0, 0x01030203},
        {"break shares the trace's execution event", std8, kBrk, 1, {0, 0x10, 0}, {}, {}, 0, 0x01030207},
        {"break shares channel 0's execution event", std8, kBrk, 1, {0, 0x20, 0}, {}, {}, 0, 0x01030207},
        {"break shares the trace's operand event", std8, kBrk, 1, {0, 0, 0x4}, {}, {}, 0, 0x01030208},
        {"new trace frees the event the break takes", std8, kBrk | kTrc, 1, {0, 0x10, 0}, {0x1, 0, 0, 0, 0}, {}, 0, 0},
        {"sequence 1 and 2", std8, kBrk, 2, {0, 0x6, 0}, {}, {}, 0, 0},
        {"sequence without event 1", std8, kBrk, 2, {0, 0x4, 0}, {}, {}, 0, 0x01030201},
        {"sequence with a gap", std8, kBrk, 2, {0, 0xA, 0}, {}, {}, 0, 0x01030201},
        {"bit 0 is not part of the sequence scan", std8, kBrk, 2, {0, 0x3, 0}, {}, {}, 0, 0},
        {"pair on an MCU without them", std8, kBrk, 5, {}, {}, {}, 0, 0x01000000},
        {"pair of two 64-bit events", fpu2, kBrk, 5, {0, 0, 0x3}, {}, {}, 0, 0},
        {"pair with an execution event", fpu2, kBrk, 5, {0, 0x1, 0x3}, {}, {}, 0, 0x0103020E},
        {"pair with a 1-byte event", fpu2, kBrk, 5, {0, 0, 0x5}, {}, {}, 0, 0x0103020E},
        {"pair of one event", fpu2, kBrk, 5, {0, 0, 0x1}, {}, {}, 0, 0x01000000},
        {"trace on the pre-execution event", std8, kBrk | kTrc, 3, {0x1, 0, 0}, {0x1, 0, 0, 0, 0}, {}, 0, 0x01030202},
        {"trace same number", std8, kTrc, 3, {}, {0x4, 0, 0x4, 0, 0}, {}, 0, 0x01030203},
        {"trace execution events shared", std8, kTrc, 3, {}, {0x1, 0x1, 0, 0, 0}, {}, 0, 0x01030207},
        {"trace operand event shared with the break", std8, kBrk | kTrc, 3, {0, 0, 0x2}, {0, 0, 0x2, 0, 0}, {}, 0,
         0x01030208},
        {"trace sequence with a gap", std8, kTrc, 4, {}, {0x8, 0, 0x2, 0, 0}, {}, 0, 0x01030201},
        {"trace pair with a second mask", fpu2, kTrc, 6, {}, {0, 0, 0x3, 0x4, 0}, {}, 0, 0x0103020E},
        {"trace pair", fpu2, kTrc, 6, {}, {0, 0, 0x3, 0, 0}, {}, 0, 0},
        {"performance setting without counters", none, kSel | kSetPerf0, 0, {}, {}, {}, 1, 0x0103020D},
        {"user control without counters", none, kSetUser, 0, {}, {}, {}, 1, 0x0103020D},
        {"user control out of range", std8, kSetUser, 0, {}, {}, {}, 2, 0x01000000},
        {"channel while the user control is 0", std8, kSetPerf0, 0, {}, {}, Channel(0, 1), 0, 0x01030206},
        {"channel together with user control 1", std8, kSetPerf0 | kSetUser, 0, {}, {}, Channel(0, 1), 1,
         0x01030206},
        {"channel once the user control is 1", std8, kSetPerf0, 0, {}, {}, Channel(0, 1), 0, 0, 1},
        {"channel 1 on a one-counter MCU", small, kSetPerf1, 0, {}, {}, Channel(1, 1), 0, 0x0103020D, 1},
        {"channel beyond the MCU's events", small, kSetPerf0, 0, {}, {}, Channel(0, 0x10), 0, 0x01000000, 1},
        {"channel on the kept pre-execution event", std8, kSetPerf0, 0, {}, {}, Channel(0, 0x1), 0, 0x01030202, 1,
         0x1},
        {"channel on a pre-execution event set in the same call", std8, kBrk | kSetPerf0, 0, {0x1, 0, 0}, {},
         Channel(0, 0x1), 0, 0, 1},
    };
    for (const Case& c : cases) {
        // Kept() is called for each row, so no row sees the state of another, and a failing row
        // does not stop the rest.
        EXPECT_EQ(ChkCombination(c.res, Kept(c), c.flags, c.selector, c.b, c.t, c.q, c.user), c.expected) << c.name;
    }
}

// A buffer of fewer entries ends the decode at its size: an entry past it
// is not read.
TEST(TraceDecode, TheEntryCountBoundsTheDecode)
{
    std::vector<uint32_t> buffer(trc::kBufferWords, 0);
    // Entry 255 is the last one inside a limit of 256 and entry 300 lies past it, so the count
    // drops from 3 to 2. The zeroed entries between them yield no cycles.
    for (uint32_t entry : {0u, 255u, 300u}) {
        buffer[entry * trc::kEntryWords] = 1 | 9 << 4 | 2 << 8;
        buffer[entry * trc::kEntryWords + 1] = 0x20000000;
    }
    EXPECT_EQ(trc::DecodeTrace(buffer.data(), 0).size(), 3u);
    EXPECT_EQ(trc::DecodeTrace(buffer.data(), 0, 256).size(), 2u);
}

// One entry: valid, mode bit 1 against a first entry with mode 0, code 8.
TEST(TraceDecode, ModeChangeAndPairMakeCyclesOfTheirOwn)
{
    std::vector<uint32_t> buffer(trc::kBufferWords, 0);
    // Bit 0 marks the entry as valid, bits 4 to 7 hold code 9, the channel starts at bit 8 and
    // 0x123 at bit 12, which makes 0x00123291.
    buffer[0] = 1 | 9 << 4 | 2 << 8 | 0x123u << 12;  // 1-byte read on channel 2
    buffer[1] = 0x20000000;
    buffer[2] = 0xABCD;
    // The second entry starts at word 4. Its value 4 is the mode bit, which differs from the first
    // entry, and its code 8 yields two cycles from one entry.
    buffer[4] = 1 | 4 | 8 << 4 | 0x77u << 12;
    buffer[5] = 0xB;
    buffer[6] = 0xC;
    const std::vector<QMXORV_RD_DATA> plain = trc::DecodeTrace(buffer.data(), 0);
    ASSERT_EQ(plain.size(), 3u);
    const std::vector<QMXORV_RD_DATA> modes = trc::DecodeTrace(buffer.data(), trc::kReportModeChange);
    // The mode change is reported only on request and adds one cycle, so 3 become 4. The assertion
    // also guards the indexing below.
    ASSERT_EQ(modes.size(), 4u);
    struct Expect {
        uint8_t type;
        uint32_t kind, w1, w2;
    };
    // The mode change comes between the two entries. The pair then takes word 6 (0xC) before word
    // 5 (0xB), and both cycles carry the same 0x77.
    const Expect e[] = {{9, 6, 0, 1}, {4, 1, 1, 0}, {8, 4, 0xC, 0x77}, {7, 3, 0xB, 0x77}};
    for (size_t i = 0; i < 4; ++i) {
        const QMXORV_RD_DATA r = modes[i];
        EXPECT_EQ(r.type, e[i].type) << i;
        EXPECT_EQ(r.word[0], e[i].kind) << i;
        EXPECT_EQ(r.word[1], e[i].w1) << i;
        EXPECT_EQ(r.word[2], e[i].w2) << i;
    }
    const QMXORV_RD_DATA read = modes[0];
    EXPECT_EQ(read.word[3], 2u);
    EXPECT_EQ(read.word[5], 0xCDu) << "data cut to the access size";
    EXPECT_EQ(read.word[6], 0x123u);
}

TEST(TraceDecode, ReorderFromTheInputPointer)
{
    std::vector<uint32_t> window(2048), dst(2048, 7);
    // Each word holds its own index, so a value in dst tells where it came from.
    for (uint32_t i = 0; i < 2048; ++i) {
        window[i] = i;
    }
    // The pointer is a byte address: 4 * 100 bytes past the start is word 100, the oldest one once
    // the buffer has wrapped. The 1948 words from there to the end come first, then words 0 to 99.
    trc::ReorderTrace(window.data(), 2048, 0x0100C000 + 4 * 100, true, dst.data());
    EXPECT_EQ(dst[0], 100u);
    EXPECT_EQ(dst[1947], 2047u);
    EXPECT_EQ(dst[1948], 0u);
    EXPECT_EQ(dst[2047], 99u);
    // The first call filled the whole of dst; the marker must be restored to show that the
    // unwrapped case copies only words 0 to 99.
    std::fill(dst.begin(), dst.end(), 7);
    trc::ReorderTrace(window.data(), 2048, 0x0100C000 + 4 * 100, false, dst.data());
    EXPECT_EQ(dst[99], 99u);
    EXPECT_EQ(dst[100], 7u) << "the unwritten part stays as the caller left it";
}

}  // namespace
