#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"

// The emulator commands of run control, registers, status, power and resets.
// Parameters and replies travel most significant byte first.

inline constexpr uint16_t kCmdHpon = 0x2804, kCmdIdCode = 0x280B, kCmdHotPlug = 0x280E, kCmdStatus = 0x2814;
inline constexpr uint16_t kCmdRest = 0x2820, kCmdSrest = 0x2823, kCmdDbgRest = 0x2824;
inline constexpr uint16_t kCmdGo = 0x2830, kCmdProg = 0x2832, kCmdStop = 0x2833, kCmdBrkf = 0x2834;
inline constexpr uint16_t kCmdStep = 0x2835, kCmdStepOther = 0x2836, kCmdGpba = 0x283A;
inline constexpr uint16_t kCmdSetXReg = 0x2840, kCmdGetXReg = 0x2841, kCmdSetAReg = 0x2844, kCmdGetAReg = 0x2845;
inline constexpr uint16_t kCmdSetRegBank = 0x2846, kCmdGetRegBank = 0x2847;
inline constexpr uint16_t kCmdSetXReg2 = 0x284B, kCmdGetXReg2 = 0x284C;

// Run control.
uint32_t PROT_MCU_GO(uint8_t mode);
uint32_t PROT_GetORVPROG(QMXORV_PROG_DATA* record);
uint32_t PROT_MCU_STOP();
uint32_t PROT_MCU_GetORVBRKF(uint32_t* cause, uint8_t* pattern, uint8_t* byte1, uint8_t* byte2);
// A status meaning "not stopped" sets the record's running field and is no failure.
uint32_t PROT_MCU_STEP(uint16_t control, uint8_t order, uint8_t flag, QMXDurra_STEP_DATA* record, uint16_t* half);
uint32_t PROT_MCU_GPBA(uint32_t stop, uint8_t order, QMXDurra_STEP_DATA* record, uint16_t* half);

// Registers: the caches go out and come back (index 255: all).
uint32_t PROT_MCU_SetORVXREG();
uint32_t PROT_MCU_GetORVXREG(uint16_t index);
// The second set: current version only, as is ReadXReg2.
uint32_t PROT_MCU_SetORVXREG2();
uint32_t PROT_MCU_GetORVXREG2(uint16_t index);
// The register set that run control sends and reads: the first in the first
// version, the second in the current one.
uint32_t PROT_MCU_SetRunXREG();
uint32_t PROT_MCU_GetRunXREG();
uint32_t PROT_MCU_SetORVAREG();
uint32_t PROT_MCU_GetORVAREG(uint16_t index);
uint32_t PROT_MCU_SetREGBANK(const QMXORV_REGBANK_DATA& bank);
uint32_t PROT_MCU_GetREGBANK(QMXORV_REGBANK_DATA* bank);
// The whole second set from the target without touching the cache.
uint32_t ReadXReg2(QMXORV_REG2_DATA* record);

// The register commands' exchanges: a word with 32-bit values and a reply
// without data; a word with an index and one value back (into values[index])
// or all of them (index 255).
uint32_t SendRegWords(uint16_t word, const uint32_t* values, uint32_t count);
uint32_t ReadRegWords(uint16_t word, uint16_t index, uint32_t* values, uint32_t count);

// Resets.
uint32_t PROT_MCU_REST();
uint32_t PROT_MCU_SREST(uint8_t* status);
uint32_t PROT_MCU_DBGREST();

// Status parts as the library keeps them (sub-record layouts of the host).
struct StatusParts {
    uint8_t mcuState = 0;
    uint8_t sfr[15] = {};
    uint32_t jtag[6] = {};
    uint32_t wisp[8] = {};
    uint32_t eml[6] = {};
    uint32_t swd[6] = {};
    uint32_t waitState = 0;
    uint8_t bootStatus = 0;
};
namespace statpart {
inline constexpr uint32_t kEml = 1, kJtag = 2, kSfr = 4, kWisp = 8, kSwd = 16;
inline constexpr uint32_t kSfrRom = 6;
}  // namespace statpart
uint32_t PROT_MCU_GetORVSTAT(uint32_t mask, StatusParts* parts);

// Power and hot plug.
uint32_t PROT_ORVHPON(uint8_t mode, uint8_t processorMode, uint8_t resetMode);
uint32_t PROT_DurraSetHotPlug();
// The ID code of a user-boot power-on: result 1 accepted.
uint32_t PROT_ORVIDCODE(const uint8_t* code, uint8_t* result);
