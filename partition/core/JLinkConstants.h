// Values the J-Link back end passes to the probe library and the device's
// JTAG-boot registers it reaches through the debug access port.
#pragma once

#include <cstdint>

namespace TessaroElectronics::TessaroTrustZoneDebug::JLink {

// Function-table indexes of JLINK_GetpFunc.
inline constexpr int FUNC_INDEX_PIN_SETTING = 2;
inline constexpr int FUNC_INDEX_UART_INIT = 52;
inline constexpr int FUNC_INDEX_UART_WRITE = 53;
inline constexpr int FUNC_INDEX_UART_READ = 54;
inline constexpr int FUNC_INDEX_UART_DEINIT = 55;
inline constexpr int CAPABILITY_UART = 75;

inline constexpr unsigned int PIN_RECORD_WORDS = 8;
inline constexpr std::uint32_t PIN_SETTING_WORD1 = 4;
inline constexpr std::uint32_t PIN_SETTING_WORD5 = 5;

inline constexpr int TIF_SWD = 1;
inline constexpr std::uint32_t TIF_SWD_MASK = 1u << TIF_SWD;

inline constexpr int DEFAULT_BAUD = 9600;
inline constexpr int DEFAULT_SWD_KHZ = 1500;
inline constexpr const char* CORESIGHT_CONFIGURATION = "PerformTIFInit=0";

// JTAG-boot registers of the device's debug block.
inline constexpr std::uint32_t AP_OCDREG_JBMDR = 0x80011100;
inline constexpr std::uint32_t AP_OCDREG_JBRDR = 0x80011120;
inline constexpr std::uint32_t AP_OCDREG_JBTDR = 0x80011130;
inline constexpr std::uint32_t AP_OCDREG_JBSTR = 0x80011140;
inline constexpr std::uint32_t JBMDR_REQUEST = 0xA5;
inline constexpr std::uint32_t JBSTR_RECEIVE_FULL = 0x1;
inline constexpr std::uint32_t JBSTR_TRANSMIT_EMPTY = 0x2;
inline constexpr int MAILBOX_SEND_TIMEOUT_MS = 5000;

// Debug-port and MEM-AP registers, by byte address.
inline constexpr std::int8_t DP_ABORT = 0x00;
inline constexpr std::int8_t DP_DPIDR = 0x00;
inline constexpr std::int8_t DP_CTRL_STAT = 0x04;
inline constexpr std::int8_t DP_SELECT = 0x08;
inline constexpr std::int8_t AP_CSW = 0x00;
inline constexpr std::int8_t AP_TAR = 0x04;
inline constexpr std::int8_t AP_DRW = 0x0C;

inline constexpr std::uint32_t ABORT_CLEAR_ALL = 0x1F;
inline constexpr std::uint32_t SELECT_AP1 = 0x01000000;
inline constexpr std::uint32_t POWER_UP_REQUEST = 0x50000000;
inline constexpr std::uint32_t POWER_UP_ACK = 0xA0000000;
inline constexpr std::uint32_t POWER_UP_DEBUG_RESET = 0x54000000;
inline constexpr std::uint32_t POWER_UP_ALL_LANES = 0x50000F00;
inline constexpr int POWER_TIMEOUT_MS = 5000;
// Debug software enabled, 32-bit transfers, no address increment.
inline constexpr std::uint32_t CSW_VALUE = 0x80000002;

// Reset levels of setResetLevel.
inline constexpr unsigned char RESET_LOW = 0;
inline constexpr unsigned char RESET_RELEASE_SWD = 2;

}  // namespace TessaroElectronics::TessaroTrustZoneDebug::JLink
