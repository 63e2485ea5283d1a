#pragma once

#include <array>
#include <string>
#include <vector>

#include "api/core/Types.h"

// Manufacturer ID, memory type and capacity code, in the order the flash
// answers its identification command.
using JedecID = std::array<u8, 3>;

// One external flash device of the configuration file.
struct FlashConfigurationParameter {
    struct Sector {
        u32 size = 0;   // bytes per sector
        u32 count = 0;  // sectors of that size
    };

    std::string name;
    JedecID jedecId = {};
    u32 size = 0;
    u32 eraseSectorSize = 0;  // format version 1 only
    u32 activeFwImageAddress = 0;
    u32 updateFwImageAddress = 0;
    u32 burstCmdA = 0;
    u32 burstCmdB = 0;
    u32 ctrlMode = 0;
    std::vector<u8> writeConfigCommand;
    std::vector<Sector> sectors;  // format version 2 only, from address 0 upwards
};

// The external flash devices a device group supports, read from its
// "flash_configurations" INI file and looked up by JEDEC ID.
class FlashConfiguration {
public:
    static constexpr u32 MAX_SECTOR_KEYS = 32;

    FlashConfiguration() : typeText_("Quillon Flash Configuration File") { Initialize(); }
    virtual ~FlashConfiguration() = default;

    void Initialize();
    // Either loads every well-formed device section or leaves the list empty.
    u32 LoadFile(const std::string& path);
    // The same on text already in memory, for callers that hold the bytes.
    u32 LoadText(const u8* bytes, u32 size, const std::string& path);
    // The first device with this JEDEC ID; `out` is untouched when none.
    bool FindParameter(const JedecID& id, FlashConfigurationParameter& out) const;

    bool IsLoaded() const { return loaded_; }
    u32 GetVersion() const { return version_; }
    const std::vector<FlashConfigurationParameter>& GetDevices() const { return devices_; }

private:
    std::string typeText_;
    u32 highestVersion_ = 2;
    u32 version_ = 0;
    bool loaded_ = false;
    std::string loadedPath_;
    std::vector<FlashConfigurationParameter> devices_;
};
