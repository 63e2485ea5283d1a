#pragma once

#include <array>
#include <cstdint>

#include "base/Variant.h"

// The start-up settings the host gave (processor mode, reset mode, byte
// order, user-boot code), the connection state (hot plug, ID code) and the
// trusted-memory state, read by run control, resets and the memory engine.
namespace pmode {
inline constexpr uint32_t kSingleChip = 0, kUserBoot = 4;
// The first version knows the reset modes 0 to 11.
inline constexpr uint32_t kMaxResetMode = qmx::kFirstVersion ? 11 : 19;
inline constexpr uint32_t kLinear = 0, kDual = 1;
// Reset modes 3 to 11 and 14 to 19 arrange the flash in two banks.
constexpr bool IsDualBankMode(uint32_t resetMode)
{
    return (resetMode >= 3 && resetMode <= 11) || (resetMode >= 14 && resetMode <= 19);
}
}  // namespace pmode

inline constexpr uint32_t kFmcdSize = 516;

struct McuModeSettings {
    uint32_t processorMode = 0;
    uint32_t resetMode = 0;
    uint32_t endian = 0;
    std::array<uint8_t, 16> ubCode{};
    std::array<uint8_t, 12> ubAreaChange{};
    uint32_t bankMode = pmode::kLinear;
    uint32_t bankSel = 0;
    uint32_t endianReg = 0;
};

const McuModeSettings& GetMcuModeSettings();
void SetMcuModeSettings(const McuModeSettings& settings);
uint32_t GetPmodeDataORV();
uint32_t GetRmodeDataORV();
uint32_t GetEndianDataORV();
uint32_t GetBankSelDataORV();
uint32_t GetBankModeDataORV();
void SetBankSelDataORV(uint32_t bank);

// Connection state.
int32_t getHotPlugState();
void setHotPlugState(int32_t state);
int32_t getHotPlgStartFlg();
void setHotPlgStartFlg(int32_t flag);
int32_t getIdCodeResultState();
void setIdCodeResultState(int32_t state);
// A hot-plug connection whose ID-code step has passed.
bool IsConfirmedHotPlug();
// Processor mode given before the connection, and power-on-off in progress.
int32_t GetPmodInfo();
void SetPmodInfo(int32_t flag);
int32_t GetHponOffInfo();
void SetHponOffInfo(int32_t flag);

// Trusted memory.
uint32_t GetTMEnable();
uint32_t GetTMEnableDual();
uint32_t GetTMINFData();
uint32_t GetTMCheckDone();
void SetTMState(uint32_t enable, uint32_t dual, uint32_t info, uint32_t checked);

// Boot status byte of the last status read.
void SetFSBLStat(uint8_t status);
uint8_t GetFSBLStat();

// The flash memory control record: u32 entry count (at most 64), u32
// entry positions[64], u32 entry words[64], u32 final word.
namespace fmcd {
inline constexpr uint32_t kMaxEntries = 64, kValues = 4, kFlags = kValues + 4 * kMaxEntries;
}  // namespace fmcd
const std::array<uint8_t, kFmcdSize>& GetFmcdData();
void SetFmcdData(const std::array<uint8_t, kFmcdSize>& record);

// The ID code a reset in user-boot mode sends again.
void SetIdCode(const std::array<uint8_t, 16>& code);
const std::array<uint8_t, 16>& GetIdCode();

// Session start.
void InitQmxCmdMcuData_Mcu();
