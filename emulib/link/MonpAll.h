#pragma once

#include <cstdint>

// The combined download of the monitor programs of all firmware levels: the
// blocks collect in the staging buffer and flag the areas they touch; the
// close sends every flagged area whole.

namespace monpall {
inline constexpr uint32_t kBase = 1, kEmulation = 2, kFlashTool = 4, kCommMonitor = 8;
}  // namespace monpall

// Whether the block from first to last (32-bit addresses) touches the area of
// size bytes at start: first or last inside it, or the block spans it.
bool checkAreaInclude(uint32_t first, uint32_t last, uint32_t start, uint32_t size);
uint32_t GetMonpAreaFlg();

// Once the emulator is found ready: clears the flags, loads the monitor
// program and opens the download.
uint32_t DO_MONPALL_OPEN();
// The copy into the staging buffer with its range checks, then the area flags.
uint32_t DO_MONPALL_SEND(uint32_t address, uint32_t length, const uint8_t* data);
// Sends the flagged areas (emulation, flash tool, communication monitor,
// base) in 8192-byte pieces with progress, then the close in every case.
uint32_t DO_MONPALL_CLOSE();
