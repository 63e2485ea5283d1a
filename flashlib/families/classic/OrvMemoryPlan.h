#pragma once

#include <vector>

#include "api/core/AddressRange.h"
#include "api/core/Types.h"
#include "api/DeviceInfo.h"

class HexBuffer;
class MemoryInfo;

// The memory plans of the ORV engine as data: which steps an erase, write or
// verify takes, worked out from the device description, the image and the
// caller's options alone. The engine turns each step into its task.

// The task family that drives an ORV device's flash: first-generation devices
// (a device code of 0 or 4 bytes) take the generic tasks, the others KilnF's.
enum class OrvFlash : u8 { Generic, KilnF };

OrvFlash OrvFlashOf(const std::vector<u8>& deviceCode);

// The selectors that take the option settings along with the memory.
bool IsOrvOptionSelector(u32 area);

struct OrvStep {
    enum Kind : u8 {
        Erase,
        Write,
        DeviceVerify,  // the device compares what it is sent
        ReadVerify,    // the host reads back and compares
        ClearConfig,
        WriteOptions,
        VerifyOptions  // read the option settings back and compare them
    };
    Kind kind;
    AddressRange ranges;
    bool idFromImage = false;  // ReadVerify: the configuration read-back takes the ID code from the image
    bool force = false;        // option steps: every option kind, not only those the image holds
};

// Either a refusal (a result code) or the steps to run, in order.
struct OrvPlan {
    u32 refusal = 0;
    std::vector<OrvStep> steps;
};

// What an ORV plan reads of the device besides its memory map.
struct OrvTarget {
    const DeviceInfo& device;
    OrvFlash flash;
    bool kilnF2;
};

// Takes the enabled trusted-memory areas out of `ranges`; true when that changed them.
bool RemoveTrustedAreas(const DeviceInfo& device, AddressRange& ranges);

// Erase of an area type or selector; trusted-memory areas stay untouched on
// KilnF devices, and erasing everything also clears the configuration.
OrvPlan PlanOrvErase(const OrvTarget& target, u32 area);

// Erase of address ranges, each inside one area and on its erase blocks.
OrvPlan PlanOrvRangeErase(const OrvTarget& target, const AddressRange& ranges);

// Write, verify or both of an area type or selector, the option settings
// included where the selector names them.
OrvPlan PlanOrvAreaWrite(const OrvTarget& target, const HexBuffer& image, u32 area, bool write, bool verify,
                         u32 opts);

// Write, verify or both of address ranges that lie inside the memory areas.
OrvPlan PlanOrvRangeWrite(const OrvTarget& target, const HexBuffer& image, const AddressRange& ranges, bool write,
                          bool verify, u32 opts);
