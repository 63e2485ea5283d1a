#pragma once

#include <cstdint>

namespace recorder {

// The facility code for a result code of the emulator library; a code
// outside the fixed table gives 0x0FFFFFFF.
uint32_t KtwQyn_MapEmulatorCode(uint32_t emulatorCode);

}  // namespace recorder
