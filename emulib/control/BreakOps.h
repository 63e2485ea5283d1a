#pragma once

#include <cstdint>

// Break instructions and user code in target memory, one byte at a time
// through the code paths of the memory engine.
namespace pb {
inline constexpr uint32_t kSwitchSet = 0, kSwitchClear = 1;
}

uint32_t EscCmdData(uint32_t address, uint8_t* code);
uint32_t FillCmdData(uint32_t address);
uint32_t GetPbSetCmdData(uint32_t start, uint32_t end, uint8_t* code);
uint32_t RetCmdData(uint32_t address);
uint32_t WriteBrkCode(uint32_t address, uint8_t* code);
uint32_t WriteUserCode(uint32_t address);
// Refreshes the saved bytes of every set break point and pending restore.
uint32_t ReplaceCmdData();

// One break point set (switch 0) or cleared (1): the memory work, then the
// table update.
uint32_t DO_SetPB(uint32_t sw, uint32_t address);
// The host's form: the table, address and memory checks, then DO_SetPB.
uint32_t SetPbChecked(uint32_t sw, uint32_t address);
// Breaks for which keep is true stay, in their order and with their saved bytes.
using KeepBreak = bool (*)(uint32_t address);
uint32_t DO_ClrPB(KeepBreak keep = nullptr);
uint32_t DO_ClrPBAll();
uint32_t DO_SetBM(uint32_t mode);
