/*
 * Turns packed 16-bit words into waits and pin actions, keeping their order. A non-zero unit code
 * in bits 11 to 13 makes a word a wait; otherwise bits 0 to 3, 14 and 15 select the action.
 */
#include "link/ModeEntry.h"

#include <stdexcept>

namespace {

constexpr u32 MAX_WORDS = 127;
constexpr u16 UNIT_MASK = 0x3800;
constexpr u32 UNIT_SHIFT = 11;
constexpr u16 KEEPCNT_MASK = 0x07F0;
constexpr u32 KEEPCNT_SHIFT = 4;
constexpr u16 ACTION_MASK = 0xC00F;

// Microseconds of one count, by unit code 1 to 7.
constexpr u32 UNIT_US[8] = {0, 1, 5, 10, 100, 1000, 5000, 10000};

bool ActionOf(u16 word, u32& action)
{
    switch (word & ACTION_MASK) {
    case 0x4001: action = MODE_ENTRY_MODE_PIN_LOW; return true;
    case 0x0001: action = MODE_ENTRY_MODE_PIN_HIGH; return true;
    case 0x4008: action = MODE_ENTRY_RESET_LOW; return true;
    case 0x0008: action = MODE_ENTRY_RESET_HIGH; return true;
    case 0x4009: action = MODE_ENTRY_BREAK_ON; return true;
    case 0x0009: action = MODE_ENTRY_BREAK_OFF; return true;
    default: return false;
    }
}

}  // namespace

std::vector<ModeEntryInfo> ParseModeEntry(u8 count, const u16* words)
{
    if (count == 0 || count > MAX_WORDS || words == nullptr) throw std::invalid_argument("size");

    std::vector<ModeEntryInfo> steps;
    steps.reserve(count);
    for (u32 i = 0; i < count; ++i) {
        const u16 word = words[i];
        const u32 unit = (word & UNIT_MASK) >> UNIT_SHIFT;
        if (unit != 0) {
            const u32 keep = (word & KEEPCNT_MASK) >> KEEPCNT_SHIFT;
            if (keep == 0) throw std::invalid_argument("KEEPCNT");
            // Example: 0x28A0 has unit code 5 (1000 us) and count 10, giving 10000 us. The largest
            // wait, 127 * 10000 us, fits easily in 32 bits.
            steps.push_back({true, keep * UNIT_US[unit], 0});
            continue;
        }
        u32 action = 0;
        // Skipped words make the result shorter than count, so step and word indexes can differ.
        if (ActionOf(word, action)) steps.push_back({false, 0, action});
    }
    return steps;
}
