#pragma once

#include <cstdint>

#include "memory/MemArea.h"

// The first version's memory-area classification: what kind of memory the
// start of a range lies in and how far that stretch reaches. Every access,
// download and erase of the first-version memory engine cuts its range with
// it.
namespace firstgen {

// The on-chip debug register area, at fixed addresses.
inline constexpr uint32_t kOcdAreaFirst = 0x00084000;
inline constexpr uint32_t kOcdAreaLast = 0x00085FFF;

// What the classification reads besides the MCU area record.
struct AreaSettings {
    uint32_t ocdAccess = 0;  // 1 writes only, 2 always, 3 reads only, other never
    uint32_t flashKind = 0;  // firmware control record; 3 has the extra area
    uint32_t extraRamEntry = 0;
    uint32_t extraFlashFirst = 0;  // the extra area's flash-written part
    uint32_t extraFlashLast = 0;
    bool romDisabled = false;
    bool downloadOpen = false;
    bool tmEnabled = false;
    bool (*inTmArea)(uint32_t address) = [](uint32_t) { return false; };
    bool (*inExtFlashRom)(uint32_t start, uint32_t end) = [](uint32_t, uint32_t) { return false; };
};

struct AreaStretch {
    uint64_t length = 0;
    QMXORVENM_MAREA_TYPE kind = marea::kOther;  // the kinds up to marea::kRam
    int32_t known = 0;
    bool touchesTmArea = false;  // a user-mat stretch in the TM area
    uint32_t tableWalks = 0;     // passes over an area list, for cost checks
};

// The stretch that begins at start, at most up to end (an end below start
// reads as start). Its cost grows with the number of areas, never with the
// bytes of an unmapped stretch; a stretch of all 2^32 addresses is one of
// 2^32 bytes.
AreaStretch ClassifyArea(const uint8_t* areaRecord, const AreaSettings& settings, uint32_t start, uint32_t end,
                         bool write);

// The settings as the kept records and the library's state give them now.
AreaSettings CurrentAreaSettings();

}  // namespace firstgen
