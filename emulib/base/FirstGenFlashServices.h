#pragma once

// The part of the first-generation seam that the flash writer, the download
// close and the break-point check reach: the first version's flash control
// registers per flash kind, its data-flash read enable, its option-word
// checks in the extra-area cache, the Qub's write start in pieces, its
// download close and its software-break check.

#include <cstdint>

struct QMX_DWNP_CHKSUM_DATA;
struct QMX_FCLR_DATA_ORV;

namespace firstgen {

uint32_t ErrorChk_Pb(int32_t breakKind, uint32_t address);
uint32_t DO_DWNP_CLOSE(QMX_DWNP_CHKSUM_DATA* checksums);

uint32_t PROT_MCU_FWRITESTART_Qub(int32_t open, int32_t eraseListFlag, const QMX_FCLR_DATA_ORV* eraseList,
                                  uint8_t writeProgram, uint8_t byteOrder);
// 1 saves the group's registers, any other value restores them.
uint32_t escFlashAccessSfrArea_ORVA1(int32_t save);
uint32_t escFlashAccessSfrArea_ORVB2(int32_t save);
uint32_t escFlashAccessSfrArea_ORVC4(int32_t save);
uint32_t setRegDataFlashReadEnable_ORVA1(int32_t open);
uint32_t getRegDataFlashReadBlockEnable_ORVA1(uint32_t address, int32_t* enabled);
int32_t CheckExtraCacheMdeEndian(uint8_t byteOrder);
uint32_t CheckExtraCacheMdeBankmd(int32_t* changed, int32_t check);
uint32_t CheckExtraCacheBanksel(uint8_t startupBank, int32_t* changed, int32_t* unchanged, int32_t check);

}  // namespace firstgen
