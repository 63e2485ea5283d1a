#pragma once

#include <array>
#include <cstdint>

#include "base/QMXVeskaORV2.h"

// Option-setting words inside the flash caches kept in line with the host's
// debug settings: the ID code and the OFS1 debug and voltage-detection bits
// after every cache write, the endian bits and user-boot codes before every
// flash write.
namespace optw {
inline constexpr uint32_t kMdeUser = 0xFFFFFF80, kOfs1 = 0xFFFFFF88, kIdCode = 0xFFFFFFA0, kIdCodeBytes = 16;
inline constexpr uint32_t kUbCodeA = 0xFF7FFFE8, kUbCodeB = 0xFF7FFFF0, kMdeBoot = 0xFF7FFFF8;
// OFS1 debug bits: debug-continue start, single-chip start.
inline constexpr uint8_t kDebugContinue = 2, kSingleChip = 3;
}  // namespace optw

// The byte of the word at address that holds its least significant byte
// (or its most significant one) in a byte order (pure).
constexpr uint32_t LowByteAt(uint32_t address, QMXENM_ENDIAN order) { return address + (order == 1 ? 3 : 0); }
constexpr uint32_t HighByteAt(uint32_t address, QMXENM_ENDIAN order) { return address + (order == 1 ? 0 : 3); }
// The user-boot codes as the cache holds them: as given for a big-endian
// MCU, every 4-byte group reversed for a little-endian one (pure).
std::array<uint8_t, 16> UbCodeImage(const std::array<uint8_t, 16>& code, QMXENM_ENDIAN order);

// Writers into the mat caches; 0 or the failure of the block load.
uint32_t ClrFlashCacheOfsDbg2Sng(QMXENM_ENDIAN order);
uint32_t SetFlashCacheOfsDbg(QMXENM_ENDIAN order);
uint32_t SetFlashCacheOfsLvd(QMXENM_ENDIAN order);
uint32_t SetFlashCacheMdeEndian(uint32_t processorMode, QMXENM_ENDIAN order);
uint32_t SetFlashCacheUbcode(QMXENM_ENDIAN order, const std::array<uint8_t, 16>& code);

// Single adjustments of loaded blocks; 1 when they changed the cache.
uint32_t checkFlashCacheMdeEndian(QMXENM_ENDIAN order);
uint32_t checkFlashCacheUbcode(QMXENM_ENDIAN order);
uint32_t checkFlashCacheOfsDbg(QMXENM_ENDIAN order);
uint32_t checkFlashCacheOfsLvd(QMXENM_ENDIAN order);
uint32_t checkFlashCacheIdcode();

// After every cache write.
void maskIdCodeArea();
// Before a flash write: 0 or the failure of an option-register read.
uint32_t MaskMdeUbCodeArea();

// Set while the reset writes its option-setting change, so that the flash
// write leaves the endian bits and user-boot codes as the check put them.
void SetSkipMdeMskResetOsmFwrite(uint32_t flag);
uint32_t GetSkipMdeMskResetOsmFwrite();
