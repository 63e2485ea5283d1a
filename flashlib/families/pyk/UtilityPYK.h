#pragma once

#include <optional>
#include <vector>

#include "api/FlashSession.h"
#include "api/core/Types.h"

class DeviceInfo;

// One erase command: the block address and the unit it clears.
struct PYKEraseBlock {
    u32 address;
    u32 unit;
};

// What a device code of the framed protocol tells about the device.
struct PYKDeviceKind {
    u8 code;                // third device-code byte
    u32 protocolCode;
    u32 writeUnit;          // also the checksum unit
    u32 eraseUnit;
    u32 dataWaitNumerator;  // the data wait is this divided by the frequency in MHz
};

class UtilityPYK {
public:
    // Protocol codes the connect tasks store.
    static constexpr u32 PROTOCOL_LOW_POWER = 2;
    static constexpr u32 PROTOCOL_TYPE_A = 1;
    static constexpr u32 PROTOCOL_TYPE_C = 4;
    static constexpr u32 PROTOCOL_TYPE_D = 5;
    static constexpr u32 PROTOCOL_TYPE_C_BTBLS = 6;
    // The protocol number of a session whose PYK protocol is found at connect.
    static constexpr u32 DEVICE_TYPE_COMMON = 10;
    // Answers of a low-power device to the mode byte; the second also has a data flash.
    static constexpr u8 LOW_POWER_ANSWER = 0x06;
    static constexpr u8 LOW_POWER_DATA_FLASH_ANSWER = 0x36;
    static bool IsLowPowerAnswer(u8 answer) { return answer == LOW_POWER_ANSWER || answer == LOW_POWER_DATA_FLASH_ANSWER; }

    static bool CompareDeviceCode(const u8* code, u8 a, u8 b, u8 c);
    static bool IsPYKProtC(const FlashSession& session);
    static bool IsPYKProtD(const FlashSession& session);
    // Protection type C by protocol code (4 and 6).
    static bool IsProtCCode(u32 protocolCode) { return (protocolCode & ~2u) == PROTOCOL_TYPE_C; }
    static std::optional<PYKDeviceKind> GetDeviceKind(const u8* code);

    // The block addresses from start while below end, without wrap-around.
    static void GetEraseAddress(u32 start, u32 end, u32 unit, std::vector<PYKEraseBlock>& blocks);
    // trunc(numerator / f + 0.5) for the frequency f in whole MHz; a device
    // that never reported one waits as the slowest, 1 MHz.
    static u32 Wait(u32 numerator, u32 mhz);
    static u32 FrequencyMHz(const DeviceInfo& device);
};
