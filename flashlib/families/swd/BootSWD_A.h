#pragma once

#include "api/FlashSession.h"
#include "api/core/Types.h"

// Command layer of the SWD family: debug-port and access-port registers,
// target memory and core registers through the system memory access port,
// the device's OCD registers through access port 1, and the runner of the
// flash library that sits in target RAM. Every SELECT write goes through the
// session's SELECT cache, so SELECT is written only when the wanted access
// port or bank changes.
class BootSWD_A {
public:
    static constexpr u8 DP_ABORT = 0x0;  // DPIDR when read
    static constexpr u8 DP_CTRL_STAT = 0x4;
    static constexpr u8 DP_SELECT = 0x8;
    static constexpr u8 DP_RDBUFF = 0xC;
    static constexpr u8 BANK_CTRL_STAT = 0;
    static constexpr u8 BANK_TARGETID = 2;

    static constexpr u8 AP_CSW = 0x00;
    static constexpr u8 AP_TAR = 0x04;
    static constexpr u8 AP_DRW = 0x0C;
    static constexpr u8 AP_MEMORY = 0;
    static constexpr u8 AP_OCD = 1;

    static constexpr u32 DHCSR = 0xE000EDF0;
    static constexpr u32 DCRSR = 0xE000EDF4;
    static constexpr u32 DCRDR = 0xE000EDF8;
    static constexpr u32 DEMCR = 0xE000EDFC;

    // Offsets in the flash library's command block.
    static constexpr u32 BLOCK_ARGUMENTS = 4;
    static constexpr u32 BLOCK_RESULT = 16;
    static constexpr u32 BLOCK_SIZE = 32;  // cleared before the library starts
    enum FlashLibraryCommand : u8 { CMD_INIT = 1, CMD_UNINIT = 2, CMD_ERASE = 5, CMD_WRITE = 6 };
    static constexpr u64 COMMAND_TIMEOUT_MS = 3000;

    // The bank counts only for register 0x4.
    static u32 WriteDP(const FlashSession& session, u8 reg, u8 bank, u32 value);
    static u32 ReadDP(const FlashSession& session, u8 reg, u8 bank, u32* value);
    static u32 WriteAP(const FlashSession& session, u8 ap, u8 reg, u32 value);
    static u32 ReadAP(const FlashSession& session, u8 ap, u8 reg, u32* value);

    static u32 CpuMemWriteU8(const FlashSession& session, u32 address, u8 value);
    static u32 CpuMemWriteU16(const FlashSession& session, u32 address, u16 value);
    static u32 CpuMemWriteU32(const FlashSession& session, u32 address, u32 value);
    static u32 CpuMemReadU8(const FlashSession& session, u32 address, u8* value);
    static u32 CpuMemReadU16(const FlashSession& session, u32 address, u16* value);
    static u32 CpuMemReadU32(const FlashSession& session, u32 address, u32* value);
    static u32 CpuMemWrite(const FlashSession& session, u32 address, const u8* data, u32 count);
    static u32 CpuMemRead(const FlashSession& session, u32 address, u8* buffer, u32 count);
    // Writes setBits | (old & ~clearMask).
    static u32 CpuMemReadModifyWriteU32(const FlashSession& session, u32 address, u32 setBits, u32 clearMask);

    // Core registers by their selector index: 0-12 R0-R12, 13 SP, 14 LR, 15 PC, 16 xPSR.
    static u32 CpuRegWrite(const FlashSession& session, u32 index, u32 value);
    static u32 CpuRegRead(const FlashSession& session, u32 index, u32* value);
    static u32 SetResetVectorCatch(const FlashSession& session, bool on);
    static u32 HaltCpu(const FlashSession& session);
    static u32 RunCPU(const FlashSession& session);
    // Releases the reset line the link holds and stops the core at its reset vector.
    static u32 ResetReleaseAndHalt(const FlashSession& session);

    static u32 OcdRegWriteU32(const FlashSession& session, u32 address, u32 value);
    static u32 OcdRegReadU32(const FlashSession& session, u32 address, u32* value);

    // The flash library's commands; all but Write wait for the end.
    static u32 Init(const FlashSession& session, u32 a1, u32 a2, u32 a3);
    static u32 UnInit(const FlashSession& session, u32 a1);
    static u32 Erase(const FlashSession& session, u32 address);
    static u32 Write(const FlashSession& session, u32 address, u32 count, bool firstBuffer);
    static u32 SetupWriteData(const FlashSession& session, u32 count, const u8* data, bool firstBuffer);
    // One poll of the running write: true once it ended (or a read failed),
    // the final result code then in `result`.
    static bool CheckWriteEnd(const FlashSession& session, u32* result);
    // Reads the inclusive range start..end.
    static u32 Read(const FlashSession& session, u32 start, u32 end, u8* buffer);
};
