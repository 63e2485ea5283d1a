#pragma once

#include <array>
#include <cstdint>

#include "debug/OcdReg.h"
#include "debug/TrcSet.h"

// The Durra's trace control: trace goes to the emulator's external trace
// memory on a Durra of board 1 (modes other than 6, 7, 8), fed through the
// emulator's FPGA; otherwise it stays in the target's on-chip buffer. Stop
// and restart, the dummy branch packet a stop leaves, the mode bits of a
// trace mode, and the class-2 on-chip buffer.
namespace firstgen::trace {

// On-chip trace registers at their fixed addresses.
inline constexpr uint32_t kStatus = ocd::At(0x800), kStop = ocd::At(0x804), kCls2Word2 = ocd::At(0x808),
                          kCtrl = ocd::At(0x810), kInPtr = ocd::At(0x870), kOutPtr = ocd::At(0x874),
                          kBuffer = ocd::At(0x1000), kBufferBytes = 0x1000, kEntryBytes = 16;
inline constexpr uint32_t kBusy = 0x20, kOffState = 0x20, kHold = 0x1000;
inline constexpr uint32_t kBufferWords = kBufferBytes / 4, kSmallBufferWords = 128;
inline constexpr uint32_t kErrNotSettled = 0x0103070D, kErrOnChip = 0x0103070E, kErrPointer = 0x01030711;

// The mode bits and FPGA trace mode of a trace mode code; `external` is a
// Durra of board 1. A code above 9 gives 0x7F000000 (the export's argument
// check refuses such a code before).
struct ModeSetting {
    uint32_t result;
    uint32_t bits;
    uint8_t fpgaMode;
};
ModeSetting TraceModeBits(uint32_t mode, bool external);

// The class-2 argument check of a mode code and option word 2: 0 or 0x01000000.
uint32_t Cls2ModeCheck(uint32_t mode, uint32_t w2, bool noPerfCounters);
// The class-2 mode bits and trace mode byte of a mode code; `traceCaps`
// the on-chip trace capability bits of the MCU.
ModeSetting Cls2ModeBits(uint32_t mode, uint32_t traceCaps);

// The four class-2 register values (0x800, 0x804, 0x808, 0x810) of a mode.
std::array<uint32_t, 4> Cls2Registers(const trc::Rm& rm);

// Which words of the on-chip buffer's work copy are copied, oldest first:
// up to two runs of `count` words from `from`. A pointer whose runs would
// leave the words read, or give a negative count, is refused.
struct Run {
    uint32_t from, count;
};
struct CopyPlan {
    uint32_t result;
    std::array<Run, 2> runs;
};
struct BufferState {
    bool small;           // the 128-word class-2 buffer
    bool off, free;       // trace-off switch flag and free-trace mode
    uint32_t pointer;     // the output pointer read from the target
    uint32_t twiceMax;    // twice the class-2 cycle maximum
    uint32_t words;       // words read into the work copy
};
CopyPlan BufferCopyPlan(const BufferState& s);

// The first dummy entry word: 0x71 with bit 2 of the last written entry.
inline uint32_t DummyEntryWord(uint32_t lastEntryWord) { return 0x71 | (lastEntryWord & 4); }
// Where the last written 16-byte entry sits before the input pointer.
inline uint32_t LastEntryAddress(uint32_t inPtr)
{
    return inPtr == kBuffer ? kBuffer + kBufferBytes - kEntryBytes : inPtr - kEntryBytes;
}

// The MCU's class-2 buffer is the small one of 128 words.
bool Cls2SmallBuffer();
// The class-2 cycle maximum of the MCU information flags: 32, 0 or 64.
uint32_t GetTrcCycMaxCls2();

// Trace goes to the Durra's external trace memory.
bool External();
// A kept previous mode that held trace on chip (6, 7, 8) while trace now
// goes to the Durra's memory.
inline bool MovesIntoTraceMemory(const RmOldMode& old, bool external)
{
    return old.set == 1 && external && (old.mode == 6 || old.mode == 7 || old.mode == 8);
}
// 1 when the last stop wrote a dummy branch packet; the next count clears it.
int32_t GetSetDummyPktBtr1();
// 1 once a run's trace set-up had the emulator put the dummy packet at the
// start of trace data; forgotten with the trace data.
int32_t GetDummyPktArmed();
void ClrSetDummyPktBtr1();
uint32_t setTrcDummyDataBTR1();
uint32_t SetTrcOCDDummyDataBTR1();

}  // namespace firstgen::trace
