#pragma once

#include <array>
#include <cstdint>

#include "debug/OcdRecords.h"

// The event settings the host made: the library's tables, not the unit's
// registers, are the reference; they are written in full to the unit after
// resets and before runs.
namespace ev {

inline constexpr uint32_t kOpcPartSize = 25;
// Combination selectors.
inline constexpr uint32_t kCombNone = 0, kCombBreak = 1, kCombBreakSeq = 2, kCombTrace = 3, kCombTraceSeq = 4;
inline constexpr uint32_t kCombBreakPair = 5, kCombTracePair = 6;
// Flags of the combination setting.
inline constexpr uint8_t kSetSelector = 0x01, kSetBreak = 0x02, kSetTrace = 0x04, kSetPerf0 = 0x08;
inline constexpr uint8_t kSetPerf1 = 0x10, kSetUser = 0x20, kSetAll = 0x3F;
// Flags of the trigger setting.
inline constexpr uint8_t kTrgSel = 0x01, kTrgOut1 = 0x02, kTrgOut2 = 0x04;

// The operand part of an event record (bytes 4 to 28), as stored.
using OpcPart = std::array<uint8_t, kOpcPartSize>;

// The whole stored state, copied whole by the trial of a combination setting.
struct EventTables {
    std::array<uint32_t, 8> addr{};
    std::array<OpcPart, 4> opc{};
    QMXORV_EVCNT_DATA count{};
    QMXORV_TRG_DATA trigger{};
    uint32_t selector = 0;
    QMXORV_COMB_BRK brk{};
    QMXORV_COMB_TRC trc{};
    QMXORV_COMB_PERFTIME perf{};
    uint32_t user = 0;
};

// Operand part fields.
inline uint8_t OpcSize(const OpcPart& p) { return p[18]; }
OpcPart OpcOf(const QMXORV_EV_DATA& record);
// The data compare value cut to the data size.
uint32_t CutToSize(uint32_t value, uint8_t size);

}  // namespace ev

const ev::EventTables& EventState();
ev::EventTables& EventStateForUpdate();

uint32_t GetEvAddrInfo(uint32_t n);
const QMXORV_EVCNT_DATA* GetEvCntInfo();
// 1 when the pass counter is on, counts event n and its count is not 1.
uint32_t SearchEvCnt(QMXORV_EV n);
uint32_t GetCombiInfo();
const QMXORV_COMB_BRK* GetEvCombBrkInfo();
const QMXORV_COMB_TRC* GetEvCombTrcInfo();
const QMXORV_COMB_PERFTIME* GetEvCombPerfInfo();
const QMXORV_TRG_DATA* GetEvTrgInfo();
void SetEvCombBrkInfo(const QMXORV_COMB_BRK& record);
void SetEvCombTrcInfo(const QMXORV_COMB_TRC& record);
void SetEvCombPerfInfo(const QMXORV_COMB_PERFTIME& record);
uint32_t GetPerfUsrCtrl();
void SetPerfUsrCtrl(uint32_t user);
// Entry n for n or 32 + n.
const ev::OpcPart& GetEvOpc(uint32_t n);

// The three event-enable masks of the given state (pre-execution break,
// execution-address events, operand-access events). Counted events are the
// performance counters' event selection word.
void EnableMasks(const QMXORV_COMB_BRK& brk, const QMXORV_COMB_TRC& trc, const QMXORV_COMB_PERFTIME& perf,
                 uint32_t countedEvents, uint32_t* exec, uint32_t* opc);
void GetRegEvEnable(uint32_t* pre, uint32_t* exec, uint32_t* opc);

// The pre-execution break mask run control borrows: mode 0 saves, 1 gives
// back (1 when it was saved), any other forgets.
uint32_t EscEvPreBrkPoint(uint8_t mode, uint32_t* value);

// Pending-change bits of the run set (bit 3: a new break mode waits).
uint32_t GetEvCmdExeFlg(int32_t bit);
void SetEvCmdExeFlg(int32_t bit);
// At every run start: a pending break mode takes effect.
void UpdateRunsetData();

void InitQmxIfOrvData_Ev();
void InitQmxCmdMcuData_Runset();
