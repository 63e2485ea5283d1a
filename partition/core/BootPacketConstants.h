// Frame bytes, command codes and fixed data of the boot firmware's packet
// protocol.
#pragma once

#include <array>
#include <cstdint>

namespace TessaroElectronics::TessaroTrustZoneDebug::BootPacket {

inline constexpr std::uint8_t COMMAND_START = 0x01;
inline constexpr std::uint8_t DATA_START = 0x81;
inline constexpr std::uint8_t END_BYTE = 0x03;
inline constexpr std::uint8_t ERROR_FLAG = 0x80;
inline constexpr std::uint8_t BOOT_CODE_REQUEST = 0x55;

// Start, two length bytes, command, sum and end around the data.
inline constexpr unsigned int FRAME_OVERHEAD = 6;
inline constexpr unsigned int MAX_COMMAND_DATA = 255;
inline constexpr unsigned int MAX_DATA_PACKET_DATA = 1024;
inline constexpr unsigned int MAX_REPLY_LENGTH_FIELD = 1025;
inline constexpr unsigned int COMMAND_PACKET_SIZE = MAX_COMMAND_DATA + FRAME_OVERHEAD;
inline constexpr unsigned int DATA_PACKET_SIZE = MAX_DATA_PACKET_DATA + FRAME_OVERHEAD;
// The largest reply, with room for the word-wise transfers of the mailbox.
inline constexpr unsigned int REPLY_BUFFER_SIZE = 1046;
inline constexpr unsigned int HEADER_SIZE = 6;
inline constexpr unsigned int HEADER_SIZE_WORDS = 8;

inline constexpr int REPLY_TIMEOUT_MS = 120000;
inline constexpr int SCI_SYNC_ANSWER_TIMEOUT_MS = 300;
inline constexpr int SCI_SYNC_ATTEMPTS = 11;
inline constexpr unsigned int SCI_SYNC_BYTES = 10;
inline constexpr int SCI_DRAIN_CHUNK = 256;
// After a failed exchange, what the device still sends within this time
// belongs to it and is dropped before the next packet goes out; a line that
// never falls silent is left after this long past it, and fails the serial
// setting when it has not fallen silent after this long of draining.
inline constexpr std::uint64_t STALE_ANSWER_GRACE_MS = 1000;
inline constexpr std::uint64_t STALE_INPUT_LIMIT_MS = 1000;
inline constexpr unsigned int STALE_INPUT_CHUNK = 256;

// Command codes.
inline constexpr std::uint8_t CMD_WRITE = 0x13;
inline constexpr std::uint8_t CMD_READ = 0x15;
inline constexpr std::uint8_t CMD_GET_DLM = 0x2C;
inline constexpr std::uint8_t CMD_ERASE_OR_AUTHENTICATE = 0x30;
inline constexpr std::uint8_t CMD_ENDIAN_NOTICE = 0x36;
inline constexpr std::uint8_t CMD_SIP_FLASH_REQUEST = 0x39;
inline constexpr std::uint8_t CMD_SIGNATURE = 0x3A;
inline constexpr std::uint8_t CMD_SET_IDAU = 0x4E;
inline constexpr std::uint8_t CMD_GET_IDAU = 0x4F;
inline constexpr std::uint8_t CMD_INITIALIZE = 0x50;
inline constexpr std::uint8_t CMD_PARAM_REQUEST = 0x52;
inline constexpr std::uint8_t CMD_SET_DLM = 0x71;
inline constexpr std::uint8_t CMD_SET_PL = 0x72;
inline constexpr std::uint8_t CMD_GET_PL = 0x73;
inline constexpr std::uint8_t CMD_GET_AL = 0x75;

// Device status bytes of error replies.
inline constexpr std::uint8_t STATUS_OK = 0x00;
inline constexpr std::uint8_t STATUS_UNSUPPORTED_COMMAND = 0xC0;
inline constexpr std::uint8_t STATUS_PACKET_ERROR = 0xC1;
inline constexpr std::uint8_t STATUS_CHECKSUM_ERROR = 0xC2;
inline constexpr std::uint8_t STATUS_PARAMETER_ERROR = 0xD0;
inline constexpr std::uint8_t STATUS_ACCEPTANCE_ERROR = 0xD5;
inline constexpr std::uint8_t STATUS_DLM_UNMATCHED = 0xD6;
inline constexpr std::uint8_t STATUS_PROTECTION_ERROR = 0xDA;
inline constexpr std::uint8_t STATUS_PROTECTION_ERROR_2 = 0xE4;
inline constexpr std::uint8_t STATUS_FLASH_ERROR = 0xE5;
inline constexpr std::uint32_t DETAIL_FATAL = 0xFFFFFFFF;
inline constexpr std::uint32_t DETAIL_ERASE = 0x2000;
inline constexpr std::uint32_t DETAIL_WRITE = 0x1000;
inline constexpr std::uint32_t DETAIL_SEQUENCER = 0x4000;

// Boot codes that identify a trust-zone boot firmware.
inline constexpr std::uint8_t BOOT_CODE_TZ_A = 0xC6;
inline constexpr std::uint8_t BOOT_CODE_TZ_B = 0xC8;

inline constexpr std::uint8_t BOOT_LITTLE_ENDIAN = 0x00;
inline constexpr std::uint8_t MASTER_CPU_SELECTION_PMID = 0x05;
inline constexpr std::uint8_t SIP_FLASH_REQUEST_DATA = 0x12;
inline constexpr unsigned int SIGNATURE_LENGTH = 41;
inline constexpr unsigned int SIGNATURE_TYPE_OFFSET = 5;
inline constexpr std::array<std::uint8_t, 9> READ_CONTINUATION{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Challenge-response authentication: AES-128 CMAC of the challenge, then
// sixteen 0x01 bytes.
inline constexpr unsigned int AUTH_KEY_LENGTH = 16;
inline constexpr unsigned int AUTH_CHALLENGE_LENGTH = 16;
inline constexpr unsigned int AUTH_RESPONSE_LENGTH = 32;
inline constexpr std::uint8_t AUTH_RESPONSE_FILL = 0x01;

inline constexpr const char* BOOT_CODE_ERROR_SUFFIX = " Boot error code: 0x";

}  // namespace TessaroElectronics::TessaroTrustZoneDebug::BootPacket
