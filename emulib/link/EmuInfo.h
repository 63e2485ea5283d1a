#pragma once

#include <array>
#include <cstdint>

#include "base/QMXVeskaORV2.h"

// The emulator information (who the emulator is, its voltages and state),
// its cache that every gate consults for the emulator type, and the firmware
// level switches.

namespace emu {
inline constexpr uint16_t kNoxa = 1;
inline constexpr uint16_t kDurra = 2;
inline constexpr uint16_t kQub = 3;
inline constexpr uint16_t kVeskaLite = 4;
inline constexpr uint16_t kVeska = 5;

constexpr bool IsVeskaKind(uint16_t type) { return type == kVeskaLite || type == kVeska; }
}  // namespace emu

inline constexpr uint32_t kEinfReplySize = 75;
using EinfReply = std::array<uint8_t, kEinfReplySize>;

// The host record made from the reply of the information word (0x2800, or
// its emulation-level form 0x28E8).
QMXDurra_EINF_DATA DecodeEinf(const EinfReply& reply, uint16_t word);
// Volts from the raw readings of the given emulator type.
float ConvVbusVal(uint16_t raw, uint16_t type);
float ConvUvccVal(uint16_t raw, uint16_t type);

// Reads the information, fills the cache and the emulator definition; a
// failed read leaves the cache and the output as they were.
uint32_t DO_GetDurraEINF(QMXDurra_EINF_DATA* info);
// One information exchange without caching: only the emulator type.
uint32_t ReadEmulatorType(uint16_t* type);
// Reads the information when it is not cached.
uint32_t EnsureEinfCached();

void getEinfData(QMXDurra_EINF_DATA* info);
int32_t GetEinfDataSetFlg();
uint16_t CachedEmulatorType();

// Firmware level switch (0 boot, 1 emulation, 2 flash tool); a pending
// time-out change is applied on the way to level 1.
uint32_t DO_DurraTrans(uint8_t level);
// The emulator firmware's command time-out (0x28E3).
uint32_t PROT_SetTMOUT(uint16_t timeout);
// Level 0, and the emulation-level flag cleared whatever the result.
uint32_t DurraTransLV0();

// Settings kept by the library.
uint32_t GetUsbTransferSize();
void SetUsbTransferSize(uint32_t size);
int32_t getFirstConnectInfo();
void setFirstConnectInfo(int32_t flag);
uint16_t GetQmxTimeOut();
uint16_t GetBfwTimeOut();
void SetTimeOuts(uint16_t libraryTimeout, uint16_t emulatorTimeout);
bool TimeOutPending();
void SetTimeOutPending(bool pending);

// Module initialisers: time-outs 30 and 5 and no FPGA-download failure; the
// cache, the flags, the transfer size, the FPGA-download counters and no
// staging buffer.
void InitQmxIfData_Sys();
void InitQmxCmdData_Sys();
