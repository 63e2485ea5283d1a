#pragma once

#include <array>
#include <cstdint>

#include "debug/TraceRecords.h"

// The trace mode the host chose, turned into the values of the on-chip trace
// registers; the watermark; the register clear, stop and restart steps that
// run control, reset and the trace reading use.
namespace trc {

inline constexpr uint32_t kErrRange1 = 0x0103070B, kErrRange2 = 0x0103070C, kErrBusy = 0x0103070D;
inline constexpr uint32_t kErrNoStop = 0x0103070E, kErrStopHotPlug = 0x0103070F;
inline constexpr uint32_t kErrNoWatermark = 0x01030712, kErrWatermark = 0x01030713;
inline constexpr uint32_t kErrNoTraceMemory = 0x0103070A, kErrCoverageSelected = 0x01030711;
inline constexpr uint32_t kMaxWatermark = 510;
inline constexpr uint32_t kBusyPolls = 100;

using Rm = std::array<uint32_t, 9>;
Rm DefaultRm();
inline uint32_t ModeNumber(const Rm& rm) { return rm[0] >> 24; }

// Low mode bits and the emulator's trace mode byte of a mode number (0 to 9).
struct ModeBits {
    uint32_t bits;
    uint8_t byte;
};
ModeBits ModeTable(uint32_t mode);

// What the register values depend on besides the kept record.
struct RegContext {
    bool field12 = true;       // trace register layout field 12 is 1
    bool field24 = false;      // trace register layout field 24 is not 0
    uint32_t fpuKind = 0;      // 2 adds option word 2 bit 0 to 0x820
    uint32_t watermarkOn = 0;  // bit 0 goes to the buffer control
};
uint32_t Ctrl800(const Rm& rm, const RegContext& c);
uint32_t Reg808(const Rm& rm, const RegContext& c);
uint32_t Reg820(const Rm& rm, const RegContext& c);
uint32_t BufCtrl810(const Rm& rm, const RegContext& c);

// The argument check of a trace mode record: 0 or the refusal.
uint32_t ChkORVRMArg(const Rm& rm, uint32_t addressLimit, bool field11);
// The first version's check: `durraMemory` is a Durra with trace memory,
// without which modes 1, 2 and 5 cannot record.
uint32_t ChkORVRMArgFirstGen(const Rm& rm, uint32_t addressLimit, bool field11, bool durraMemory);
inline bool NeedsTraceMemory(uint32_t mode) { return mode == 1 || mode == 2 || mode == 5; }

// The mode a run without break trace (`breakTrace` 0) records in: modes
// that stop on a full trace become their free or plain counterpart; a
// Durra with trace memory keeps 2 and 3 in its memory.
uint32_t RunMode(uint32_t mode, uint32_t breakTrace, bool durraMemory);

// Trace-memory size in bytes of a size code.
uint32_t getTrcMemByteSize(int32_t code);

}  // namespace trc

const trc::Rm& GetRmDataInfo();
// The kept record after the copy step of a mode setting: word 1 and 2 masked.
void KeepRmData(const trc::Rm& rm);
// The whole record as given, for a mode the library builds itself.
void SetRmDataInfo(const trc::Rm& rm);
void SetRmModeData(uint32_t word);
void SetRmInitialData(uint32_t word);
// The previous mode: set flag and mode number.
void setRmOldMode();
struct RmOldMode {
    int32_t set;
    uint32_t mode;
};
const RmOldMode* GetRmOldMode();

// Option word 1 with the trace clock divider code the library chooses.
uint32_t ClockWord(uint32_t word1, uint32_t* out);
uint32_t DO_SetORVRM(const trc::Rm& rm);
uint32_t DO_SetORVTRSTP(QMXENM_TRSTP trstp);
uint32_t DO_SetORVWM(int32_t on, uint32_t value);
uint32_t DO_GetORVWM(int32_t* on, uint32_t* value);

// Before a run (1 with break trace) and after a reset.
uint32_t SetTrace(uint32_t mode);
uint32_t SetTrcOcdData();
uint32_t ClrTrcReg();
uint32_t ClrTrcOCDReg();
uint32_t SetTrcOcdRst();
uint32_t SetTrcOcdStp(QMXENM_TRSTP stp);
uint32_t setTrStp(QMXENM_TRSTP stp);
uint32_t setTrRst();
uint32_t CheckTrcOcdStop();
uint32_t OpenTrcBuff(uint32_t value);
uint32_t GetTrcInramMode();
uint32_t GetTrcFreeMode();
uint32_t GetDurraTrcMemSize();
void SetClrTrcMemSize();
void SetNeedTrcDurraFpgaHotplug(int32_t flag);
int32_t GetNeedTrcDurraFpgaHotplug();
float GetTRCLKCalc(uint32_t count);
// The record-kind codes handed to the decoder of the emulator trace memory.
const std::array<uint16_t, 6>& GetTrcKindCodes();

// The trace stop of a status read (emulator part of the status): only the
// first version uses the emulator's own trace memory and stops it there.
uint32_t StopDurraTrc(uint32_t* emulatorPart, int32_t* stopped);

void InitQmxIfOrvData_Tra();
void InitQmxCmdOrvData_Tra();
