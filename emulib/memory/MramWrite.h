#pragma once

#include <cstdint>
#include <vector>

#include "base/QMXVeskaORV2.h"

// MRAM is programmed in whole write units: writes are widened to units,
// programmed at once with the MRAM write command or, while a download is
// open, collected in the MRAM download list that the download close programs.

extern "C" {
// One collected MRAM write (bytes in target-memory order).
struct mram_dwnp_info_tag {
    mram_dwnp_info_tag* next;
    uint8_t verify;
    uint8_t kind;  // 0 code MRAM, 1 the other MRAM areas
    uint32_t start;
    uint32_t size;
    uint32_t bytes;
    uint8_t* data;
};
QMX_EXPORT_DATA extern mram_dwnp_info_tag* MramDwnpTop;
}

inline constexpr uint16_t kCmdMramWrite = 0x285E;
// The on-chip debug mode word that a debug-continue MRAM write keeps.
inline constexpr uint32_t kOcdModeWord = 0x06C4EC30;
// The start-up bank registers of the MRAM option area; which one applies
// follows the dual-select byte of kDualSelect (0: kBankSelSingle).
inline constexpr uint32_t kDualSelect = 0x86C2E9E0, kBankSelSingle = 0x86C2E9B0, kBankSelDual = 0x06C2EC60;

// A write widened to whole write units.
struct MramUnits {
    uint32_t start = 0;
    std::vector<uint8_t> buffer;
    uint32_t units = 0;
};
// Unit U (0: the data go unchanged), access size, start and data; the head
// and tail of the first and last unit are read from the target.
uint32_t SetMramCacheMem(uint32_t unit, QMXENM_MACCESS_SIZE size, uint32_t start, const uint8_t* data,
                         uint32_t bytes, MramUnits* out);
// Keeps the memory-type word inside a buffer consistent.
void SetMemtypeCorr(uint32_t start, uint8_t* buffer, uint32_t length, uint8_t flag);

uint32_t PROT_MCU_MRAMWRITE(uint8_t mode, uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t bytes,
                            const uint8_t* data);
// Units of a byte count by access size (byte, word, long).
uint32_t MramUnitCount(QMXENM_MACCESS_SIZE size, uint32_t bytes);

// The write unit of an MRAM area kind (0 when the MCU gives none).
uint32_t MramWriteUnit(uint32_t kind);
// One part of a memory write, fill or code write to MRAM; bytes in
// target-memory order, `order` the part's byte order. With `collect` (a
// download open) it goes to the MRAM download list, else it is programmed
// now (the configuration area always collects).
uint32_t WriteMramPart(uint32_t kind, uint32_t start, const uint8_t* data, uint32_t bytes, uint8_t order,
                       bool collect);
// Dual-bank mode selection of a code-MRAM write.
uint32_t ChkMrcAreaDualMode(uint32_t address, uint8_t* mode);

mram_dwnp_info_tag* GetMramDwnInfo();
void DeleteInMramCacheMem();
