// The flash-programming library's numbers as the flash-library back end
// uses them.
#pragma once

#include <cstdint>

namespace TessaroElectronics::TessaroTrustZoneDebug::QVLNumbers {

// Protocol numbers.
inline constexpr std::uint32_t PROTOCOL_ORV = 1;
inline constexpr std::uint32_t PROTOCOL_LYX = 7;
inline constexpr std::uint32_t PROTOCOL_LYXW = 30;

// Tool numbers.
inline constexpr std::uint32_t TOOL_COM_PORT = 1;
inline constexpr std::uint32_t TOOL_VESKA = 12;
inline constexpr std::uint32_t TOOL_VESKA_LITE = 13;
inline constexpr std::uint32_t TOOL_JLINK = 100;

// Interface modes.
inline constexpr std::uint32_t INTERFACE_SERIAL = 2;
inline constexpr std::uint32_t INTERFACE_WISP = 5;
inline constexpr std::uint32_t INTERFACE_SWD = 10;

// Open flags of the serial-port tool: how the reset line is driven.
inline constexpr std::uint32_t OPEN_RESET_FLIP_FLOP = 0x00800000;
inline constexpr std::uint32_t OPEN_RESET_RTS = 0x01000000;
inline constexpr std::uint32_t OPEN_RESET_RTS_INVERTED = 0x02000000;
inline constexpr std::uint32_t OPEN_RESET_DTR = 0x04000000;
inline constexpr std::uint32_t OPEN_RESET_DTR_INVERTED = 0x08000000;

// Connect arguments.
inline constexpr std::uint32_t CONNECT_MODE = 1;
inline constexpr std::uint32_t CONNECT_OPTION_ORV = 2;
inline constexpr std::uint32_t LYXW_SERIAL_CONNECT_SPEED = 115200;

// Rates.
inline constexpr std::uint32_t BAUDRATE_LIST_SIZE = 64;
inline constexpr std::uint32_t LOWEST_BAUDRATE = 9600;

// Device information numbers.
inline constexpr std::uint32_t INFO_TRUST_ZONE_SUPPORT = 50;
inline constexpr std::uint32_t INFO_AUTHENTICATION_LEVEL = 200;
inline constexpr std::uint32_t INFO_TRUST_ZONE_TYPE = 902;

// Device options.
inline constexpr std::uint32_t OPTION_DLM_STATE = 112;
inline constexpr std::uint32_t OPTION_IDAU = 113;
inline constexpr std::uint32_t OPTION_MASTER_CPU = 1280;
inline constexpr std::uint32_t OPTION_SIP_FLASH = 1554;
inline constexpr std::uint32_t DLM_STATE_OPTION_SIZE = 4;

// Connection data kind of the erase-all ID code.
inline constexpr std::uint32_t CONNECT_INFO_ID_CODE = 1;
// Provisioning-software kinds: the default file, or the user's signed file.
inline constexpr std::uint32_t BOOT_IMAGE_DEFAULT = 2;
inline constexpr std::uint32_t BOOT_IMAGE_SIGNED = 3;

inline constexpr std::uint32_t ERASE_ALL_AREAS = 0xFFFFFFFF;
inline constexpr std::uint32_t RANGE_WRITE_FLAGS = 0x10020;
inline constexpr std::uint32_t IMAGE_OVERWRITE = 0x200;

// Language ids of the library's texts.
inline constexpr std::uint32_t LANGUAGE_ENGLISH = 1033;
inline constexpr std::uint32_t LANGUAGE_JAPANESE = 1041;
inline constexpr std::uint32_t ERROR_TEXT_SIZE = 512;

// Library results the back end tells apart.
inline constexpr std::uint32_t RESULT_UNSUPPORTED = 0xE2000105;
inline constexpr std::uint32_t RESULT_PROTECTED = 0xE100000E;

}  // namespace TessaroElectronics::TessaroTrustZoneDebug::QVLNumbers
