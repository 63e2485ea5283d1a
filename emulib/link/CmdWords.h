#pragma once

#include <cstdint>

// Command words of the emulator command protocol, sent high byte first.
namespace cmd {

inline constexpr uint16_t GetDurraEINF = 0x2800;
inline constexpr uint16_t DCNF = 0x2802;
inline constexpr uint16_t MonpEmulation = 0x2801;
inline constexpr uint16_t CHGPWR = 0x2805;
inline constexpr uint16_t SetUSBT = 0x2806;
inline constexpr uint16_t GetUSBT = 0x2807;
inline constexpr uint16_t GetUSBS = 0x2808;
inline constexpr uint16_t DurraTRANS_LV1 = 0x2809;
inline constexpr uint16_t DurraTRANS_LV0 = 0x280A;
inline constexpr uint16_t EXPWR = 0x280C;
inline constexpr uint16_t DurraSUMCHECK = 0x280D;
inline constexpr uint16_t GetPwrSrc = 0x2819;
inline constexpr uint16_t MonpFlashTool = 0x281C;
inline constexpr uint16_t DurraTRANS = 0x281D;
inline constexpr uint16_t MonpCommMonitor = 0x281E;
inline constexpr uint16_t MCU_STEP = 0x2835;
inline constexpr uint16_t MCU_STEP2 = 0x2836;
inline constexpr uint16_t CPU_R = 0x28D0;
inline constexpr uint16_t CPU_W = 0x28D1;
inline constexpr uint16_t SetTMOUT = 0x28E3;
inline constexpr uint16_t GetTMOUT = 0x28E4;
inline constexpr uint16_t CPU_R_EML = 0x28E5;
inline constexpr uint16_t CPU_W_EML = 0x28E6;
inline constexpr uint16_t GetDurraEINF_EML = 0x28E8;
inline constexpr uint16_t EXPWR_EML = 0x28E9;
inline constexpr uint16_t DurraTRANS_EML = 0x28EA;
inline constexpr uint16_t EXPWR2 = 0x28EE;
inline constexpr uint16_t DurraSetSELID = 0x28F2;
inline constexpr uint16_t DurraGetSELID = 0x28F3;
inline constexpr uint16_t MonpAll = 0x28F4;

// Emulator-memory fills, the D0 FIFO, the Veska's own facilities and the
// emulator's serial port.
inline constexpr uint16_t CPU_FILL = 0x28D2;
inline constexpr uint16_t CPU_RMWFILL = 0x28D3;
inline constexpr uint16_t CPU_FILL_EML = 0x28E7;
inline constexpr uint16_t DurraGetD0FIFO = 0x28FC;
inline constexpr uint16_t SetACTLED = 0x280F;
inline constexpr uint16_t SET_MONITORPOINTADDR = 0x2880;
inline constexpr uint16_t SET_QYNCONF = 0x2881;
inline constexpr uint16_t QYN_IN = 0x28D9;
inline constexpr uint16_t QYN_OUT = 0x28DA;
inline constexpr uint16_t QYN_CTRL = 0x28DB;
inline constexpr uint16_t SetSCIBR = 0x2864;
inline constexpr uint16_t GetSCIBR = 0x2865;
inline constexpr uint16_t SetSCICTRL = 0x2866;
inline constexpr uint16_t GetSCICTRL = 0x2867;

// The download word of a firmware download kind: 0 emulation firmware,
// 1 all levels, 2 flash tool, any other the communication monitor.
constexpr uint16_t MonpWord(uint32_t kind)
{
    switch (kind) {
    case 0:
        return MonpEmulation;
    case 1:
        return MonpAll;
    case 2:
        return MonpFlashTool;
    default:
        return MonpCommMonitor;
    }
}

// The step word: the second step kind for any non-zero step command.
constexpr uint16_t StepWord(uint32_t stepCommand) { return stepCommand == 0 ? MCU_STEP : MCU_STEP2; }

}  // namespace cmd
