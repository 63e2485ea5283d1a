#pragma once

#include <cstdint>

// The CPU clock of a first-version target from its clock registers, for the
// seven clock kinds of the MCU information record (word 36, bits 10-12).
namespace firstgen {

namespace clk {
inline constexpr uint32_t kKind0 = 0x000, kKind400 = 0x400, kKind800 = 0x800, kKindC00 = 0xC00;
inline constexpr uint32_t kKind1000 = 0x1000, kKind1400 = 0x1400, kKind1800 = 0x1800;
// Target registers.
inline constexpr uint32_t kSckcr = 0x00080020, kSckcr3 = 0x00080026, kPllcr = 0x00080028;
inline constexpr uint32_t kHococr2 = 0x00080037, kOpccr = 0x000800A0, kSopccr = 0x000800AA;
inline constexpr uint32_t kOfs1 = 0xFFFFFF88;
}  // namespace clk

struct ClockRegs {
    uint32_t sckcr = 0;
    uint32_t sckcr3 = 0;
    uint32_t pllcr = 0;
    uint32_t hococr2 = 0;
    uint8_t ofs1Byte1 = 0;  // the OFS1 byte holding bits 8-15
};

bool ClockFromPll(const ClockRegs& r);
// Which of the optional registers the kind and the registers read so far need.
bool NeedsHococr2(uint32_t kind, const ClockRegs& r);
bool NeedsOfs1(uint32_t kind, const ClockRegs& r);

// MHz; 0 for a clock source or kind without a rule.
float UserIclkOf(uint32_t kind, const ClockRegs& r, float mainClock);

}  // namespace firstgen
