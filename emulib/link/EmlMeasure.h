#pragma once

#include <cstdint>

// The measurement counter of the older emulators (FPGA registers) and their
// D0 FIFO read-out.

inline constexpr uint32_t kMeasureControl = 0x00400050;
inline constexpr uint32_t kMeasureCountHigh = 0x00400052;
inline constexpr uint32_t kMeasureCountLow = 0x00400054;
inline constexpr uint32_t kD0FifoBytes = 2048;

// Whether the measurement clock selector is accepted: 0 to 15, what the four
// selector bits of the control register hold (a larger one would spill into
// the bits above them).
bool MeasureClockAccepted(int32_t selector);
// The remembered selector: set only by a successful change, 0 at load.
int32_t GetEmlMeClk();
void SetEmlMeClk(int32_t selector);

// Control register bits 8 to 11 take the selector, the others stay.
uint32_t DO_SetEMLMECLK(int32_t selector);
// The tick first, then the flag (control bit 1) and the 32-bit count; a
// failing read ends it with the outputs already written.
uint32_t DO_GetEMLMED(uint32_t* count, uint8_t* flag, unsigned long* tick);
// Clears control bit 2 and sets bit 1.
uint32_t DO_ClrEMLMED();
uint32_t DO_DurraGetD0FIFO(uint8_t* buffer);
