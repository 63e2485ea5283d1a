#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"

// The library's copy of the target's registers. The host changes the copy;
// run control sends it before each run and reads it back after each stop.
// The caches keep values only: their flag words stay 0.
namespace reg {
inline constexpr uint32_t kSetCount = 35, kSet2Count = 50, kAccCount = 36, kBankRegs = 23;
inline constexpr uint32_t kPc = 19, kPc2 = 23, kStatus = 20, kStatus2 = 24, kSpChoice = 45;
inline constexpr uint32_t kStackSelect = 1u << 17;
inline constexpr uint32_t kAll = 255;

// The given registers of the first set merged into the cache.
void MergeXReg(const QMXORV_REG_DATA& given, QMXORV_REG_DATA& cache, uint32_t coreType);
// The given registers of the second set merged into the cache at an access
// level (current version only, as is everything of the second set).
void MergeXReg2(const QMXORV_REG2_DATA& given, QMXORV_REG2_DATA& cache, uint8_t level, uint32_t coreType);
// The second set as the host sees it at access level 1.
void MaskXReg2(QMXORV_REG2_DATA& record);
// Accumulator values 0 to 34 whose flag is 1.
void MergeAReg(const QMXORV_AREG_DATA& given, QMXORV_AREG_DATA& cache);
}  // namespace reg

QMXORV_REG_DATA& GetRegData_ORV();
// Current version only.
QMXORV_REG2_DATA& GetReg2Data_ORV();
QMXORV_AREG_DATA& GetARegData_ORV();
// The program counter that run control starts from and reads back: entry 19
// of the first set in the first version, which has no second set.
uint32_t& RunPcData();

// Reset values into the caches.
void InitQmxRegData();
// The second set's part of them.
void InitQmxReg2Data(bool banked, bool otherCore);
void InitQmxIfMcuData_Reg();
