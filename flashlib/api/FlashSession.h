#pragma once

#include <string>

#include "api/core/Types.h"

class AbstractDriver;
class DeviceInfo;
class EventControl;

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

// The session's settings, read by engines and tasks through the session record.
struct FlashSettings {
    u8 config[CONFIG_BYTE_COUNT] = {};
    std::string executableDirectory;
};

// What every engine, task and command layer receives. Nothing is owned
// through it; it lives from the session's Open to its Release.
struct FlashSession {
    EventControl* events;
    AbstractDriver* driver;
    DeviceInfo* device;
    FlashSettings* settings;
};
