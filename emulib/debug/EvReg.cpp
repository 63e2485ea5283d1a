/*
 * Translates event settings into register values and moves them to and from the debug unit. Single
 * setters write straight through ocd::Write and stop at the first failure, while StoredRegisters
 * collects the whole stored state into one batch for the writes after a reset and before a run.
 * SetEventEnable brackets changes during a run: a call with 0 must come before the call with 1
 * that restores what it saved. The search functions read the unit's own registers rather than the
 * stored tables.
 */
#include "debug/EvReg.h"

#include <cstring>
#include <utility>

#include "base/QmxResult.h"
#include "debug/OcdReg.h"

namespace ev {

// Packs access into bits 0-1, the address condition into bits 2-3, the data condition into bit 4
// and the size from bit 8 up. Access 2 with size 1 and no conditions gives 0x102, the same as
// kOpcCtrlCleared. Only fpuKind 2 has a third size bit and the special code for size 5; otherwise
// the size is cut to two bits.
uint32_t OpcControl(const OpcPart& part, uint32_t fpuKind)
{
    const uint32_t access = part[17], size = part[18], addrCond = part[19], dataCond = part[20];
    uint32_t sizeField = 0;
    if (fpuKind == 2) {
        sizeField = size == 5 ? 0xC00 : (size << 8) & 0x700;
    } else {
        sizeField = (size << 8) & 0x300;
    }
    return (access & 3) | (addrCond & 3) << 2 | (dataCond & 1) << 4 | sizeField;
}

// The codes do not follow the selector order: selector 3 gives 5 and selector 5 gives 3. A
// selector of 7 or more gives 0, the same as no combination.
uint32_t CombCode(uint32_t selector)
{
    constexpr uint32_t kCodes[] = {0, 1, 2, 5, 6, 3, 7};
    return selector < 7 ? kCodes[selector] : 0;
}

// Bit 8 marks an execution event and bit 9 an operand event, whose numbers start at 16. Event 3
// gives 0x103, event 18 gives 0x202.
uint32_t PassControl(const QMXORV_EVCNT_DATA& count)
{
    if (count.dwEnable != 1) {
        return 0;
    }
    const int32_t e = count.eEvNo;
    return e < 16 ? (uint32_t(e) & 0x1F) | 0x100 : (uint32_t(e - 16) & 0x1F) | 0x200;
}

uint32_t TriggerWord(uint32_t kept, uint8_t flags, uint32_t given)
{
    // Each selected output clears its own bits and takes the given word as
    // it is: the word is not masked to the output's bits.
    uint32_t word = kept;
    for (const auto& [flag, bits] : {std::pair<uint8_t, uint32_t>{kTrgOut1, 3u}, {kTrgOut2, 0xCu}}) {
        if ((flags & flag) != 0) {
            // With 0x5 kept and 0x2 given for the first output, 0x5 & ~0x3 leaves 0x4 and the
            // result is 0x6.
            word = (word & ~bits) | given;
        }
    }
    return word;
}

}  // namespace ev

