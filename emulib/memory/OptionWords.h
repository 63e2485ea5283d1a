#pragma once

#include <array>
#include <cstdint>

// Option-setting words of the MRAM devices: what a download's MRAM list
// changes in them, the start-up settings their option registers give, and
// the flags that record what the host's settings changed.

// At the download close: whether the MRAM list writes the start-up bank
// register that applies with a value other than the target's; sets the
// bank-select flag.
uint32_t CheckCahngeDUALSEL_BANKSEL();
uint32_t GetBankSelChangeState();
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

// Change flags.
uint32_t GetEndianChangeFlg();
uint32_t GetBankModeChangeFlg();
uint32_t GetBankSelChangeFlg();
uint32_t GetIdcodeChange();
void SetIdcodeChange(uint32_t flag);
// Whether a download's data include the trusted-memory area.
void SetDwnpDataIncludeTMArea(uint32_t flag);
uint32_t GetDwnpDataIncludeTMArea();
