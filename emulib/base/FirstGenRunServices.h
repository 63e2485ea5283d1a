#pragma once

// The part of the first-generation seam that run control, resets and the
// session set-up reach and that needs no record type: the single-step start
// state, the RAM monitor's blocks and the coverage measurement.

#include <cstdint>

namespace firstgen {

int32_t isStepContinue();
uint32_t DO_SetSSEN();
// The single-step start and end exports, and the end a run command or a
// reset makes first while the state is on.
uint32_t StartSingleSteps();
uint32_t EndSingleSteps();
uint32_t EndSingleStepsBeforeRun();

// The RAM monitor: all blocks off in the emulator; the kept block flags
// cleared; the kept blocks set again after a reset (Durra board 1 only).
uint32_t ClrRramReg();
void InitQmxIfOrvData_Rrm();
uint32_t SetRamMonitorAgain();
// A Durra of board 1, the one with the RAM monitor.
bool DurraWithRamMonitor();
// Any of the kept RAM-monitor block words is 1.
bool RamMonitorBlockOn();

// Coverage: the set-up a run makes instead of the trace's; the register
// clear of an MCU clear; the kept records and flags cleared.
uint32_t SetGoTrace_CV();
uint32_t ClrCvReg();
void InitQmxIfMcuData_Cv();
// Around a reset: the FPGA's lost and reset reports collected into the
// flags before it; the kept mode and all four kept blocks set again and
// the data cleared after it.
uint32_t CollectCoverageFlags();
uint32_t SetCoverageModeAgain();
uint32_t SetCoverageBlocksAgain();
uint32_t DO_ClrORVCVD();

// The debug settings may select external trace (coverage): a Durra with
// the measuring resource, an MCU class that has it, and no hot-plug start
// pending.
bool ExternalTraceAvailable();

// Whether a system reset is followed by an MCU reset: an MCU in
// debug-continue mode outside user-boot mode, the flash kind 3 group, or an
// option-setting write the system reset made (pure).
bool McuResetAfterSystemReset(uint8_t debugContinue, uint32_t processorMode, uint32_t flashKind,
                              bool optionWritten);

}  // namespace firstgen
