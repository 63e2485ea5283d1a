#pragma once

#include <cstdint>

// Classification of target addresses from the MCU records: the kind, length
// and accessibility of the leading piece of a range, byte order, access
// method and address replacement.

using QMXORVENM_MAREA_TYPE = uint32_t;
namespace marea {
inline constexpr QMXORVENM_MAREA_TYPE kOther = 0, kUserMat = 1, kDataMat = 2, kUserBoot = 3, kExternal = 4;
inline constexpr QMXORVENM_MAREA_TYPE kExtFlash = 5, kExtra = 6, kRam = 7, kMramCode = 8, kMramData = 9;
inline constexpr QMXORVENM_MAREA_TYPE kMramBoot = 10, kMramConfig = 11;
inline constexpr uint32_t kRead = 0, kWrite = 1;
}  // namespace marea

// On-chip-debug register window as the current access level maps it.
inline constexpr uint32_t kDebugWindowFirst = 0x0100B000;
inline constexpr uint32_t kDebugWindowLast = 0x0100FFFF;

// The piece's length never runs past end, and counts in 64 bits: a piece of
// the whole address space is 2^32 bytes.
uint32_t ChkBlockArea(uint32_t start, uint32_t end, uint64_t* length, QMXORVENM_MAREA_TYPE* kind, uint32_t access,
                      uint32_t* valid);
// The byte order of an address from the area records alone: its I/O
// register area's, 0 in the debug register window, its external area's,
// else the target's.
void GetEndianType(uint32_t address, uint8_t* order);
// The same, where an external chip select 0 follows internal ROM: the
// target's byte order while ROM is enabled, the chip select's own setting
// (read from the target) while it is disabled.
uint32_t GetEndianType2(uint32_t address, uint8_t* order);
// The byte order of external memory as its chip select is set up in the
// target: a chip-select window asks that chip select, an SDRAM area the
// SDRAM chip select.
uint32_t GetEndianTypeExtRom(uint32_t address, uint8_t* order);
void GetExtAccessSize(uint32_t start, uint32_t end, uint32_t* size, uint32_t* found);
void ChkAreaAccessMethod(uint32_t start, uint32_t end, uint64_t* length, uint32_t* method, uint32_t* permission);
// Moves start and end by the replacement offset of the access-method entry
// holding start; 1 when an offset was applied.
uint32_t ReplaceAccAddr(uint32_t* start, uint32_t* end, uint32_t* offset);
bool IsMcuInRomArea(QMXORVENM_MAREA_TYPE kind);
bool IsMcuInMramArea(QMXORVENM_MAREA_TYPE kind);
uint32_t IsMcuFcuFirmArea(uint32_t address);

// Byte helpers for big-endian areas.
void OffsetCWriteAddr(uint8_t order, uint32_t address, uint32_t* out);
void ReplaceEndian(uint8_t* buffer, uint32_t accessSize, uint32_t length);
// Each 32-bit value as its 4 bytes in the byte order (1 big: most
// significant first, 0 little), value i at bytes 4i to 4i + 3.
void ReplaceEndianLWord2Byte(const uint32_t* values, uint8_t* bytes, uint8_t order, uint32_t count);
