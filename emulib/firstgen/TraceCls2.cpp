/*
 * Turns a copied class 2 trace buffer into cycle numbers and records. getTraceCycleTrbfCls2 reads
 * the buffer pointer and derives the last cycle from it; getORVCls2RD then decodes a range of
 * cycles from a copy the caller already holds. Both take the trace settings from GetRmDataInfo(),
 * so these must still match the recording.
 */
#include "base/FirstGenServices.h"
#include "base/QmxResult.h"
#include "debug/EvState.h"
#include "debug/TrcRead.h"
#include "debug/TrcSet.h"
#include "firstgen/TraceControl.h"
#include "firstgen/trace/TrcCls2.h"
#include "mcu/McuRecords.h"

namespace firstgen {

namespace {

// The buffer pointer, read while the buffer is held so it stands still.
uint32_t GetTrcOcdMemInptPntCls2(uint32_t* pointer)
{
    using namespace trace;
    uint32_t c = 0;
    if (uint32_t r = ocd::Read(kCtrl, &c)) {
        return r;
    }
    // Off state and hold change in one write; the untouched value in c is written back at the end.
    if (uint32_t r = ocd::Write(kCtrl, (c & ~kOffState) | kHold)) {
        return r;
    }
    if (uint32_t r = ocd::Read(kOutPtr, pointer)) {
        return r;
    }
    return ocd::Write(kCtrl, c);
}

// The address an operand-access event watches.
uint32_t OpcAddress(uint32_t n) { return mcu::Le32(GetEvOpc(n).data(), 1); }

}  // namespace

uint32_t getTraceCycleTrbfCls2(bool wrapped, QMXORV_RCY_DATA* cycles)
{
    uint32_t pointer = 0;
    if (uint32_t r = GetTrcOcdMemInptPntCls2(&pointer)) {
        return r;
    }
    const uint32_t last = fgtrc::Cls2LastCycle(
        {trace::GetTrcCycMaxCls2(), GetRmDataInfo()[2], wrapped, pointer, trace::Cls2SmallBuffer()});
    *cycles = {0, last};
    return qmx::kOk;
}

// Two words per cycle: 64 cycles need 128 words.
uint32_t Cls2CopyWords() { return 2 * trace::GetTrcCycMaxCls2(); }

uint32_t getORVCls2RD(const uint32_t* copy, size_t words, uint32_t start, uint32_t end, QMXORV_RD_DATA* records)
{
    const bool four = fgtrc::Cls2FourWordEntries(GetRmDataInfo()[2]);
    const fgtrc::Cls2Events events{OpcAddress(0), OpcAddress(1)};
    const uint32_t info = getTraceInfo();
    // The 64-bit counter lets the loop end even for end = 0xFFFFFFFF. The caller provides end -
    // start + 1 records.
    for (uint64_t cycle = start; cycle <= end; ++cycle) {
        records[cycle - start] = fgtrc::Cls2Record(copy, words, uint32_t(cycle), four, info, events);
    }
    return qmx::kOk;
}

}  // namespace firstgen
