#pragma once

#include <cstddef>
#include <cstdint>

#include "debug/TraceRecords.h"

// A class-2 MCU's small on-chip trace buffer: entries of two 32-bit words
// (V0 kind, V1 value), or four when the entry also carries a time stamp
// (V2 flags, V3 stamp). Counting and decoding are pure functions of the
// copy read from the target.
namespace fgtrc {

inline constexpr uint32_t kCls2Window = 0x00085000;

// Entries have four words when option word 2 bits 26-27 are 1 or 3.
inline bool Cls2FourWordEntries(uint32_t w2)
{
    const uint32_t f = (w2 >> 26) & 3;
    return f == 1 || f == 3;
}

// What the cycle count reads from the target.
struct Cls2CountInput {
    uint32_t cycleMax;  // the class-2 cycle maximum: 32, 0 or 64
    uint32_t w2;        // option word 2 of the trace mode
    bool wrapped;       // the buffer was written past its end
    uint32_t pointer;   // the buffer pointer read while held
    bool smallBuffer;   // the 128-word buffer
};
// The last recorded cycle; 0xFFFFFFFF when nothing was recorded.
uint32_t Cls2LastCycle(const Cls2CountInput& in);

// Where the operand-access events 1 and 2 watch, for the records that name them.
struct Cls2Events {
    uint32_t opc1, opc2;
};
// The record of entry `cycle` of a copy of `words` words; words beyond the
// copy read as 0, so an entry outside it decodes as an empty record.
QMXORV_RD_DATA Cls2Record(const uint32_t* copy, size_t words, uint32_t cycle, bool fourWords, uint32_t traceInfo,
                          const Cls2Events& events);

}  // namespace fgtrc
