#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"

// Telling the emulator about the work programs and writing them into the
// work area of target RAM.
inline constexpr uint16_t kCmdSetSrm = 0x2837;

uint32_t PROT_MCU_SetSRM(const QMX_SRM_DATA& settings);
// The command, then the programs the kept settings call for; both writes are
// tried and the first failing one is returned.
uint32_t DO_SetSRM(const QMX_SRM_DATA& settings);
// The host's settings: refused while the target runs (but for a confirmed
// hot plug) or when they do not fit the MCU, else kept and applied.
uint32_t ApplySrmSettings(const QMX_SRM_DATA& settings);
// The emulator forgets the work area (all fields 0).
uint32_t ClrSRM();
// The work program the kept settings call for, written into its range of
// the work area (verify off); nothing is written when neither work-program
// function is on.
uint32_t WriteSrmWorkProgram();
