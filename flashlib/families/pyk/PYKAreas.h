#pragma once

#include "api/MemoryInfo.h"
#include "api/core/Types.h"

struct PYKDeviceKind;

constexpr u32 PYK_DATA_FLASH_START = 0xF1000;
constexpr u32 PYK_LP_DATA_FLASH_START = 0x9000;
// The configuration block of consolidated images, kept out of range operations.
constexpr u32 PYK_CONFIG_START = 0xF00000;
constexpr u32 PYK_CONFIG_SIZE = 0x60;

// The memory map a framed-protocol connect leaves, from the signature's last
// code-flash and data-flash addresses (0: none). Under the auto-detecting
// protocol number the areas already described (a device parameter file's)
// stay and only the data flash is added; under the others the code flash
// replaces them.
MemoryInfo PYKFramedAreas(u32 protocolNumber, const MemoryInfo& described, const PYKDeviceKind& kind,
                          u32 codeFlashEnd, u32 dataFlashEnd);
// The memory map of a low-power device from the sizes it reported (0: none);
// each area is erased and written whole. The auto-detecting protocol number
// describes no code flash.
MemoryInfo PYKLowPowerAreas(u32 protocolNumber, u32 codeFlashSize, u32 dataFlashSize);
// The internal area of the configuration block.
tag_QVL_MemoryAreaInfo PYKConfigArea(u32 protocolCode);
