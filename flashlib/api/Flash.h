#pragma once

#include <string>

#include "api/Types.h"

class AbstractDriver;

// Bytes of the session's configuration block.
enum FlashConfigByte : u32 {
    CONFIG_DEVICE_CHECK_OFF = 0,  // connect-flag bit 4: skip the parameter-file device check
    CONFIG_VALUE = 1,             // SetConfiguration(0x51564C01, 1)
    CONFIG_SKIP_SETUP = 2,        // open-flag bit 0
    CONFIG_OPEN = 3,
    CONFIG_CONNECTED = 4,
    CONFIG_KEEP_COMM = 5,         // open-flag bit 11
    CONFIG_CHALLENGE_RESPONSE = 6,
    CONFIG_BYTE_COUNT = 7
};

constexpr u32 FLASH_CONFIG_ID_BOOT_FIRMWARE_VERSION = 0x51564C01;
constexpr u32 OPEN_FLAG_SKIP_SETUP = 0x00000001;
constexpr u32 OPEN_FLAG_KEEP_COMM = 0x00000800;

struct FlashSettings {
    u8 config[CONFIG_BYTE_COUNT] = {};
    std::string executableDirectory;
};

// The programming session behind a session handle.
class Flash {
public:
    Flash();
    virtual ~Flash();
    Flash(const Flash&) = delete;
    Flash& operator=(const Flash&) = delete;

    u32 Open(u32 protocol, u32 tool, const char* port, u32 interfaceType, u32 flags);
    u32 Close(u32 closeType);
    void SetConfiguration(u32 identifier, u32 value);

    const FlashSettings& GetSettings() const { return settings_; }

private:
    void Release();

    AbstractDriver* driver_ = nullptr;
    FlashSettings settings_;
};