namespace {

// Holds a single save, in the order of kEnables. A second SetEventEnable(0) before the restore
// would read the cleared registers and overwrite the saved masks with zeros.
uint32_t s_dwEvSetData_ORV[3] = {};
constexpr uint32_t kEnables[3] = {ocd::kPreBreak, ocd::kExecEnable, ocd::kOpcEnable};

// The fields sit at odd offsets in the byte array, so they are copied out rather than read through
// a pointer. The value takes the host's byte order.
uint32_t Le(const ev::OpcPart& p, uint32_t at)
{
    uint32_t v;
    std::memcpy(&v, p.data() + at, 4);
    return v;
}

// The writes of one operand entry, in register order.
template <class Sink>
uint32_t OpcWrites(uint32_t e, const ev::OpcPart& p, Sink&& sink)
{
    const uint32_t off = 4 * e;
    // The sink decides what happens to each pair: SetOpeAccEv writes it at once, StoredRegisters
    // puts it in a batch. The second data word is cut to the operand size so that no stale upper
    // bytes reach the register.
    for (auto [reg, value] : {std::pair{ocd::kOpcAddr1, Le(p, 1)}, std::pair{ocd::kOpcAddr2, Le(p, 5)},
                              std::pair{ocd::kOpcData1, Le(p, 9)},
                              std::pair{ocd::kOpcData2, ev::CutToSize(Le(p, 13), ev::OpcSize(p))},
                              std::pair{ocd::kOpcCtrl, ev::OpcControl(p, ocd::FpuKind())}}) {
        if (uint32_t r = sink(reg + off, value)) {
            return r;
        }
    }
    // The extended condition register is touched only on units that have it.
    return ocd::OpcExtended() ? sink(ocd::kOpcExt + off, Le(p, 21)) : qmx::kOk;
}

// Stops at the first failure; the writes before it stay in effect.
uint32_t WriteAll(std::initializer_list<std::pair<uint32_t, uint32_t>> writes)
{
    for (auto [reg, value] : writes) {
        if (uint32_t r = ocd::Write(reg, value)) {
            return r;
        }
    }
    return qmx::kOk;
}

uint32_t OpcEntryEnd() { return ocd::FirstOpcEntry() + ocd::OpcEventCount(); }

// The stored state as (register, value) pairs; `all` adds the pre-execution
// break and break combination registers of the write after a reset.
ocd::Batch StoredRegisters(bool all)
{
    const ev::EventTables& s = EventState();
    ocd::Batch batch;
    uint32_t pre = 0, exec = 0, opc = 0;
    // The enables are derived from the stored records and the counted events, not read from the
    // unit.
    GetRegEvEnable(&pre, &exec, &opc);
    if (all) {
        batch.Add(ocd::kPreBreak, pre);
    }
    batch.Add(ocd::kExecEnable, exec);
    for (uint32_t n = 0; n < ocd::ExecEventCount(); ++n) {
        batch.Add(ocd::kExecAddr + 4 * n, s.addr[n]);
    }
    batch.Add(ocd::kOpcEnable, opc);
    // The entry number indexes both the stored table and the registers, so it starts at
    // FirstOpcEntry rather than 0.
    for (uint32_t e = ocd::FirstOpcEntry(); e < OpcEntryEnd(); ++e) {
        OpcWrites(e, s.opc[e], [&](uint32_t reg, uint32_t value) {
            batch.Add(reg, value);
            return qmx::kOk;
        });
    }
    // The pass counter is written only where operand events are not numbered from 17.
    if (!ocd::OpcFrom17()) {
        const QMXORV_EVCNT_DATA c = s.count;
        batch.Add(ocd::kPassCount, c.dwCount & 0xFF);
        const uint32_t e = uint32_t(c.eEvNo);
        // Masking with 0xF takes 16 off an operand event's number: event 18 gives 2 | 0x200, as
        // PassControl does.
        batch.Add(ocd::kPassCtrl, c.dwEnable != 1 ? 0 : (e & 0xF) | (e < 16 ? 0x100 : 0x200));
    }
    batch.Add(ocd::kCombCode, ev::CombCode(s.selector));
    if (all) {
        batch.Add(ocd::kBrkExec, s.brk.dwExecEv);
        batch.Add(ocd::kBrkOpc, s.brk.dwOpcEv);
    }
    batch.Add(ocd::kTrcExec1, s.trc.dwExecEv1);
    batch.Add(ocd::kTrcOpc1, s.trc.dwOpcEv1);
    batch.Add(ocd::kTrcExec2, s.trc.dwExecEv2);
    batch.Add(ocd::kTrcOpc2, s.trc.dwOpcEv2);
    batch.Add(ocd::kTrcOpc3, s.trc.dwOpcEv3);
    batch.Add(ocd::kTrgSel, s.trigger.dwTrgEvSel);
    for (uint32_t c = 0; c < ocd::PerfCounterCount(); ++c) {
        batch.Add(ocd::kPerfExec1 + 4 * c, s.perf.dwExecEv1[c]);
        batch.Add(ocd::kPerfOpc1 + 4 * c, s.perf.dwOpcEv1[c]);
        batch.Add(ocd::kPerfExec2 + 4 * c, s.perf.dwExecEv2[c]);
        batch.Add(ocd::kPerfOpc2 + 4 * c, s.perf.dwOpcEv2[c]);
    }
    if (ocd::PerfCounterCount() > 0) {
        batch.Add(ocd::kTrgOut, s.trigger.dwTrgOutCtrl);
    }
    return batch;
}

}  // namespace

