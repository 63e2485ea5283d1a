#pragma once

#include <cstdint>
#include <vector>

#include "debug/TraceRecords.h"

// The target's trace buffer (512 entries of four words A, B, C, D) and its
// decoding into the host's records: a pure function of the buffer copy and
// the trace information word.
namespace trc {

inline constexpr uint32_t kEntries = 512, kEntryWords = 4, kBufferWords = kEntries * kEntryWords;
// Trace information word bit that reports mode changes.
inline constexpr uint32_t kReportModeChange = 1u << 20;

// The window words in recording order: from the input pointer's word index
// on when the buffer has wrapped; else the words below it (the rest of dst
// is left as it is).
void ReorderTrace(const uint32_t* window, uint32_t words, uint32_t inputPointer, bool wrapped, uint32_t* dst);

// Sets the trace type and the record kind that goes with it.
void setTraceType(QMXORV_RD_DATA& rd, uint8_t type);

// Every cycle of the buffer, in order. A cycle is a record; an entry that
// marks a mode change or carries a code-8 pair yields more than one. Entries
// not marked valid hold no cycle.
// `entries` the buffer's entries; the first version's on-chip buffer holds 256.
std::vector<QMXORV_RD_DATA> DecodeTrace(const uint32_t* buffer, uint32_t info, uint32_t entries = kEntries);

}  // namespace trc
