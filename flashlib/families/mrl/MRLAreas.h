#pragma once

#include <vector>

#include "api/core/QVL.h"
#include "api/core/Types.h"
#include "families/mrl/FlashConfiguration.h"
#include "families/mrl/MRLDevice.h"

// What the memory map of an MRL device is built from.
struct MRLAreaInput {
    MRLDeviceFamily family = MRL_FAMILY_NONE;
    bool bridgeMode = false;
    bool externalPresent = false;
    u32 externalSize = 0;
    bool otpSupport = false;
    u32 configVersion = 0;
    bool configFound = false;  // the configuration holds the external flash's JEDEC ID
    FlashConfigurationParameter config;
};

// The areas of a family, in order; 0 or the refusal, recorded.
u32 CreateMRLMemoryAreas(const MRLAreaInput& in, std::vector<tag_QVL_MemoryAreaInfo>& areas);
