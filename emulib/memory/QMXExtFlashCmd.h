#pragma once

// Host interface of the external flash writer: the definition record of one
// flash (packed to 1 byte, little-endian as it lies in the host's memory),
// the library's table of four, the export that fills it, and the words of
// the script line being parsed.

#include <stddef.h>
#include <stdint.h>

#include "base/QMXVeskaORV2.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

#define QMX_EXTF_COUNT 4
#define QMX_EXTF_SECTORS 4096
#define QMX_EXTF_PATH 1024
#define QMX_EXTF_PROGRAM 8192

// One external flash. A sector count of 0 marks the entry as not defined.
// Sector handling: 0 keep bytes not written, 1 they become 0xFF, 2 skip the
// sector. Bus configuration: 3 one 16-bit chip, 4 two 8-bit chips on a
// 16-bit bus, 5 one 8-bit chip; 0 to 2 the 32-bit buses. Command set: 0
// JEDEC, otherwise CUI. Scripts run: 0 first, 2 after the work RAM is
// saved, 1 after it is restored, 3 last (0 and 1 for an external work RAM only).
typedef struct st_extf_info {
    uint16_t sectorCount;
    uint8_t chipErase;
    uint16_t chipEraseTimeout;  // seconds
    uint32_t sectorStart[QMX_EXTF_SECTORS];
    uint32_t sectorSize[QMX_EXTF_SECTORS];
    uint8_t sectorMode[QMX_EXTF_SECTORS];
    uint32_t areaStart;
    uint32_t areaEnd;
    char script2[QMX_EXTF_PATH];
    char script3[QMX_EXTF_PATH];
    uint32_t reserved1;
    uint32_t workRamStart;
    uint16_t workRamSize;
    uint8_t workRamAccess;
    uint8_t workRamLocation;  // 0 internal RAM, otherwise external memory
    char script0[QMX_EXTF_PATH];
    char script1[QMX_EXTF_PATH];
    uint32_t programParamA;
    uint16_t programParamB;
    uint16_t makerCode;
    uint16_t deviceCode;
    uint16_t sectorEraseTimeout;  // milliseconds
    uint8_t reserved2;
    uint8_t lockHandling;  // non-zero: unlock and erase locked sectors
    uint8_t busConfig;
    uint8_t commandSet;
    uint16_t jedecAddress[6];
    uint8_t program[QMX_EXTF_PROGRAM];
} st_extf_info;

#pragma pack(pop)

// The library's definitions; entry n describes external flash n.
QMX_EXPORT_DATA extern st_extf_info e_ExtfInfo[QMX_EXTF_COUNT];

// The script line being parsed: its words (the command word first, at most
// six, each terminated) and their number. A line holds at most 255
// characters, so a word fits its 256 bytes.
#define QMX_SCRIPT_WORDS 6
#define QMX_SCRIPT_WORD 256
QMX_EXPORT_DATA extern int32_t Argc;
QMX_EXPORT_DATA extern char Argv[QMX_SCRIPT_WORDS][QMX_SCRIPT_WORD];

// Takes the four definitions; 0x01000000 (nothing stored) when a defined
// entry does not fit the library's tables or its work RAM does not lie in one
// area of its kind.
QMX_EXPORT uint32_t QMXCmd_SetEXTF(const st_extf_info* records);

#ifdef __cplusplus
}
static_assert(sizeof(st_extf_info) == 49205);
static_assert(offsetof(st_extf_info, sectorMode) == 32773);
static_assert(offsetof(st_extf_info, script2) == 36877);
static_assert(offsetof(st_extf_info, workRamStart) == 38929);
static_assert(offsetof(st_extf_info, script0) == 38937);
static_assert(offsetof(st_extf_info, programParamA) == 40985);
static_assert(offsetof(st_extf_info, busConfig) == 40999);
static_assert(offsetof(st_extf_info, program) == 41013);
#endif
