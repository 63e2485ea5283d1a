#pragma once

#include <cstdint>

#include "base/FirstGenRunServices.h"
#include "link/QMXCoverageCmd.h"

// The Durra's coverage measurement: up to four 4 MB address blocks whose
// coverage words the emulator's FPGA keeps in its trace memory while trace
// runs in a fixed free-trace mode.
namespace firstgen {

inline constexpr uint32_t kErrCoverageSameBlock = 0x01030E00, kErrCoverageBlockOff = 0x01030E01,
                          kErrCoverageNoData = 0x01030E02, kErrCoverageLost = 0x01030E03,
                          kErrCoverageReset = 0x01030E04, kErrCoverageLostReset = 0x01030E05,
                          kErrCoverageUnselected = 0x01030E06;
inline constexpr uint32_t kCoverageBlockSize = 0x400000;

// Coverage instead of trace in the debug settings.
bool CoverageSelected();

// The kept mode and blocks and the two flags that collect the FPGA's
// reports until the next data clear.
const QMXORV_CVM_DATA& GetCoverageMode_ORVInfo();
const QMXORV_CVB_DATA& GetCvb_ORVInfo();
int32_t GetCoverageLostFlag();
void SetCoverageLostFlag(int32_t flag);
int32_t GetCoverageResetFlag();
void SetCoverageResetFlag(int32_t flag);

// The trace mode record that runs coverage for a mode: 0 and the record, or
// the refusal of a bad kind or third word.
struct CoverageRm {
    uint32_t result;
    uint32_t rm[9];
};
CoverageRm CoverageTraceMode(const QMXORV_CVM_DATA& mode);

// The six exports' bodies (the export frame adds the warning steps).
uint32_t SetCVM(const QMXORV_CVM_DATA* mode);
uint32_t GetCVM(QMXORV_CVM_DATA* mode);
uint32_t SetCVB(uint32_t blockMask, const QMXORV_CVB_DATA* blocks);
uint32_t GetCVB(QMXORV_CVB_DATA* blocks);
uint32_t GetCVD0(QMXORVENM_CV_BLKNO block, uint32_t start, uint32_t end, uint32_t* words);
uint32_t ClrCVD();

uint32_t DO_SetORVCVM(const QMXORV_CVM_DATA& mode);
uint32_t DO_SetORVCVB(uint32_t blockMask, const QMXORV_CVB_DATA& blocks);
uint32_t DO_GetORVCVD0(QMXORVENM_CV_BLKNO block, uint32_t start, uint32_t end, uint32_t* words);

}  // namespace firstgen
