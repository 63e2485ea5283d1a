#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"

// The software break points the host set, the break points removed while
// their break instruction was in memory, the break mode and the write flag
// the code reads consult. Only state: the memory work is run control's.


struct QMX_PBCLR_DATA {
    uint32_t count = 0;
    uint32_t address[256] = {};
    uint8_t code[256] = {};
};

namespace pb {
inline constexpr uint32_t kMaxPoints = 256;
inline constexpr uint8_t kBreakCode = 0x01;
inline constexpr uint32_t kFree = 0, kSet = 2, kInMemory = 3;
// Break mode bits.
inline constexpr uint32_t kModeSoftware = 1, kModeEvent = 2, kModePreEvent = 4, kModeMax = 7;

// Inserts a set entry keeping the addresses ascending; false when full.
bool Insert(QMX_PB_DATA& table, uint32_t address, uint8_t code, uint32_t state);
// Removes the set entry at address (the entries above move down, the last is
// zeroed); false when there is none. The removed entry is given back.
bool Remove(QMX_PB_DATA& table, uint32_t address, uint8_t* code, uint32_t* state);
// Index of the set entry at address, or -1.
int32_t Find(const QMX_PB_DATA& table, uint32_t address);
}  // namespace pb

const QMX_PB_DATA& GetPbData();
QMX_PB_DATA& PbDataForUpdate();
const QMX_PBCLR_DATA& GetPbClrData();
// 1 when a break point in state 2 or 3 is at the address.
uint32_t SearchBrkPoint(uint32_t address, const QMX_PB_DATA& table);
// State 2 becomes 3 for direction 1, 3 becomes 2 for direction 0.
void UpdatePbData(uint32_t address, uint8_t direction);
void SetPbClrTbl(uint32_t address, uint8_t code);
void ClrPbClrTbl();
// A memory write put `code` over the break instruction at a code address:
// the entry there in state 3 becomes state 2 with `code` as its saved byte.
void PbWrittenOver(uint32_t address, uint8_t code);
// Stores the saved byte of the entry at address (break or clear table).
void SetPbSavedCode(uint32_t address, uint8_t code);
// The saved byte for address: break table first, then the clear table.
bool FindPbSavedCode(uint32_t address, uint8_t* code);

uint32_t GetCmdRetFillFlg();
void SetCmdRetFillFlg(uint32_t flag);

// The mode in effect and the break factor (always 0).
void GetBmMode(uint32_t* mode, uint32_t* factor);
uint32_t GetTmpBmMode();
void SetTmpBmMode(uint32_t mode);
// The host's mode takes effect.
void SetBmData();

// Session start and debug clear: both tables empty, modes 0.
void InitQmxIfMcuData_Brk();
// The write flag 0.
void InitMcuData_Brk();
