#pragma once

#include "api/FlashSession.h"
#include "api/core/Types.h"

// The 64-byte configuration area of ORV devices with KilnF flash: the image
// holds the settings at fixed offsets; the device takes and gives each
// setting through its own command.
namespace KilnFConfigArea {

constexpr u32 START = 0x00120040;
constexpr u32 END = 0x0012007F;
constexpr u32 SIZE = 64;

// Offsets in the area.
constexpr u32 SECURITY = 0x00;
constexpr u32 TM_ENABLE = 0x08;
constexpr u32 TM_ENABLE_BYTE = 0x0B;
constexpr u32 ID_CODE = 0x10;
constexpr u32 TM_SETTING = 0x20;
constexpr u32 ENDIAN = 0x24;
constexpr u32 OFS = 0x28;
constexpr u32 OPTION_BYTES = 0x30;
constexpr u32 ID_CODE_SIZE = 16;
constexpr u32 OPTION_BYTES_SIZE = 16;

// Security word bits.
constexpr u32 SECURITY_OCD_DISABLED = 1u << 17;
constexpr u32 SECURITY_ID_PROTECTION = 1u << 24;
constexpr u32 SECURITY_SERIAL_ENABLED = 1u << 27;
constexpr u32 SECURITY_PROTECTION_SHIFT = 29;

// Sends the settings of `area` (64 bytes as the image holds them).
u32 Write(const FlashSession& session, const u8* area);

}  // namespace KilnFConfigArea
