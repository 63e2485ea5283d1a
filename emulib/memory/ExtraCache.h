#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"

// Host-side copy of the extra area: option-setting words that some MCU groups
// keep outside the flash mats, in eight lines of 16 bytes. Byte i mirrors
// target address read start + i; the line flags mark what the flash writer
// programs.
namespace xcache {
inline constexpr uint32_t kBytes = 128, kLineBytes = 16, kLines = kBytes / kLineBytes;
inline constexpr uint32_t kMaxPiece = 8192;
}  // namespace xcache

// Where the extra area lies and where its option words are, from the MCU
// definition record. Positions are in the extra area's own numbering.
struct ExtraLayout {
    uint32_t readStart = 0;
    uint32_t writeBase = 0;
    uint32_t size = 0;  // at most the cache's room
    uint32_t banFirst = 0, banLast = 0;
    uint32_t endianPos = 0, ofs1Pos = 0, idFirst = 0, idLast = 0, tmPos = 0, fawPos = 0;
};
ExtraLayout GetExtraLayout();

uint32_t UpdateExtraCache();
uint32_t SetExtraCache(QMXENM_ENDIAN order);
uint32_t GetExtraCacheSet();
void SetExtraCacheSet(uint32_t flag);
uint8_t* GetExtraCacheAddr(uint32_t offset);
// Line and area write flags.
uint32_t GetExtraLineWrite(uint32_t line);
uint32_t GetExtraAreaWrite();
void FlagExtraLine(uint32_t offset);
void ClearExtraWriteFlags();
// Loaded, line and area flags back to 0.
void InitExtraCacheFlags();
// Drops the line flags of the lines that downloads must not write.
void maskBanDwnpExtraAArea();
// Enters count units written at start (target addresses, data in target
// order); units outside the extra area are ignored.
uint32_t SetExtraCacheMem(uint32_t start, uint32_t count, uint32_t unit, const uint8_t* data, uint32_t patternLength);

// Adjustments of single option words in the extra cache; each returns 1
// when it changed the cache and flags the line and the area.
uint32_t CheckExtraCacheData(QMXENM_ENDIAN order, uint32_t position, uint32_t value);
uint32_t CheckExtraCacheOfsDbg(QMXENM_ENDIAN order);
// Whether the bits of mask in the least significant byte of the word at a
// position differ from bits; with apply they are set and the line flagged.
// 0 for a word outside the area.
uint32_t CheckExtraCacheWordBits(QMXENM_ENDIAN order, uint32_t position, uint8_t mask, uint8_t bits, bool apply);
// The least significant byte of the OFS1 word (0xFF outside the area).
uint8_t GetExtraCacheOfs1Low(QMXENM_ENDIAN order);
uint32_t checkExtraCacheOfsLvd(QMXENM_ENDIAN order);
uint32_t checkExtraCacheIdcode();
uint32_t CheckExtraCacheFawFspr(QMXENM_ENDIAN order);
uint32_t setExtraCacheTmData(QMXENM_ENDIAN order);
// Writers used by the power-off and processor-mode paths (always 0).
uint32_t ClrExtraCacheOfsDbg2Sng(QMXENM_ENDIAN order);
uint32_t SetExtraCacheOfsLvd(QMXENM_ENDIAN order);