uint32_t SetExecPcEv(uint32_t n, uint32_t address) { return ocd::Write(ocd::kExecAddr + 4 * n, address); }

uint32_t SetOpeAccEv(uint32_t entry, const QMXORV_EV_DATA& record)
{
    return OpcWrites(entry, ev::OpcOf(record), [](uint32_t reg, uint32_t value) { return ocd::Write(reg, value); });
}

uint32_t SetEvCnt(const QMXORV_EVCNT_DATA& count)
{
    // The count register gets the low 8 bits only, so 0x1FF would be written as 0xFF.
    return WriteAll({{ocd::kPassCount, count.dwCount & 0xFF}, {ocd::kPassCtrl, ev::PassControl(count)}});
}

uint32_t SetTrgEv(uint8_t flags, const QMXORV_TRG_DATA& trigger)
{
    if ((flags & ev::kTrgSel) != 0) {
        if (uint32_t r = ocd::Write(ocd::kTrgSel, trigger.dwTrgEvSel)) {
            return r;
        }
    }
    // One write per selected output, the first leaving the second's bits as kept.
    uint32_t word = GetEvTrgInfo()->dwTrgOutCtrl;
    // When both outputs are selected, the second pass builds on the word of the first, so its
    // write keeps the first output's new bits.
    for (uint8_t flag : {ev::kTrgOut1, ev::kTrgOut2}) {
        if ((flags & flag) != 0) {
            word = ev::TriggerWord(word, flag, trigger.dwTrgOutCtrl);
            if (uint32_t r = ocd::Write(ocd::kTrgOut, word)) {
                return r;
            }
        }
    }
    return qmx::kOk;
}

uint32_t SetEvBreakData(const QMXORV_COMB_BRK& brk)
{
    return WriteAll({{ocd::kBrkExec, brk.dwExecEv}, {ocd::kBrkOpc, brk.dwOpcEv}});
}

uint32_t SetEvTraceData(const QMXORV_COMB_TRC& t)
{
    return WriteAll({{ocd::kTrcExec1, t.dwExecEv1},
                     {ocd::kTrcOpc1, t.dwOpcEv1},
                     {ocd::kTrcExec2, t.dwExecEv2},
                     {ocd::kTrcOpc2, t.dwOpcEv2},
                     {ocd::kTrcOpc3, t.dwOpcEv3}});
}

uint32_t SetEvPerfData(uint32_t c, const QMXORV_COMB_PERFTIME& q)
{
    return WriteAll({{ocd::kPerfExec1 + 4 * c, q.dwExecEv1[c]},
                     {ocd::kPerfOpc1 + 4 * c, q.dwOpcEv1[c]},
                     {ocd::kPerfExec2 + 4 * c, q.dwExecEv2[c]},
                     {ocd::kPerfOpc2 + 4 * c, q.dwOpcEv2[c]}});
}

uint32_t InitCombEvent(uint32_t selector)
{
    // Bit 8 is raised with the code and then dropped, leaving the plain code in the register.
    // Selector 3 writes 0x105, then 0x005.
    const uint32_t code = ev::CombCode(selector);
    return WriteAll({{ocd::kCombCode, code | 0x100}, {ocd::kCombCode, code}});
}

uint32_t InitEveBrk()
{
    // Repeats the pulse of InitCombEvent with the code already in the unit, so a single setting
    // can be changed without knowing the selector.
    uint32_t code = 0;
    if (uint32_t r = ocd::Read(ocd::kCombCode, &code)) {
        return r;
    }
    return WriteAll({{ocd::kCombCode, code | 0x100}, {ocd::kCombCode, code & ~0x100u}});
}

uint32_t SetEventEnable(int32_t on)
{
    // Only 1 restores; any other value saves and clears.
    if (on == 1) {
        return WriteAll({{kEnables[0], s_dwEvSetData_ORV[0]},
                         {kEnables[1], s_dwEvSetData_ORV[1]},
                         {kEnables[2], s_dwEvSetData_ORV[2]}});
    }
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t value = 0;
        if (uint32_t r = ocd::Read(kEnables[i], &value)) {
            return r;
        }
        // The value is saved before its register is cleared, since the clearing write destroys it.
        s_dwEvSetData_ORV[i] = value;
        if (uint32_t r = ocd::Write(kEnables[i], 0)) {
            return r;
        }
    }
    // The matches go last, when no enable is left on that could let an event set them again.
    return WriteAll({{ocd::kExecMatch, 0}, {ocd::kOpcMatch, 0}});
}

