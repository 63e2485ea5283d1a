#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"

// Starting, stopping and stepping the target, and why it stopped. Every run
// prepares the target in a fixed order: registers, on-chip break control,
// break instructions, trace, events, counters, pending flash data, then the
// cache-invalidate bracket and the start command.

// What a deliverable adds to its host's runs: a step after every go
// preparation, just before the cache-invalidate bracket (its failure ends
// the go), and a step when the stop command has stopped the target and
// whenever the program-state poll finds it stopped, which reports nothing.
// Reset-and-go, steps and internal runs pass none.
using RunHook = uint32_t (*)();
using StopHook = void (*)();

uint32_t DO_GO(uint32_t startSetting, uint32_t address, RunHook beforeStart = nullptr);
// A go with breaks leaves out the step over the break at its start address
// when startBreakStays says that break is to stay in the target.
using BreakQuery = bool (*)(uint32_t address);
uint32_t DO_GB(uint32_t startSetting, uint32_t address, RunHook beforeStart = nullptr,
               BreakQuery startBreakStays = nullptr);
uint32_t DO_RSTG();
uint32_t DO_GPB(uint32_t startSetting, uint32_t start, uint32_t breakAddress, uint32_t internal,
                RunHook beforeStart = nullptr);
uint32_t DO_GPBA(uint32_t startSetting, uint32_t start, uint32_t stop, QMXDurra_STEP_DATA* record,
                 RunHook beforeStart = nullptr);
uint32_t DO_STEP(QMXDurra_STEP_DATA* record, uint32_t stepKind);
// afterStop runs once the stop command succeeded, before the run state says stopped.
uint32_t DO_STOP(StopHook afterStop = nullptr);
// stopped runs whenever the program state says stopped, at the end of the
// poll once the break handling succeeded: at a new stop and at every later
// poll of a stopped target.
uint32_t DO_GetORVPROG(QMXORV_PROG_DATA* record, StopHook stopped = nullptr);
uint32_t DO_GetORVBRKF(uint32_t* cause, uint32_t* pattern, uint8_t* byte1, uint8_t* byte2);

// Break handling after the target stopped: registers back, what the run
// borrowed given back.
uint32_t McuBreak_ORV();
// Refreshes the run state from the emulator and returns it: 1 running, 0
// stopped (also when the status or program-state poll fails, which leaves
// the kept state alone), or the failure of the break handling of a stop it
// finds, which callers take as "running".
uint32_t IsMcuRun();
// What a deliverable adds to the run-state query: while heldRunning is true,
// a program state that says the target runs wins over the status (the
// emulator resumes it from its own breaks). The query runs no stop step: a
// stop it finds is the host's to see through the stop command or the
// program-state poll.
void SetRunStateHold(bool (*heldRunning)());
// Reads whether internal ROM is enabled in the current processor mode.
uint32_t SetPmodeInRomReg2Flg();

// Register caches to and from the target (second set and accumulators).
uint32_t WriteRunRegisters();
uint32_t ReadRunRegisters();

// The longest step-over wait for a called routine to return.
inline constexpr uint32_t kStepOverWaitMs = 3000;
