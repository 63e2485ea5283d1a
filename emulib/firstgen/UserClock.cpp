/*
 * Works out the CPU clock in MHz from register values already read, without touching the target.
 * The source bits of SCKCR3 pick the on-chip oscillator or the PLL, and the clock kind picks the
 * rules for frequency and input divider. The two Needs functions mirror the branches of
 * UserIclkOf, so a change to one side calls for the same change on the other.
 */
#include "firstgen/UserClock.h"

namespace firstgen {

namespace {

constexpr uint32_t kSourceHoco = 0x100, kSourcePll = 0x400;

uint32_t Source(const ClockRegs& r) { return r.sckcr3 & 0x700; }
bool ClockFromHoco(const ClockRegs& r) { return Source(r) == kSourceHoco; }

// Kinds whose PLL can also run from the on-chip oscillator through HOCOCR2.
bool NewerKind(uint32_t kind)
{
    return kind == clk::kKind400 || kind == clk::kKind800 || kind == clk::kKind1400 || kind == clk::kKind1800;
}
bool OlderKind(uint32_t kind) { return kind == clk::kKind0 || kind == clk::kKind1000 || kind == clk::kKindC00; }
bool OptionWordKind(uint32_t kind) { return kind == clk::kKind1400 || kind == clk::kKind1800; }

// Fields 1 to 6 divide by 2 to 64, so 3 gives 8; 0 and values above 6 leave the clock undivided.
float CpuDivider(const ClockRegs& r)
{
    const uint32_t field = r.sckcr >> 24 & 0xF;
    return field >= 1 && field <= 6 ? float(1u << field) : 1.0f;
}
// The multiplier moves in half steps: a field of 19 gives 10, a field of 20 gives 10.5.
float Multiplier(const ClockRegs& r) { return float((r.pllcr >> 8 & 0x3F) + 1) / 2.0f; }
bool HococrHigh(const ClockRegs& r) { return (r.hococr2 & 3) == 3; }

}  // namespace

bool ClockFromPll(const ClockRegs& r) { return Source(r) == kSourcePll; }

// sckcr3 and pllcr must be filled in before this call.
bool NeedsHococr2(uint32_t kind, const ClockRegs& r)
{
    if (NewerKind(kind)) {
        return (ClockFromHoco(r) && !OptionWordKind(kind)) ||
               (ClockFromPll(r) && kind == clk::kKind800 && (r.pllcr & 0x4) != 0);
    }
    return OlderKind(kind) && ClockFromPll(r) && (r.pllcr & 0x10) != 0;
}

bool NeedsOfs1(uint32_t kind, const ClockRegs& r) { return OptionWordKind(kind) && ClockFromHoco(r); }

// For kind 0 on the PLL with a 12 MHz main clock, pllcr 0x1301 and an SCKCR divider field of 1
// give 12 / 2 * 10 / 2 = 30.
float UserIclkOf(uint32_t kind, const ClockRegs& r, float mainClock)
{
    const float divider = CpuDivider(r);
    if (NewerKind(kind) && ClockFromHoco(r)) {
        float f = 0;
        if (OptionWordKind(kind)) {
            static constexpr float kByOfs1[4] = {48, 48, 24, 32};
            const uint32_t field = r.ofs1Byte1 >> 4 & 3;
            f = field == 0 && kind == clk::kKind1800 ? 64.0f : kByOfs1[field];
        } else {
            f = HococrHigh(r) ? (kind == clk::kKind800 ? 64.0f : 54.0f) : 32.0f;
        }
        return f / divider;
    }
    // Older kinds running from HOCO end here too.
    if (!ClockFromPll(r)) {
        return 0;
    }
    const uint32_t in = r.pllcr & 3;
    if (NewerKind(kind)) {
        const float inputDivider = in == 1 ? 2.0f : in == 2 ? 4.0f : 1.0f;
        const bool fromHoco = kind == clk::kKind800 && (r.pllcr & 0x4) != 0;
        const float source = fromHoco ? (HococrHigh(r) ? 64.0f : 32.0f) : mainClock;
        return source / inputDivider * Multiplier(r) / divider;
    }
    if (OlderKind(kind)) {
        const float inputDivider = in == 1 ? 2.0f : in == 2 ? 3.0f : 1.0f;
        static constexpr float kHoco[4] = {16, 18, 20, 16};
        const float source = (r.pllcr & 0x10) != 0 ? kHoco[r.hococr2 & 3] : mainClock;
        return source / inputDivider * Multiplier(r) / divider;
    }
    return 0;
}

}  // namespace firstgen
