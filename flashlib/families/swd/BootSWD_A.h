#pragma once

#include "api/FlashSession.h"
#include "api/core/Types.h"

// Debug-port register access of the SWD family. Every SELECT write goes
// through the session's SELECT cache, so SELECT is written only when the
// wanted access port or bank changes.
class BootSWD_A {
public:
    static constexpr u8 DP_ABORT = 0x0;  // DPIDR when read
    static constexpr u8 DP_CTRL_STAT = 0x4;
    static constexpr u8 DP_SELECT = 0x8;
    static constexpr u8 DP_RDBUFF = 0xC;
    static constexpr u8 BANK_CTRL_STAT = 0;
    static constexpr u8 BANK_TARGETID = 2;

    // The bank counts only for register 0x4.
    static u32 WriteDP(const FlashSession& session, u8 reg, u8 bank, u32 value);
    static u32 ReadDP(const FlashSession& session, u8 reg, u8 bank, u32* value);
};
