#pragma once

#include <cstdint>
#include <string>

// Where the emulator at hand keeps its firmware images, its select ID and its
// ID word, and which monitor-program file beside the library it uses.
struct EmuArea {
    uint32_t start = 0;
    uint32_t size = 0;
};

struct EmuDefData {
    EmuArea monitor{0, 0x40000};
    EmuArea base{0, 0x10000};
    EmuArea emulation{0x10000, 0x20000};
    EmuArea flashTool{0x30000, 0x10000};
    EmuArea commMonitor{0, 0};
    EmuArea selectId{0xF00000, 0x1000};
    uint32_t emulatorId = 0x445552FF;
    std::string monitorFile = "tolvurin.s";
};

// The byte of emulator memory that tells the on-board Veska Lite variant.
inline constexpr uint32_t kObmProbeAddress = 0xFFFE8006;
inline constexpr uint8_t kObmVariant = '2';

// Fills the record for the cached emulator type; 0 or the probe's failure.
uint32_t SetEmuDefData();
const EmuDefData& GetEmuDefData();

// The library's own directory with its trailing separator.
void InitCurrentPath();
const std::string& GetCurrentPath();
// Tests place the library elsewhere.
void SetCurrentPath(const std::string& directory);
// Whether the library directory followed by name opens for reading.
bool existMonpFile(const std::string& name);
// The monitor-program path; false, with an empty path, when the library's
// folder is unknown or the path does not fit.
bool GetTolvurinFilename(char* path, size_t size);
