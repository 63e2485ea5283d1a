#pragma once

#include <string>
#include <vector>

#include "api/FlashSession.h"
#include "api/core/Types.h"
#include "families/mrl/FlashConfiguration.h"

// The MRL device groups, as the chip ID tells them.
enum MRLDeviceFamily : u32 {
    MRL_FAMILY_NONE = 0,
    MRL_FAMILY_MRLPX = 1,
    MRL_FAMILY_MRLTX = 2,
    MRL_FAMILY_MRLVX = 3,
    MRL_FAMILY_MRLKX = 4,
    MRL_FAMILY_MRLWX = 5,
    MRL_FAMILY_LYX3Q7 = 6
};

// Target addresses of the boot loader's debug mailbox, taken from its image.
struct SwdInterface {
    u32 runField = 0;
    u32 commandNumberField = 0;
    u32 commandBuffer = 0;
    u32 dataBuffer = 0;
    u32 ackField = 0;
};

struct PindrelInterface : SwdInterface {
    u32 lastCommandNumber = 0;
};

// The programming firmware's mailbox in target RAM.
struct MistrelInterface {
    bool valid = false;
    u32 base = 0;
    u32 dataBuffer = 0;
    u32 actionField = 0;
    u32 lengthField = 0;
    u32 addressField = 0;
    u32 statusField = 0;
    u32 errorField = 0;
};

// The boot loader of a session and what belongs to it.
struct MRLBootFirmInfo {
    std::string bootloaderPath;
    std::vector<u8> bootloaderImage;
    u32 imageCrc = 0;  // CRC-32/MPEG-2 of the image
    bool loaderRunning = false;
    bool uartConnection = false;
    PindrelInterface pindrel;
    MistrelInterface mistrel;
    FlashConfiguration flashConfiguration;
};

// What the MRL connection learns of the device, kept for the session.
struct MRLDeviceState {
    MRLDeviceFamily family = MRL_FAMILY_NONE;
    u32 chipId = 0;
    bool headerSupport = false;
    bool otpSupport = false;
    bool bridgeMode = false;
    bool chipEraseSupport = false;
    std::string deviceName;
    MRLBootFirmInfo boot;
};

// The session record together with the MRL state that its engine owns.
struct MRLSession {
    const FlashSession& core;
    MRLDeviceState& mrl;
};
