#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"

// Internal and external RAM writes of an open download, collected in the
// order they came and written by the download close. Each list node holds
// exactly the bytes written, in target address order, with their byte order.

extern "C" {
struct extram_dwnp_info_tag {
    extram_dwnp_info_tag* next;
    uint32_t verify;
    uint32_t start;
    uint32_t size;
    uint32_t units;
    uint8_t order;
    uint8_t* data;
};
QMX_EXPORT_DATA extern extram_dwnp_info_tag* ExtramDwnpTop;
}

inline constexpr uint32_t kErrInRamVerify = 0x01030129, kErrExtRamVerify = 0x0103012A;

// Records an internal RAM write with its bytes; a range outside every cached
// RAM area (or crossing an area's end) is refused with the argument code.
uint32_t SetInRamDwnpInfoPtr(QMXENM_VERIFY_SET verify, uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t units,
                             uint8_t order, const uint8_t* data);
// 1 when a RAM area is cached by the list.
uint32_t DecInramEna(uint32_t start, uint32_t end);
uint32_t WriteInRamData();
void DeleteInRamCacheMem();
uint32_t GetInRamDwnpCacheFlg();
const QMX_ERROR_DETAIL& GetInRamVerifyErrorDetailInfo();
void InitMcuData_Inram();

// Appends an external RAM write with a copy of its bytes.
void SetExtRamDwnpInfo(QMXENM_VERIFY_SET verify, uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t units,
                       uint8_t order, const uint8_t* data);
uint32_t ExtWriteRamData();
void DeleteExtramCacheMem();
extram_dwnp_info_tag* GetExtramDwnInfo();
uint32_t GetExtramDwnpNum();
void SetExtramDwnpNum(uint32_t count);
const QMX_ERROR_DETAIL& GetExtRamVerifyErrorDetailInfo();
void InitMcuData_Extram();

// The byte order of an external bus area (chip select 0 to 7) and of the SDRAM area.
uint32_t GetMcuExtCsEndian(uint32_t area, uint8_t* order);
uint32_t GetMcuExtSdCsEndian(uint8_t* order);

// The verify detail texts of a mismatch: unit size, address, written, read.
QMX_ERROR_DETAIL VerifyDetail(uint32_t code, const QMX_VERIFYERR_DATA& record);
