#pragma once

#include "api/MemoryInfo.h"
#include "api/core/Types.h"

struct PYKDeviceKind;

constexpr u32 PYK_DATA_FLASH_START = 0xF1000;
constexpr u32 PYK_LP_DATA_FLASH_START = 0x9000;
// The configuration block of consolidated images, kept out of range operations.
constexpr u32 PYK_CONFIG_START = 0xF00000;
constexpr u32 PYK_CONFIG_SIZE = 0x60;

// The memory map of a framed-protocol device from its signature's last
// code-flash and data-flash addresses (0: none).
MemoryInfo PYKFramedAreas(const PYKDeviceKind& kind, u32 codeFlashEnd, u32 dataFlashEnd);
// The memory map of a low-power device from the sizes it reported (0: none);
// each area is erased and written whole.
MemoryInfo PYKLowPowerAreas(u32 codeFlashSize, u32 dataFlashSize);
// The internal area of the configuration block.
tag_QVL_MemoryAreaInfo PYKConfigArea(u32 protocolCode);
