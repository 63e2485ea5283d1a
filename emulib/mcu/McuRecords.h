#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "base/Variant.h"
#include "mcu/RunState.h"

// The three host records that describe the target MCU (memory map, on-chip
// resources, debug settings), kept as the packed little-endian bytes the host
// passed, and read through byte copies at fixed offsets; plus the two records
// the library fills itself when an MCU record is accepted.
namespace mcu {

inline constexpr uint32_t kAreaSize = 8752;
inline constexpr uint32_t kInfoSize = 5811;
// The first version's hosts pass the information record without its address
// replacement offsets and option 3; the library keeps those 0.
inline constexpr uint32_t kFirstVersionInfoSize = 5679;
inline constexpr uint32_t kHostInfoSize = qmx::kFirstVersion ? kFirstVersionInfoSize : kInfoSize;
inline constexpr uint32_t kDbgSize = 6468;

using AreaRecord = std::array<uint8_t, kAreaSize>;
using InfoRecord = std::array<uint8_t, kInfoSize>;
using DbgRecord = std::array<uint8_t, kDbgSize>;

inline uint32_t Le32(const uint8_t* record, uint32_t offset)
{
    uint32_t v;
    std::memcpy(&v, record + offset, 4);
    return v;
}
inline uint16_t Le16(const uint8_t* record, uint32_t offset)
{
    uint16_t v;
    std::memcpy(&v, record + offset, 2);
    return v;
}
inline float LeF32(const uint8_t* record, uint32_t offset)
{
    float v;
    std::memcpy(&v, record + offset, 4);
    return v;
}
inline void SetLe32(uint8_t* record, uint32_t offset, uint32_t v) { std::memcpy(record + offset, &v, 4); }
inline void SetLeF32(uint8_t* record, uint32_t offset, float v) { std::memcpy(record + offset, &v, 4); }

// Offsets of the MCU area record.
namespace area {
inline constexpr uint32_t kIoCount = 0x0000, kIoStart = 0x0004, kIoEnd = 0x0404, kIoEndian = 0x0804;
inline constexpr uint32_t kRamCount = 0x0904, kRamStart = 0x0908, kRamEnd = 0x0D08;
inline constexpr uint32_t kAddrA = 0x1108, kAddrB = 0x110C;
inline constexpr uint32_t kPfCount = 0x1110, kPfStart = 0x1114, kPfBlockSize = 0x1194, kPfBlocks = 0x1214;
inline constexpr uint32_t kDfCount = 0x1294, kDfStart = 0x1298, kDfBlockSize = 0x1318, kDfBlocks = 0x1398;
inline constexpr uint32_t kExCount = 0x1418, kExStart = 0x141C, kExEnd = 0x181C, kExWidth = 0x1C1C;
inline constexpr uint32_t kExEndian = 0x201C, kExRomEndian = 0x211C;
inline constexpr uint32_t kFcuStart = 0x221C, kFcuSize = 0x2220, kFcuRam = 0x2224;
inline constexpr uint32_t kUbStart = 0x2228, kUbEnd = 0x222C;
inline constexpr uint32_t kMaxAreas = 256, kMaxGroups = 32;
}  // namespace area

// Offsets of the MCU information record.
namespace info {
inline constexpr uint32_t kEmuWork = 0x0000, kWorkRamStart = 0x0004, kWorkRamSize = 0x0008;
inline constexpr uint32_t kOption1 = 0x000C, kOption2 = 0x0010, kClockKind = 0x0014;
inline constexpr uint32_t kAccFlag = 0x0018, kCrFlag = 0x001C, kCaps = 0x0020, kMainClock = 0x0040;
inline constexpr uint32_t kBlockStart = 0x0044, kBlockLength = 0x0048;
inline constexpr uint32_t kListWordCount = 0x0049, kListWords = 0x004D, kParamWord = 0x008D;
inline constexpr uint32_t kParamHalf1 = 0x0091, kParamHalf2 = 0x0093;
inline constexpr uint32_t kListHalfCount = 0x0095, kListHalves = 0x0099, kParamHalf3 = 0x00B9;
inline constexpr uint32_t kTableCount = 0x00FC, kTable = 0x00FD;
inline constexpr uint32_t kParamHalf4 = 0x02FD, kParamHalf5 = 0x02FF, kParamHalf6 = 0x0301;
inline constexpr uint32_t kSeries = 0x0303, kDebugContinue = 0x0304, kPerfCounters = 0x030B;
inline constexpr uint32_t kVoltage = 0x030F;
inline constexpr uint32_t kRegGroups = 0x0313, kRegEntries = 0x0317, kRegAddr = 0x0397, kRegSize = 0x0797;
inline constexpr uint32_t kRegClear = 0x0B97, kRegSet = 0x0F97;
inline constexpr uint32_t kSvdCount = 0x1397;
inline constexpr uint32_t kAmCount = 0x141F, kAmStart = 0x1423, kAmEnd = 0x14A3, kAmPermission = 0x1523;
inline constexpr uint32_t kAmMethod = 0x15A3, kCoreType = 0x1623, kFpuKind = 0x1627, kAmOffset = 0x162F;
inline constexpr uint32_t kOption3 = 0x16AF;
inline constexpr uint32_t kMaxLists = 16, kMaxRegGroups = 32, kMaxRegEntries = 8, kMaxAm = 32, kMaxSvd = 16;
// Offset of register operation column `column` for group g, entry n.
constexpr uint32_t RegCell(uint32_t column, uint32_t g, uint32_t n) { return column + 4 * (8 * g + n); }
}  // namespace info

// Offsets of the debug settings record (32-bit fields).
namespace dbg {
inline constexpr uint32_t kEventOption = 0x0000, kExtTrace = 0x0008, kEmuOption = 0x0010;
inline constexpr uint32_t kFlashWrite1 = 0x001C, kFlashWrite2 = 0x0020, kSecureClass = 0x002C;
inline constexpr uint32_t kGoEvent = 0x0024, kClockChange = 0x0034, kClassOption = 0x0038;
}  // namespace dbg

// MCU definition record fields (index into 39 words).
namespace def {
inline constexpr uint32_t kCount = 39;
inline constexpr uint32_t kAddressLimit = 0, kCfgFirst = 6, kEndianReg = 12, kDmaDumpBase = 25;
inline constexpr uint32_t kCfgWritable = 27, kCfgCount = 28, kCfgAlways = 29, kCfgReg5 = 30, kSecureReg = 38;
inline constexpr uint32_t kLvdValue = 7, kLvdMask = 8;
}  // namespace def
using McuDefRecord = std::array<uint32_t, def::kCount>;

// Firmware control record selectors (index into 24 words).
namespace fw {
inline constexpr uint32_t kCount = 24;
inline constexpr uint32_t kMcuClass = 5, kProtect = 6, kDualBank = 21;
inline constexpr uint32_t kLvdRule = 13;
// External trace (the Durra's coverage measurement) available: first version only.
inline constexpr uint32_t kExtTrace = 18;
}  // namespace fw
using FwCtrlRecord = std::array<uint32_t, fw::kCount>;

AreaRecord DefaultAreaRecord();
InfoRecord DefaultInfoRecord();
DbgRecord DefaultDbgRecord();

}  // namespace mcu

