#pragma once

#include <cstdint>
#include <string>

#include "firstgen/MotImage.h"

// The firmware update of the older emulators from one S-record file: each
// level whose version fields differ from what the emulator reports goes
// down through the checksummed download; the result is an outcome code
// (0 downloaded, 1 unusable or failed, 2 up to date, 4 to 8 the emulator's
// and the link's refusals).
namespace firstgen {

// Level 0 is the emulation level, 2 the flash-tool level; previous is the
// emulation level's outcome (255 for none).
uint32_t DO_MONP_NoxaDurra(const MotImage& image, int level, uint32_t previous);
uint32_t MONP_NoxaDurra(const char* path);

// The S-record file that the update INI file names through its settings
// file for this emulator type, inside the folder above the INI file's
// folder and at most 259 characters long; 0 or 0x80000004.
uint32_t FirmwarePathOf_NoxaDurra(const std::string& iniPath, uint16_t emulatorType, std::string* firmware);

}  // namespace firstgen
