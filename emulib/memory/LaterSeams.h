#pragma once

#include <cstdint>

// State owned by modules that arrive later (downloads, break points, memory
// waits, target byte order, internal-ROM state). Until they exist the engine
// sees the state a freshly connected target has.
namespace seam {

inline bool DownloadOpen() { return false; }
inline uint32_t GetCmdRetFillFlg() { return 0; }
// Memory-wait kind for a range: no memory wait is inserted.
inline uint32_t MemWaitKind(uint32_t, uint32_t) { return 0; }
// Byte order the host set for the target (0 little).
inline uint8_t TargetEndian() { return 0; }
inline bool InternalRomDisabled() { return false; }
// Whether a range lies in external flash.
inline bool ExternalFlash(uint32_t, uint32_t) { return false; }

}  // namespace seam
