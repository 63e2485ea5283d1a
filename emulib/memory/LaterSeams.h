#pragma once

#include <cstdint>

// State owned by modules that arrive later (downloads, break points, memory
// waits, target byte order, internal-ROM state). Until they exist the engine
// sees the state a freshly connected target has.
namespace seam {

inline uint32_t GetCmdRetFillFlg() { return 0; }
// Memory-wait kind for a range: no memory wait is inserted.
inline uint32_t MemWaitKind(uint32_t, uint32_t) { return 0; }
// Byte order the host set for the target (0 little).
inline uint8_t TargetEndian() { return 0; }
inline bool InternalRomDisabled() { return false; }
// Whether a range lies in external flash.
inline bool ExternalFlash(uint32_t, uint32_t) { return false; }

}  // namespace seam

// Seams of the flash, download and secure-area modules.
namespace seam {
// The target work program's flags word and work-area start (no work program).
inline uint32_t SrmFlags() { return 0; }
inline uint32_t SrmWorkAddress() { return 0; }
// Whether the target's flash runs in dual-bank mode.
inline bool BankModeDual() { return false; }
// The MCU state word of the status read (0: nothing stops a flash write).
inline uint32_t McuStatusState(uint32_t* state)
{
    *state = 0;
    return 0;
}
inline bool StepContinueStart() { return false; }
// Reset mode the host set (0 to 19).
inline uint32_t ResetMode() { return 0; }
inline bool TrustedMemoryEnabled() { return false; }
inline bool TrustedMemoryArea(uint32_t) { return false; }
}  // namespace seam