uint32_t SetRegEvEnable(uint32_t pre, uint32_t exec, uint32_t opc)
{
    return WriteAll({{ocd::kPreBreak, pre}, {ocd::kExecEnable, exec}, {ocd::kOpcEnable, opc}});
}

uint32_t SetEvPpcCntEvEnable(uint32_t execBits, uint32_t opcBits)
{
    uint32_t exec = 0, opc = 0;
    // Passing 0 leaves out the stored counted events; the caller's bits take their place.
    EnableMasks(*GetEvCombBrkInfo(), *GetEvCombTrcInfo(), *GetEvCombPerfInfo(), 0, &exec, &opc);
    return WriteAll({{ocd::kExecEnable, exec | execBits}, {ocd::kOpcEnable, opc | opcBits}});
}

uint32_t SetBreakEvEnable(int32_t on)
{
    const QMXORV_COMB_BRK b = *GetEvCombBrkInfo();
    // A register whose stored mask is 0 is left alone, both when switching on and off.
    if (b.dwExecEv != 0) {
        if (uint32_t r = ocd::Write(ocd::kBrkExec, on == 1 ? b.dwExecEv : 0)) {
            return r;
        }
    }
    return b.dwOpcEv != 0 ? ocd::Write(ocd::kBrkOpc, on == 1 ? b.dwOpcEv : 0) : qmx::kOk;
}

uint32_t SetPreBreakEvEnable(int32_t on)
{
    const uint32_t pre = GetEvCombBrkInfo()->dwPreExecEv;
    return pre != 0 ? ocd::Write(ocd::kPreBreak, on == 1 ? pre : 0) : qmx::kOk;
}

uint32_t SetEvPreBreakOn(const QMXORV_COMB_BRK& brk) { return ocd::Write(ocd::kPreBreak, brk.dwPreExecEv); }

uint32_t SetOcdBrkRegData(uint8_t flags)
{
    const QMXORV_COMB_BRK b = *GetEvCombBrkInfo();
    ocd::Batch batch;
    if ((flags & 1) != 0) {
        batch.Add(ocd::kPreBreak, b.dwPreExecEv);
    }
    if ((flags & 2) != 0) {
        batch.Add(ocd::kBrkExec, b.dwExecEv);
        batch.Add(ocd::kBrkOpc, b.dwOpcEv);
    }
    // With neither flag set nothing is sent, and the call succeeds.
    return batch.Size() == 0 ? qmx::kOk : batch.Send();
}

uint32_t EnableEvPreBrkPoint(uint32_t saved) { return ocd::Write(ocd::kPreBreak, saved); }

uint32_t DisableEvPreBrkPoint(int32_t* wasOn, uint32_t* saved)
{
    *wasOn = 1;
    uint32_t value = 0;
    if (uint32_t r = ocd::Read(ocd::kPreBreak, &value)) {
        return r;
    }
    // An empty mask needs no clearing write, and *saved stays untouched. The caller should hand
    // *saved to EnableEvPreBrkPoint only when *wasOn is 1.
    if (value == 0) {
        *wasOn = 0;
        return qmx::kOk;
    }
    if (uint32_t r = ocd::Write(ocd::kPreBreak, 0)) {
        return r;
    }
    *saved = value;
    return qmx::kOk;
}

uint32_t SearchEvPreBrkPoint(uint32_t address, int32_t* found)
{
    *found = 0;
    uint32_t mask = 0;
    if (uint32_t r = ocd::Read(ocd::kPreBreak, &mask)) {
        return r;
    }
    for (uint32_t n = 0; n < ocd::ExecEventCount(); ++n) {
        // An address counts only if its event is armed for a pre-execution break; a matching
        // address in an unarmed event is passed over.
        if (((mask >> n) & 1) == 0) {
            continue;
        }
        uint32_t value = 0;
        if (uint32_t r = ocd::Read(ocd::kExecAddr + 4 * n, &value)) {
            return r;
        }
        if (value == address) {
            *found = 1;
            return qmx::kOk;
        }
    }
    return qmx::kOk;
}

