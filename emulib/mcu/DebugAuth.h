#pragma once

#include <cstddef>
#include <cstdint>

// Challenge-response debug authentication: the response computation, the
// store the boot connection re-authenticates from, and the emulator commands.

inline constexpr uint32_t kAuthKeyBytes = 16;
inline constexpr uint32_t kAuthChallengeBytes = 16;
inline constexpr uint32_t kAuthResponseBytes = 32;

inline constexpr uint16_t kCmdAuthKey = 0x2825;
inline constexpr uint16_t kCmdAuthKeySend = 0x2826;
inline constexpr uint16_t kCmdContinueDebug = 0x2860;

// Whether a level asks for a challenge and its response.
constexpr bool AuthLevelHasChallenge(uint8_t level) { return level == 1 || level == 3; }

// The AES-128 CMAC of the challenge under the key, followed by 16 bytes 0x01.
uint32_t ORV_CalcResponseValue(const uint8_t* key, const uint8_t* challenge, uint8_t* response);

// The re-authentication store: the last key and level stay through debug
// clears and power-off, so that the boot connection of the flash and MRAM
// writers can authenticate again; a new session starts without them.
void SetReAuthInfo(uint8_t level, const uint8_t* key);
void SetReAuthInfo_ResVal(const uint8_t* response);
const uint8_t* GetReAuthInfo_AuthKey();
uint8_t GetReAuthInfo_AuthLevel();
const uint8_t* GetReAuthInfo_ResVal();
void ClrReAuthInfo();
// Overwrites secret bytes in a way the compiler keeps.
void WipeSecret(uint8_t* bytes, size_t count);

// 0x2825: the challenge (levels 1 and 3) or the access level (0 and 255) and the result byte.
uint32_t PROT_ORVAUTHKEY(uint8_t level, uint8_t* challenge, uint8_t* result);
// 0x2826: the response; the result byte, the access level is stored.
uint32_t PROT_ORVAUTHKEYSEND(const uint8_t* response, uint8_t* result);
// 0x2860: the access level is stored.
uint32_t PROT_SETCONTINUEDEBUG();
