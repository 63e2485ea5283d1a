#pragma once

#include <array>
#include <cstdint>

#include "base/QMXVeskaORV2.h"

// Option-setting words of the MRAM devices: what a download's MRAM list
// changes in them, the start-up settings their option registers give, and
// the flags that record what the host's settings changed.

// At the download close: whether the MRAM list writes the start-up bank
// register that applies with a value other than the target's; sets the
// bank-select flag.
uint32_t CheckCahngeDUALSEL_BANKSEL();
void ClrBankmdBankselChaneFlg();

// Reset mode the option registers select: dual bank 16 or 19, linear 12 or
// 13, by bit 0 of the start-up option register (pure).
uint32_t ResetModeOfOptions(uint32_t bankMode, uint32_t startupOption);
// Byte order, endian register, bank mode and reset mode taken from the
// target's option registers into the MCU state (not at access level 1).
uint32_t ApplyMcuPmod();

inline constexpr uint32_t kErrUbcodeChange = 0x0102000E;
// The user-boot code check on the target's four code words (each as it
// arrives, most significant byte first): whether code differs from them, and
// the result, kErrUbcodeChange when the change record forbids the change (pure).
struct UbcodeVerdict {
    bool differs = false;
    uint32_t result = 0;
};
UbcodeVerdict JudgeUbcode(const std::array<uint8_t, 16>& target, const std::array<uint8_t, 16>& code,
                          const std::array<uint8_t, 12>& changeRecord);
// The same, reading the code words from the target.
uint32_t CheckMemUbcode(const std::array<uint8_t, 16>& code, uint32_t* differs,
                        const std::array<uint8_t, 12>& changeRecord);

// How a requested OFS1 voltage-detection byte that leaves the MCU's value
// under its mask is judged: by the target voltage (rule 1), always (rule 2)
// (pure).
enum class LvdCheck { kNone, kByVoltage, kAlways };
LvdCheck Ofs1LvdCheck(uint8_t requested, uint32_t value, uint32_t mask, uint32_t rule);
// Whether the requested OFS1 voltage-detection byte leaves the detection
// the debugger needs: by the target voltage or always, as the MCU asks.
uint32_t CheckOfs1LvdDis(uint32_t* flag, uint8_t requested);

// What the option-setting masking and checks changed; the warnings of the
// memory exports and the download close read these.
struct OsmChangeFlags {
    uint32_t endian = 0, ubcode = 0, idcode = 0, bankMode = 0, bankSel = 0, bankSelNot = 0;
    uint32_t ofs1Lvd = 0, fawFspr = 0;
    uint32_t dwnpTmArea = 0, dwnpSecArea = 0;
};
OsmChangeFlags& OsmChange();
void ClrMdeUbcodeChaneFlg();
uint32_t GetEndianChangeFlg();
uint32_t GetBankModeChangeFlg();
uint32_t GetBankSelChangeFlg();
uint32_t GetBankSelNotChangeFlg();
uint32_t GetUbcodeChangeFlg();
uint32_t GetIdcodeChange();
void SetIdcodeChange(uint32_t flag);
uint32_t* GetOfs1Lvd1renChangeFlgPtr();
uint32_t* GetFawFsprChangeFlgPtr();
// Whether a download's data include the trusted-memory or the secure area.
void SetDwnpDataIncludeTMArea(uint32_t flag);
uint32_t GetDwnpDataIncludeTMArea();
void SetDwnpDataIncludeSecArea(uint32_t flag);

// Checks of the MRAM devices' option registers against the host's
// settings, at access level 2 (each flag 1 when the register differs).
// First byte of the start-up bank register the dual-select byte names.
uint32_t ReadStartupBankByte(uint8_t* value);
uint32_t CheckMdeEndian(uint32_t* flag, QMXENM_ENDIAN order);
uint32_t CheckExtraCacheMdeEndian(QMXENM_ENDIAN order);
uint32_t CheckExtraCacheMdeBankmd(uint32_t* flag, uint32_t unused);
uint32_t CheckExtraCacheBanksel(uint32_t bank, uint32_t* changed, uint32_t* unchanged, uint32_t unused);
