#pragma once

#include <cstdint>

#include "debug/EvState.h"

// The checks that keep an event combination within the on-chip debug unit's
// resources: pure functions of the MCU's resources and a state of the tables.
namespace ev {

inline constexpr uint32_t kErrSequence = 0x01030201, kErrPreBreakShared = 0x01030202;
inline constexpr uint32_t kErrSameNumber = 0x01030203, kErrUserCtrl = 0x01030206;
inline constexpr uint32_t kErrExecShared = 0x01030207, kErrOpcShared = 0x01030208;
inline constexpr uint32_t kErrNoResource = 0x0103020D, kErrPair = 0x0103020E;
inline constexpr uint32_t kErrTrgSelCoverage = 0x01030711;

struct Resources {
    uint32_t exec = 8;         // execution-address events
    uint32_t opc = 4;          // operand-access events
    uint32_t perf = 2;         // performance counters
    uint32_t fpuKind = 0;      // 2 offers the pairs of 64-bit data events
    bool opcFrom17 = false;    // operand-access events numbered from 17
    bool eventLayout = false;  // the firmware's event layout selector is 1
    uint32_t option = 1;       // the debug settings' event option switch
};

// The resources of the accepted MCU.
Resources CurrentResources();

// `state` holds the trial state: the new parts of the request together with
// the kept ones.
uint32_t ChkEvBreakData(const Resources& res, const EventTables& state, uint32_t selector, const QMXORV_COMB_BRK& b);
uint32_t ChkEvTraceData(const Resources& res, const EventTables& state, uint32_t selector, const QMXORV_COMB_TRC& t);
uint32_t ChkEvPerfData(const Resources& res, const EventTables& state, uint32_t channel,
                       const QMXORV_COMB_PERFTIME& q);

// An operand event's extended condition word that the unit cannot take (with
// the operand-event layout that has the word).
bool OpcExtRefused(uint32_t ext);
// With coverage (external trace 1) the trigger selection must keep all three
// of its event bits: 0 or the refusal.
uint32_t ChkTriggerSelection(uint32_t extTrace, uint8_t flags, uint32_t selector);

// The whole check of a combination request (flags, selector, the three
// records and the user control) against the kept state: 0 or the refusal.
uint32_t ChkCombination(const Resources& res, const EventTables& kept, uint8_t flags, uint32_t selector,
                        const QMXORV_COMB_BRK& b, const QMXORV_COMB_TRC& t, const QMXORV_COMB_PERFTIME& q,
                        uint32_t user);

}  // namespace ev
