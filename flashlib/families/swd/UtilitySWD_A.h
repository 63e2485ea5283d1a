#pragma once

#include "api/FlashSession.h"
#include "api/core/Types.h"

// Debug-port power and identification of the SWD family, and the table of
// devices that are programmed through a flash library in their RAM.
class UtilitySWD_A {
public:
    // Ids match when (id ^ entry) & ID_MASK is 0: revision, bits 15-12 and bit 0 are ignored.
    static constexpr u32 ID_MASK = 0x0FFF0FFE;
    // Designer code of the device maker in bits 11-1, and the fixed 1 of bit 0.
    static constexpr u32 DESIGNER_BITS = 0x447;

    static u32 EnableDAP(const FlashSession& session);
    static u32 DisableDAP(const FlashSession& session);
    static u32 ClearAbort(const FlashSession& session);
    static u32 GetTargetId(const FlashSession& session, u32* id);
    static bool IsFlashLibraryDevice(u32 id);
};
