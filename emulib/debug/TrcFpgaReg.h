#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

// The trace control registers of the emulator's FPGA and its 4 KB trace
// buffer, used when trace goes into the emulator's own trace memory. Every
// register failure ends an operation and is its result.
namespace trc::fpga {
inline constexpr uint32_t kCtrl = 0x400100, kFormat = 0x400102, kReg108 = 0x400108, kBufAddr = 0x40010A,
                          kMemAddr = 0x40010C, kReg10E = 0x40010E, kOption = 0x40011A, kClearArg = 0x40011C,
                          kSizeCode = 0x40011E, kCountCtrl = 0x400120, kCountLow = 0x400122;
inline constexpr uint32_t kBuffer = 0x401000, kBufferHalf2 = 0x401800, kBufferBytes = 4096,
                          kTransferTrigger = 0x4017FE;
// Trace control bits.
inline constexpr uint16_t kRecording = 0x0001, kMemClear = 0x0010, kTraceReset = 0x0040, kFlag7 = 0x0080,
                          kResetFlag = 0x0100, kResetVector = 0x0200, kFlag10 = 0x0400, kTransferBusy = 0x0800,
                          kTraceError = 0x1000, kLostData = 0x2000, kLostMark = 0x8000;
// Block-count control: reset, start, and the busy bit of a running count.
inline constexpr uint16_t kCountReset = 0x2000, kCountStart = 0x1000, kCountBusy = 0x1000;
inline constexpr uint32_t kStopPolls = 100;
inline constexpr uint32_t kErrNotStopped = 0x0103070D;
// How long a self-clearing bit may stay set before the FPGA counts as lost.
inline constexpr uint32_t kWaitMs = 1000;

// The trace data format register for option words 1 and 2 of a trace mode:
// format code in the high byte, option bits in the low byte.
uint16_t FormatRegister(uint32_t w1, uint32_t w2);
// Reads the register until the bits of mask are clear (*value keeps the
// last read); still set after kWaitMs on the shim clock: 0x7F000000.
uint32_t WaitBitsClear(uint32_t address, uint16_t mask, uint16_t* value);
// Register writes in order, up to the first failure.
uint32_t WriteAll(std::initializer_list<std::pair<uint32_t, uint16_t>> writes);
// One read-modify-write: the register takes (value AND keep) OR set.
uint32_t Modify(uint32_t address, uint16_t keep, uint16_t set);
}  // namespace trc::fpga

uint32_t ClrTrcFpgaBuf();
uint32_t ClrTrcFpgaReg();
uint32_t ClrTrcFpgaMem(uint16_t sizeCode);
// Programs format, options and memory size from the kept trace mode.
uint32_t SetTrcDurraFpgaData();
// Waits until the buffer write address stops moving; 0x0103070D when it
// still moves after 100 reads 1 ms apart.
uint32_t CheckTrcFpgaStop();
// The cycle count of all blocks; a register failure comes back in its place.
uint32_t GetTrcFpgaAllBlockCycle();
// The same count with the failure kept apart from it: 0 and *total, or the failure.
uint32_t ReadTrcFpgaAllBlockCycle(uint32_t* total);
uint32_t SetTrcFpgaEnable(int32_t on);
// The filled half of the trace buffer (n the buffer write address) into
// out's even slots from pos on, unpacked when the mode packs its data.
uint32_t GetTrcFpgaBuffData(uint16_t n, uint16_t* out, uint32_t pos);
// Moves the buffer into trace memory and clears it.
uint32_t SetTrcFpgaBuf2Mem(uint16_t* memoryAddress, uint16_t* bufferPosition);
uint32_t ClrTrcFpgaStatus();
uint32_t GetTrcFpgaStatInfo(int32_t* running, int32_t* state, int32_t* flag10, int32_t* flag7);
uint32_t GetTrcDurraMemTmwa(uint16_t* address);
uint32_t GetTrcFpgaTmwba(uint16_t* address);
uint32_t SetFpgaTrctl0_B_lost();
uint32_t SetFpgaTrctl0_Tr_rst();
uint32_t ClrFpgaTrctl0_RstfLost_dTrerr();
uint32_t ClrFpgaTrctl0_Rstf();
uint32_t SetFpgaTrctl0_Rstvc();
// 1 when data were lost, the trace failed or coverage ran in its temporary mode.
uint32_t GetFpgaLost_dOrTrerrOrTmp(int32_t* flag);

// The flag that lets the set-up rewrite format, option and size registers;
// only the first version changes it.
void SetTrcDurraFpgaAllRegFlg(int32_t flag);
int32_t GetTrcDurraFpgaAllRegFlg();
void InitHwOrvFpgaData_Tra();
