#pragma once

#include <array>
#include <string>
#include <vector>

#include "api/core/Types.h"

// One parameter area of an external-loader configuration file, as read.
struct ExternalLoaderConfigurationParameter {
    struct Sector {
        u32 size;
        u32 count;
    };
    static constexpr u32 SETTING_WORDS = 8;

    std::string fileName;
    u16 reserved = 0;
    u16 formatVersion = 0;
    u32 libraryAddress = 0;  // first address of the flash library in the file
    u32 libraryMaxSize = 0;
    std::string text1;
    std::string text2;
    std::string text3;
    u32 memoryStart = 0;  // of the external memory in the device's address space
    u32 memorySize = 0;
    u32 writeUnit = 0;
    u32 bootMode = 0;  // 1: the trust-zone engine sends its external-flash setting
    std::array<u32, SETTING_WORDS> settings = {};
    u32 programTimeoutMs = 0;      // of one program-data command
    u32 eraseSectorTimeoutMs = 0;  // of one erase-sector command
    std::vector<Sector> sectors;
};

// The external-loader configuration of a session: an image file whose first
// 4096 addresses describe the external memory and the flash library that
// follows them in the same file.
class ExternalLoaderConfiguration {
public:
    static constexpr u32 PARAMETER_AREA_SIZE = 0x1000;
    static constexpr u32 MAX_SECTORS = 32;

    ExternalLoaderConfiguration() { Initialize(); }
    virtual ~ExternalLoaderConfiguration() = default;

    void Initialize();
    // Replaces the configuration with the file's; not loaded on a failure.
    u32 LoadFile(const std::string& fileName);
    u32 ReadParameterArea(const std::string& fileName, ExternalLoaderConfigurationParameter& parameter) const;
    // The sum of the sector list must equal the memory size, without wrapping.
    static bool VerifyMemoryRange(const ExternalLoaderConfigurationParameter& parameter);
    // Parses a parameter area of 4096 bytes.
    u32 ParseParameterArea(const u8* area, ExternalLoaderConfigurationParameter& parameter) const;

    bool IsLoaded() const { return loaded_; }
    const std::string& GetFileName() const { return fileName_; }
    const ExternalLoaderConfigurationParameter& GetParameter() const { return parameter_; }

private:
    u16 expectedVersion_ = 1;
    bool loaded_ = false;
    std::string fileName_;
    ExternalLoaderConfigurationParameter parameter_;
};