uint32_t SearchExecPcEvNum(int32_t* found, uint32_t* n)
{
    *found = 0;
    constexpr uint32_t kInUse[] = {ocd::kBrkExec,       ocd::kTrcExec1,     ocd::kTrcExec2,    ocd::kPerfExec1,
                                   ocd::kPerfExec2,     ocd::kPerfExec1 + 4, ocd::kPerfExec2 + 4};
    uint32_t used = 0;
    // The list is ordered so that its first 3, 5 or 7 registers suit a unit with 0, 1 or 2
    // performance counters. Changing the order would read registers of counters that are absent.
    for (uint32_t i = 0; i < 3 + 2 * ocd::PerfCounterCount(); ++i) {
        uint32_t value = 0;
        if (uint32_t r = ocd::Read(kInUse[i], &value)) {
            return r;
        }
        used |= value;
    }
    if (!ocd::OpcFrom17()) {
        uint32_t counted = 0;
        if (uint32_t r = ocd::Read(ocd::kPpcEvents, &counted)) {
            return r;
        }
        // The low byte of this word holds the execution events the counters count.
        used |= counted & 0xFF;
    }
    // Picks the lowest free number: used 0x0B gives event 2. With none free, *found stays 0, *n is
    // not written and the result is still success.
    for (uint32_t e = 0; e < ocd::ExecEventCount(); ++e) {
        if (((used >> e) & 1) == 0) {
            *n = e;
            *found = 1;
            break;
        }
    }
    return qmx::kOk;
}

uint32_t GetEvExecPcCompInfo(uint32_t* value) { return ocd::Read(ocd::kExecMatch, value); }
uint32_t GetEvOpcCompInfo(uint32_t* value) { return ocd::Read(ocd::kOpcMatch, value); }

uint32_t ClrBrkReg()
{
    // Each enable is cleared before its match register, so an event cannot set the match again.
    // The idle pass count is 1, as in the initial tables.
    return WriteAll({{ocd::kPreBreak, 0},
                     {ocd::kExecEnable, 0},
                     {ocd::kExecMatch, 0},
                     {ocd::kOpcEnable, 0},
                     {ocd::kOpcMatch, 0},
                     {ocd::kPassCount, 1},
                     {ocd::kPassCtrl, 0},
                     {ocd::kCombCode, 0},
                     {ocd::kBrkExec, 0},
                     {ocd::kBrkOpc, 0}});
}

uint32_t ClrEvReg()
{
    for (uint32_t n = 0; n < ocd::ExecEventCount(); ++n) {
        if (uint32_t r = ocd::Write(ocd::kExecAddr + 4 * n, 0)) {
            return r;
        }
    }
    const bool ext = ocd::OpcExtended();
    // A register of 0 stands for the absent extended word and makes the inner loop skip it. The
    // control and extended values equal those of a fresh entry in the stored tables, so unit and
    // tables agree after a clear.
    for (auto [reg, value] : {std::pair{ocd::kOpcAddr1, 0u}, std::pair{ocd::kOpcAddr2, 0u},
                              std::pair{ocd::kOpcData1, 0u}, std::pair{ocd::kOpcData2, 0u},
                              std::pair{ocd::kOpcCtrl, ev::kOpcCtrlCleared}, std::pair{ext ? ocd::kOpcExt : 0u, 1u}}) {
        for (uint32_t e = ocd::FirstOpcEntry(); reg != 0 && e < OpcEntryEnd(); ++e) {
            if (uint32_t r = ocd::Write(reg + 4 * e, value)) {
                return r;
            }
        }
    }
    return qmx::kOk;
}

uint32_t SetEvRegDataAll() { return StoredRegisters(true).Send(); }
// Leaves the pre-execution break and break combination registers as they are; SetOcdBrkRegData can
// write those three.
uint32_t SetEvRegDataBeforeGo() { return StoredRegisters(false).Send(); }

void InitMcuOrvData_Ev()
{
    // Drops the saved enables, so a restore without a new save would write zeros.
    s_dwEvSetData_ORV[0] = s_dwEvSetData_ORV[1] = s_dwEvSetData_ORV[2] = 0;
}
