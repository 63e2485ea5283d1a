#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"
#include "mcu/McuResult.h"
#include "memory/ExtFlashDef.h"

// The external flash writer: while a download is open, data for an external
// flash collect sector by sector in a cache and are programmed by the
// host's write program, loaded into a saved and later restored work RAM.

inline constexpr uint32_t kErrExtFlashOp = 0x01060000;      // erase or program failed
inline constexpr uint32_t kErrExtFlashVerify = 0x01060002;  // sector read back differently
inline constexpr uint32_t kErrExtFlashId = 0x01060004;      // identification mismatch
inline constexpr uint32_t kErrExtScriptFile = 0x01060005;   // script cannot be opened or read
inline constexpr uint32_t kErrExtProgramLoad = 0x01060006;  // write program read back differently
inline constexpr uint32_t kErrExtScriptVerify = 0x01060007;

// Takes over a piece inside one external flash while a download is open.
uint32_t ExtMemWrite(uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify, QMXENM_MACCESS_SIZE size,
                     const uint8_t* data, QMX_VERIFYERR_DATA* record, uint32_t* taken);
uint32_t ExtWriteFlashStart(uint32_t start, uint32_t end);
// The verify setting comes from the write start; the arguments are not read.
uint32_t ExtWriteFlashData(QMXENM_VERIFY_SET verify, QMX_VERIFYERR_DATA* record);
uint32_t ExtWriteFlashEnd();

// 1 when nothing is pending, 0 when the sector cache holds unwritten data.
uint32_t GetExtFlashWriteFlg();
QMXENM_VERIFY_SET GetExtFlashVerify();
void ClrExistLockSectFlg();
uint32_t GetExistLockSectFlg();
// 0x01060008 when a locked sector was skipped.
uint32_t WarningChk_ExtFlashWriteErr();
// The identification detail of the last mismatch.
const QMX_ERROR_DETAIL& GetExtFlashErrorDetailInfo();
void InitExtFlashWrite();
void InitMcuData_Extflash();

// What the command sets need of the write state.
uint8_t ExtCurrentFlash();
uint16_t ExtCurrentSector();
// Keeps the first error; later sector writes return it.
void RecordExtFlashError(uint32_t code);
void SetExtSectorLock(uint8_t flash, uint16_t sector);
bool ExtSectorLocked(uint8_t flash, uint16_t sector);
// The identification check (type 5) with the record's expected codes, once
// per flash and download; a failure is recorded with its detail.
uint32_t ExtIdentify(uint8_t flash);
// A failed identification check: records the code and builds the detail.
uint32_t ExtIdentificationFailed(uint32_t code);

// Waits until more than the given milliseconds have passed on the tick count.
void COM_WaitMs(uint32_t milliseconds);
