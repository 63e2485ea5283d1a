/*
 * Holds the start-up settings, connection flags, trusted-memory state and a few records as
 * file-wide values behind plain getters and setters. The setters store what they are given without
 * checks, so keeping values in range is up to the callers. Getters that return a reference show
 * later changes too, so a caller that needs a fixed snapshot must copy. InitQmxCmdMcuData_Mcu puts
 * nearly everything back to its start value.
 */
#include "mcu/McuMode.h"

namespace {

McuModeSettings s_mode;
int32_t s_hotPlugState = 0;
int32_t s_hotPlugStart = 0;
int32_t s_idCodeResult = 0;
int32_t s_pmodSet = 0;
int32_t s_hponOff = 0;
uint32_t s_tmEnable = 0, s_tmEnableDual = 0, s_tmInfo = 0, s_tmChecked = 0;
uint8_t s_fsblStat = 0;
std::array<uint8_t, kFmcdSize> s_fmcd{};
std::array<uint8_t, 16> s_idCode{};

}  // namespace

const McuModeSettings& GetMcuModeSettings() { return s_mode; }
// Replaces the whole structure, including a bank chosen earlier through SetBankSelDataORV.
void SetMcuModeSettings(const McuModeSettings& settings) { s_mode = settings; }
uint32_t GetPmodeDataORV() { return s_mode.processorMode; }
uint32_t GetRmodeDataORV() { return s_mode.resetMode; }
uint32_t GetEndianDataORV() { return s_mode.endian; }
uint32_t GetBankSelDataORV() { return s_mode.bankSel; }
uint32_t GetBankModeDataORV() { return s_mode.bankMode; }
void SetBankSelDataORV(uint32_t bank) { s_mode.bankSel = bank; }

int32_t getHotPlugState() { return s_hotPlugState; }
void setHotPlugState(int32_t state) { s_hotPlugState = state; }
int32_t getHotPlgStartFlg() { return s_hotPlugStart; }
void setHotPlgStartFlg(int32_t flag) { s_hotPlugStart = flag; }
int32_t getIdCodeResultState() { return s_idCodeResult; }
void setIdCodeResultState(int32_t state) { s_idCodeResult = state; }
// Both must be exactly 1; other non-zero values do not count.
bool IsConfirmedHotPlug() { return s_hotPlugState == 1 && s_idCodeResult == 1; }
int32_t GetPmodInfo() { return s_pmodSet; }
void SetPmodInfo(int32_t flag) { s_pmodSet = flag; }
int32_t GetHponOffInfo() { return s_hponOff; }
void SetHponOffInfo(int32_t flag) { s_hponOff = flag; }

uint32_t GetTMEnable() { return s_tmEnable; }
uint32_t GetTMEnableDual() { return s_tmEnableDual; }
uint32_t GetTMINFData() { return s_tmInfo; }
uint32_t GetTMCheckDone() { return s_tmChecked; }
void SetTMState(uint32_t enable, uint32_t dual, uint32_t info, uint32_t checked)
{
    s_tmEnable = enable;
    s_tmEnableDual = dual;
    s_tmInfo = info;
    s_tmChecked = checked;
}

void SetFSBLStat(uint8_t status) { s_fsblStat = status; }
uint8_t GetFSBLStat() { return s_fsblStat; }

const std::array<uint8_t, kFmcdSize>& GetFmcdData() { return s_fmcd; }
void SetFmcdData(const std::array<uint8_t, kFmcdSize>& record) { s_fmcd = record; }
void SetIdCode(const std::array<uint8_t, 16>& code) { s_idCode = code; }
const std::array<uint8_t, 16>& GetIdCode() { return s_idCode; }

// The ID code is left out, so GetIdCode still gives the last stored one after a new session
// starts.
void InitQmxCmdMcuData_Mcu()
{
    s_mode = McuModeSettings{};
    s_hotPlugState = 0;
    s_hotPlugStart = 0;
    s_idCodeResult = 0;
    s_pmodSet = 0;
    s_hponOff = 0;
    SetTMState(0, 0, 0, 0);
    s_fsblStat = 0;
    s_fmcd = {};
}
