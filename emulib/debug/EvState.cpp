/*
 * Keeps the one stored copy of the event settings, from which register writes and enable masks are
 * derived. Setters replace whole records and getters hand out pointers or references into the same
 * tables, so a later update shows through them. Beside the tables sit a borrowed pre-execution
 * break mask and the pending-change bits, each with its own reset. InitQmxIfOrvData_Ev must run
 * before the operand entries are used, since their initial values are not all zero.
 */
#include "debug/EvState.h"

#include <cstring>

#include "debug/PerfCnt.h"
#include "mcu/BreakTable.h"

namespace ev {

// Position i in the part is byte i + 4 of the record, which is why the size is found at index 18.
OpcPart OpcOf(const QMXORV_EV_DATA& record)
{
    OpcPart part;
    std::memcpy(part.data(), reinterpret_cast<const uint8_t*>(&record) + 4, kOpcPartSize);
    return part;
}

// 0x12345678 becomes 0x78 for size 1 and 0x5678 for size 2; other sizes keep the full word.
uint32_t CutToSize(uint32_t value, uint8_t size)
{
    return size == 1 ? value & 0xFF : size == 2 ? value & 0xFFFF : value;
}

}  // namespace ev

namespace {

ev::EventTables s_tables;
uint32_t s_dwPreEvCombi = 0;
// Kept apart from the mask because a saved mask of 0 is still a valid save.
bool s_preEscaped = false;
uint32_t s_EvCmdExeFlg = 0;

ev::OpcPart InitialOpc()
{
    QMXORV_EV_DATA r{};
    r.byOpcAccess = 2;
    r.byOpcSize = 1;
    r.dwOpcExt = 1;
    return ev::OpcOf(r);
}

uint32_t Or(const uint32_t (&words)[2]) { return words[0] | words[1]; }

}  // namespace

const ev::EventTables& EventState() { return s_tables; }
ev::EventTables& EventStateForUpdate() { return s_tables; }

// A number of 8 or more throws std::out_of_range.
uint32_t GetEvAddrInfo(uint32_t n) { return s_tables.addr.at(n); }
const QMXORV_EVCNT_DATA* GetEvCntInfo() { return &s_tables.count; }
uint32_t SearchEvCnt(QMXORV_EV n)
{
    const QMXORV_EVCNT_DATA c = s_tables.count;
    return c.dwEnable == 1 && c.eEvNo == n && c.dwCount != 1 ? 1 : 0;
}
uint32_t GetCombiInfo() { return s_tables.selector; }
const QMXORV_COMB_BRK* GetEvCombBrkInfo() { return &s_tables.brk; }
const QMXORV_COMB_TRC* GetEvCombTrcInfo() { return &s_tables.trc; }
const QMXORV_COMB_PERFTIME* GetEvCombPerfInfo() { return &s_tables.perf; }
const QMXORV_TRG_DATA* GetEvTrgInfo() { return &s_tables.trigger; }
void SetEvCombBrkInfo(const QMXORV_COMB_BRK& record) { s_tables.brk = record; }
void SetEvCombTrcInfo(const QMXORV_COMB_TRC& record) { s_tables.trc = record; }
void SetEvCombPerfInfo(const QMXORV_COMB_PERFTIME& record) { s_tables.perf = record; }
uint32_t GetPerfUsrCtrl() { return s_tables.user; }
void SetPerfUsrCtrl(uint32_t user) { s_tables.user = user; }
// Entry 1 is reached as 1 or 33; a number outside both ranges throws std::out_of_range.
const ev::OpcPart& GetEvOpc(uint32_t n) { return s_tables.opc.at(n >= 32 ? n - 32 : n); }

// The counted word carries execution events in bits 0-7 and operand events in bits 16-19:
// 0x00020001 enables execution event 0 and operand entry 1.
void EnableMasks(const QMXORV_COMB_BRK& brk, const QMXORV_COMB_TRC& trc, const QMXORV_COMB_PERFTIME& perf,
                 uint32_t countedEvents, uint32_t* exec, uint32_t* opc)
{
    *exec = brk.dwExecEv | trc.dwExecEv1 | trc.dwExecEv2 | Or(perf.dwExecEv1) | Or(perf.dwExecEv2) |
            (countedEvents & 0xFF);
    *opc = brk.dwOpcEv | trc.dwOpcEv1 | trc.dwOpcEv2 | trc.dwOpcEv3 | Or(perf.dwOpcEv1) | Or(perf.dwOpcEv2) |
           ((countedEvents >> 16) & 0xF);
}

void GetRegEvEnable(uint32_t* pre, uint32_t* exec, uint32_t* opc)
{
    *pre = s_tables.brk.dwPreExecEv;
    EnableMasks(s_tables.brk, s_tables.trc, s_tables.perf, GetPpcCntEvNum(), exec, opc);
}

uint32_t EscEvPreBrkPoint(uint8_t mode, uint32_t* value)
{
    switch (mode) {
    case 0:
        s_dwPreEvCombi = *value;
        s_preEscaped = true;
        return 1;
    // Giving back does not end the save, so it can be repeated until another mode forgets it. With
    // nothing saved, *value becomes 0.
    case 1:
        *value = s_dwPreEvCombi;
        return s_preEscaped ? 1 : 0;
    default:
        s_dwPreEvCombi = 0;
        s_preEscaped = false;
        return 0;
    }
}

uint32_t GetEvCmdExeFlg(int32_t bit) { return (s_EvCmdExeFlg >> bit) & 1; }
void SetEvCmdExeFlg(int32_t bit) { s_EvCmdExeFlg |= 1u << bit; }

void UpdateRunsetData()
{
    // The bit is not cleared here; InitQmxCmdMcuData_Runset clears them all.
    if (GetEvCmdExeFlg(3) == 1) {
        SetBmData();
    }
}

void InitQmxIfOrvData_Ev()
{
    s_tables = ev::EventTables{};
    // Must follow the assignment above, which zeroes the entries.
    s_tables.opc.fill(InitialOpc());
    s_tables.count.dwCount = 1;
    s_dwPreEvCombi = 0;
    s_preEscaped = false;
}

void InitQmxCmdMcuData_Runset() { s_EvCmdExeFlg = 0; }
