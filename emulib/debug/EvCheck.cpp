/*
 * Decides whether requested break, trace and performance events fit the MCU's event resources and
 * can coexist, without changing any table. Event masks carry one bit per event, and
 * CurrentResources gathers the counts and options that the rules depend on. ChkCombination merges
 * a request into a trial copy of the kept tables and hands it to the break and trace checks, so
 * that parts set together are tested against each other. The first broken rule ends the check, so
 * the order of the tests decides which error the caller sees.
 */
#include "debug/EvCheck.h"

#include <initializer_list>

#include "base/QmxResult.h"
#include "base/Variant.h"
#include "debug/OcdReg.h"
#include "mcu/McuRecords.h"

namespace ev {

namespace {

// Widened to 64 bits so that a count of 32 is still a valid shift. With 8 events, mask 0x100
// leaves 1 and is beyond.
bool ExecBeyond(const Resources& res, uint32_t mask) { return (uint64_t(mask) >> res.exec) != 0; }
bool OpcBeyond(const Resources& res, uint32_t mask)
{
    // Bit 0 stands for no event here and the count starts at bit 1: with two events, mask 6 passes
    // while 1 and 8 are refused.
    if (res.opcFrom17) {
        return (mask & 1) != 0 || (uint64_t(mask) >> (res.opc + 1)) != 0;
    }
    return (uint64_t(mask) >> res.opc) != 0;
}

// The first version's event layout 1 bounds the trace and performance masks
// by the unit's fixed counts instead of the MCU's: four execution events and
// the operand events 17 and 18 (bit 0 is event 16).
bool FixedBounds(const Resources& res) { return qmx::kFirstVersion && res.eventLayout; }
bool CountedExecBeyond(const Resources& res, uint32_t mask)
{
    return FixedBounds(res) ? mask > 0xF : ExecBeyond(res, mask);
}
bool CountedOpcBeyond(const Resources& res, uint32_t mask)
{
    return FixedBounds(res) ? mask > 7 || (mask & 1) != 0 : OpcBeyond(res, mask);
}

// The events of a sequence occupy one run of bits ending at bit 1.
bool Contiguous(const Resources& res, uint32_t mask)
{
    bool seen = false;
    // Scans downwards; after the first set bit, a clear one is a gap. With 8 events 0x0E passes,
    // 0x0A fails at bit 2 and 0x0C at bit 1. Bit 0 is not looked at, and an empty mask passes.
    for (int32_t bit = int32_t(res.exec) - 1; bit >= 1; --bit) {
        const bool set = ((mask >> bit) & 1) != 0;
        if (seen && !set) {
            return false;
        }
        seen = seen || set;
    }
    return true;
}

// A pair of 64-bit data events: exactly two operand entries of data size 4 or 5.
uint32_t ChkPair(const EventTables& state, uint32_t opcMask)
{
    uint32_t n = 0;
    for (uint32_t bit = 0; bit < 4; ++bit) {
        if (((opcMask >> bit) & 1) == 0) {
            continue;
        }
        const uint8_t size = OpcSize(state.opc[bit]);
        // A wrong size ends the check with kErrPair before the count matters; one or three entries
        // of the right size give kErrArgument instead.
        if (size != 4 && size != 5) {
            return kErrPair;
        }
        ++n;
    }
    return n == 2 ? qmx::kOk : qmx::kErrArgument;
}

// First set of the masks that shares a bit with `mask`.
bool SharesAny(uint32_t mask, std::initializer_list<uint32_t> others)
{
    for (uint32_t o : others) {
        if ((mask & o) != 0) {
            return true;
        }
    }
    return false;
}

// The performance channels' masks of one kind that take part (channels the MCU has).
uint32_t Channels(const Resources& res, const uint32_t (&words)[2])
{
    uint32_t all = 0;
    // On an MCU with one counter the second channel's words are left out, so values kept there
    // cannot cause a conflict.
    for (uint32_t c = 0; c < res.perf && c < 2; ++c) {
        all |= words[c];
    }
    return all;
}

}  // namespace

Resources CurrentResources()
{
    Resources res;
    res.exec = ocd::ExecEventCount();
    res.opc = ocd::OpcEventCount();
    res.perf = ocd::PerfCounterCount();
    res.fpuKind = ocd::FpuKind();
    res.opcFrom17 = ocd::OpcFrom17();
    res.eventLayout = ocd::FwField(9) == 1;
    // A value of 1 turns on the rules against sharing an event between uses; range, sequence and
    // pair rules apply regardless.
    res.option = mcu::Le32(GetDbgDataORV().data(), mcu::dbg::kEventOption);
    return res;
}

uint32_t ChkEvBreakData(const Resources& res, const EventTables& state, uint32_t selector, const QMXORV_COMB_BRK& b)
{
    if (ExecBeyond(res, b.dwPreExecEv) || ExecBeyond(res, b.dwExecEv) || OpcBeyond(res, b.dwOpcEv)) {
        return qmx::kErrArgument;
    }
    // Holds for every selector, unlike the sharing rules below, which leave out the pair
    // selectors.
    if (res.option == 1 && (b.dwPreExecEv & b.dwExecEv) != 0) {
        return kErrPreBreakShared;
    }
    if ((selector == kCombBreak || selector == kCombBreakSeq) && res.option == 1) {
        // Compares execution and operand events of the same bit number, for the low four bits.
        // When operand events start at 17, only a sequence is held to this: execution 0x2 with
        // operand 0x2 then passes as a plain combination.
        if ((!res.opcFrom17 || selector == kCombBreakSeq) && (b.dwExecEv & b.dwOpcEv & 0xF) != 0) {
            return kErrSameNumber;
        }
        const QMXORV_COMB_PERFTIME& q = state.perf;
        // Called from ChkCombination, the trace and performance masks here already include the new
        // ones of the same request.
        if (SharesAny(b.dwExecEv, {state.trc.dwExecEv1, state.trc.dwExecEv2, Channels(res, q.dwExecEv1),
                                   Channels(res, q.dwExecEv2)})) {
            return kErrExecShared;
        }
        if (SharesAny(b.dwOpcEv, {state.trc.dwOpcEv1, state.trc.dwOpcEv2, state.trc.dwOpcEv3,
                                  Channels(res, q.dwOpcEv1), Channels(res, q.dwOpcEv2)})) {
            return kErrOpcShared;
        }
    }
    // Both kinds are joined first, so a sequence may mix them: execution 0x2 and operand 0x4 give
    // 0x6, an unbroken run.
    if (selector == kCombBreakSeq && !Contiguous(res, b.dwExecEv | b.dwOpcEv)) {
        return kErrSequence;
    }
    if (selector == kCombBreakPair) {
        if (res.fpuKind != 2) {
            return qmx::kErrArgument;
        }
        // A pair consists of operand events alone.
        if (b.dwExecEv != 0) {
            return kErrPair;
        }
        return ChkPair(state, b.dwOpcEv);
    }
    return qmx::kOk;
}

uint32_t ChkEvTraceData(const Resources& res, const EventTables& state, uint32_t selector, const QMXORV_COMB_TRC& t)
{
    // These bounds can be the fixed ones of event layout 1, whereas the break check uses the MCU's
    // counts.
    if (CountedExecBeyond(res, t.dwExecEv1) || CountedExecBeyond(res, t.dwExecEv2) ||
        CountedOpcBeyond(res, t.dwOpcEv1) || CountedOpcBeyond(res, t.dwOpcEv2) || CountedOpcBeyond(res, t.dwOpcEv3)) {
        return qmx::kErrArgument;
    }
    const QMXORV_COMB_BRK& b = state.brk;
    if (res.option == 1 && ((t.dwExecEv1 & b.dwPreExecEv) != 0 || (t.dwExecEv2 & b.dwPreExecEv) != 0)) {
        return kErrPreBreakShared;
    }
    if ((selector == kCombTrace || selector == kCombTraceSeq) && res.option == 1) {
        // Three cases result. With operand events from 17, the rule binds sequences only. Without
        // that and without event layout 1, it binds plain traces and sequences alike. With event
        // layout 1 but not from 17, it binds sequences in the first version and nothing otherwise.
        const bool sameNumberRule =
            ((res.opcFrom17 || FixedBounds(res)) && selector == kCombTraceSeq) || (!res.opcFrom17 && !res.eventLayout);
        if (sameNumberRule && (t.dwExecEv1 & t.dwOpcEv1 & 0xF) != 0) {
            return kErrSameNumber;
        }
        const QMXORV_COMB_PERFTIME& q = state.perf;
        // The first execution mask must also differ from this trace's own second one; the second
        // is not compared with the other users here.
        if (SharesAny(t.dwExecEv1, {b.dwExecEv, t.dwExecEv2, Channels(res, q.dwExecEv1), Channels(res, q.dwExecEv2)})) {
            return kErrExecShared;
        }
        if (SharesAny(t.dwOpcEv1, {b.dwOpcEv, t.dwOpcEv2, t.dwOpcEv3, Channels(res, q.dwOpcEv1),
                                   Channels(res, q.dwOpcEv2)})) {
            return kErrOpcShared;
        }
    }
    if (selector == kCombTraceSeq && !Contiguous(res, t.dwExecEv1 | t.dwOpcEv1)) {
        return kErrSequence;
    }
    if (selector == kCombTracePair) {
        if (res.fpuKind != 2) {
            return qmx::kErrArgument;
        }
        // Only the first operand mask may carry events in a pair trace, and ChkPair then looks at
        // that one.
        if ((t.dwExecEv1 | t.dwExecEv2 | t.dwOpcEv2 | t.dwOpcEv3) != 0) {
            return kErrPair;
        }
        return ChkPair(state, t.dwOpcEv1);
    }
    return qmx::kOk;
}

// The channel indexes two-entry arrays, so it must be 0 or 1.
uint32_t ChkEvPerfData(const Resources& res, const EventTables& state, uint32_t channel,
                       const QMXORV_COMB_PERFTIME& q)
{
    if (state.user == 0) {
        return kErrUserCtrl;
    }
    if (CountedExecBeyond(res, q.dwExecEv1[channel]) || CountedExecBeyond(res, q.dwExecEv2[channel]) ||
        CountedOpcBeyond(res, q.dwOpcEv1[channel]) || CountedOpcBeyond(res, q.dwOpcEv2[channel])) {
        return qmx::kErrArgument;
    }
    // Of the break masks only the pre-execution one is compared here; overlap with the others is
    // looked for by the break and trace checks.
    const uint32_t pre = state.brk.dwPreExecEv;
    if (res.option == 1 && ((q.dwExecEv1[channel] & pre) != 0 || (q.dwExecEv2[channel] & pre) != 0)) {
        return kErrPreBreakShared;
    }
    return qmx::kOk;
}

// The first version refuses only both low bits together, so 2 passes there; otherwise bit 1 alone
// is enough, refusing 2 and 3.
bool OpcExtRefused(uint32_t ext) { return qmx::kFirstVersion ? (ext & 3) == 3 : (ext & 2) != 0; }

uint32_t ChkTriggerSelection(uint32_t extTrace, uint8_t flags, uint32_t selector)
{
    // All three low selector bits must be set: 7 and 15 pass, 6 is refused.
    if (qmx::kFirstVersion && extTrace == 1 && (flags & kTrgSel) != 0 && (selector & 7) != 7) {
        return kErrTrgSelCoverage;
    }
    return qmx::kOk;
}

uint32_t ChkCombination(const Resources& res, const EventTables& kept, uint8_t flags, uint32_t selector,
                        const QMXORV_COMB_BRK& b, const QMXORV_COMB_TRC& t, const QMXORV_COMB_PERFTIME& q,
                        uint32_t user)
{
    // The pair selectors are within range only with FPU kind 2. A request whose flags set nothing
    // is refused too.
    if (selector > (res.fpuKind == 2 ? kCombTracePair : kCombTraceSeq) || (flags & kSetAll) == 0) {
        return qmx::kErrArgument;
    }
    // The break and trace checks see the request's new parts together with
    // the kept ones; the performance checks see the new performance record
    // with the kept break combination and the kept user control, so a user
    // control of 1 must be set by an earlier call.
    EventTables trial = kept;
    // Without kSetSelector the kept selector decides which rules the new masks must meet, though
    // the passed one has still been range-checked.
    trial.selector = (flags & kSetSelector) != 0 ? selector : kept.selector;
    if ((flags & kSetBreak) != 0) {
        trial.brk = b;
    }
    if ((flags & kSetTrace) != 0) {
        trial.trc = t;
    }
    // Only flagged channels are replaced, so that the break and trace checks see the new
    // performance masks beside the kept ones.
    for (uint32_t c = 0; c < 2; ++c) {
        if ((flags & (c == 0 ? kSetPerf0 : kSetPerf1)) != 0) {
            trial.perf.dwExecEv1[c] = q.dwExecEv1[c];
            trial.perf.dwExecEv2[c] = q.dwExecEv2[c];
            trial.perf.dwOpcEv1[c] = q.dwOpcEv1[c];
            trial.perf.dwOpcEv2[c] = q.dwOpcEv2[c];
        }
    }
    if ((flags & kSetBreak) != 0) {
        if (uint32_t r = ChkEvBreakData(res, trial, trial.selector, b)) {
            return r;
        }
    }
    if ((flags & kSetTrace) != 0) {
        if (uint32_t r = ChkEvTraceData(res, trial, trial.selector, t)) {
            return r;
        }
    }
    // Without counters even a request that sets only the user control is refused.
    if (res.perf == 0 && (flags & (kSetPerf0 | kSetPerf1 | kSetUser)) != 0) {
        return kErrNoResource;
    }
    if ((flags & kSetUser) != 0 && user > 1) {
        return qmx::kErrArgument;
    }
    if ((flags & kSetPerf0) != 0) {
        if (uint32_t r = ChkEvPerfData(res, kept, 0, q)) {
            return r;
        }
    }
    if ((flags & kSetPerf1) != 0) {
        // A count of 0 was refused above, so 1 is the remaining count without a second channel.
        if (res.perf == 1) {
            return kErrNoResource;
        }
        if (uint32_t r = ChkEvPerfData(res, kept, 1, q)) {
            return r;
        }
    }
    return qmx::kOk;
}

}  // namespace ev