// The kept records, read by every memory and MCU operation.
const mcu::AreaRecord& GetMcuAreaDataORV();
const mcu::InfoRecord& GetMcuInfoDataORV();
const mcu::DbgRecord& GetDbgDataORV();
const mcu::McuDefRecord& GetMcuDefData();
const mcu::FwCtrlRecord& GetFwCtrlData();
void SetKeptMcuRecords(const mcu::AreaRecord& area, const mcu::InfoRecord& info);
void SetKeptDbgRecord(const mcu::DbgRecord& record);
// The records of the first version's MCU classes, as it fills them.
void SetKeptMcuDefData(const mcu::McuDefRecord& record);
void SetKeptFwCtrlData(const mcu::FwCtrlRecord& record);
// Fill the definition and firmware control records for the accepted MCU.
void SetMcuDefData();
void SetFwCtrlData();
// Test hook: a firmware control record SetFwCtrlData uses instead of its
// own values, to reach paths of other MCU classes; nullptr removes it.
void OverrideFwCtrlData(const mcu::FwCtrlRecord* record);
// Test hook: the same for the MCU definition record SetMcuDefData fills.
void OverrideMcuDefData(const mcu::McuDefRecord* record);

// Session start: the host records return to their defaults; the access
// level stays as the last authentication reply left it.
void InitQmxIfMcuData_Mcu();

// Access level granted by debug authentication (0 until the first reply).
void SetALORV(uint8_t level);
uint8_t GetALORV();
// The on-chip-debug register address at the current access level: 0 with the
// address in `mapped`, or an error when no level was granted yet.
uint32_t ChkAndPZRegAddr(uint32_t address, uint32_t* mapped);
