#pragma once

#include <cstdint>

#include "mcu/McuRecords.h"
#include "mcu/WireBytes.h"

namespace mcu {

// The parameters of the MCU description command from the working records.
// The first version ends it for a Qub (emulator type 3) with the target supply.
WireBytes McuDescription(const AreaRecord& area, const InfoRecord& info, uint16_t emulatorType);
// The main clock as sent: integer MHz in the upper half, the fraction times
// 10000 in the lower half, both truncated.
uint32_t ClockFixedPoint(float megahertz);
// Core flags word of the MCU description.
uint32_t CoreFlags(const InfoRecord& info);

}  // namespace mcu

inline constexpr uint16_t kCmdSetOrvMcu = 0x2810;
inline constexpr uint16_t kCmdSetOrvDbg = 0x2812;
inline constexpr uint16_t kCmdGetOrvDbg = 0x2813;

uint32_t DO_SetORVMCU(const mcu::AreaRecord& area, const mcu::InfoRecord& info);
uint32_t DO_SetORVDBG(const mcu::DbgRecord& record);
// Reads the four emulator-held fields into the record.
uint32_t DO_GetORVDBG(mcu::DbgRecord& record);
