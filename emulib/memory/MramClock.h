#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"

// The MRAM sequencer's clocks, the security attribution registers and the
// cache invalidation around runs, on MCUs with MRAM.

inline constexpr uint32_t kErrMramClock = 0x01030140;

// The I/O register address to use at the current access level.
uint32_t GetSecrityAccessRegAddr(uint32_t address);
// A register value from its bytes (most significant first) by access size.
uint32_t ConvIoRegData(const uint8_t* bytes, QMXENM_MACCESS_SIZE size);

// The clock registers the check works from.
struct MramClockRegs {
    uint32_t source = 0;     // system clock source select
    uint32_t sckdivcr = 0;   // dividers 1 and 2
    uint32_t sckdivcr2 = 0;  // dividers 3 and 4
    uint32_t pllcr = 0;
    uint32_t pllccr2 = 0;
    uint32_t hocoSelect = 0;
};
// What the check makes of them: the result (0 or kErrMramClock), the source
// frequency and the two sequencer clocks, all integer MHz.
struct MramClockPlan {
    uint32_t result = 0;
    uint32_t source = 0;
    uint32_t mri = 0;
    uint32_t mrp = 0;
};
MramClockPlan CalcMramClock(const MramClockRegs& regs, float mainClock);

uint32_t SaveMramClockRegData();
uint32_t CheckMramClock();
uint32_t ChangeMramClock();
// Before an MRAM write: clocks checked or changed, MRAM opened for writing.
// Whatever was changed is put back when it fails.
uint32_t CheckAndChangeMRAMClock();
uint32_t RestoreMramClock();
uint32_t SetMramSettingForRead();
uint32_t SetMramRestoreForRead();
uint32_t ChangeSecurityAttributionReg();
uint32_t RestoreSecurityAttributionReg();

uint32_t CacheInvlidCheck();
uint32_t CacheInvlidRestore();
// Sends the debug settings with another clock-change permission; the kept
// record stays as it is.
uint32_t SetDbgClkChg(uint32_t permission);

void InitMcuData_MramClock();
