#pragma once

#include <vector>

#include "api/core/Types.h"

// Pin actions of a mode-entry sequence.
enum ModeEntryAction : u32 {
    MODE_ENTRY_MODE_PIN_LOW = 0,
    MODE_ENTRY_MODE_PIN_HIGH = 1,
    MODE_ENTRY_RESET_LOW = 2,
    MODE_ENTRY_RESET_HIGH = 3,
    MODE_ENTRY_BREAK_ON = 4,
    MODE_ENTRY_BREAK_OFF = 5
};

// One decoded step of a mode-entry sequence: a wait or a pin action.
struct ModeEntryInfo {
    bool isWait = false;
    u32 waitUs = 0;
    u32 action = 0;
};

// Decodes the 16-bit words a device family gives to bring a target into its
// boot mode. Throws std::invalid_argument ("size") for a count of 0 or above
// 127, and ("KEEPCNT") for a wait word whose count is 0; unknown action words
// are skipped.
std::vector<ModeEntryInfo> ParseModeEntry(u8 count, const u16* words);
