#pragma once

#include <cstdint>
#include <vector>

#include "base/QMXVeskaORV2.h"

// The on-chip debug unit's registers, reached as target memory through the
// emulator's memory commands. Addresses are those at access level 1; each is
// mapped by the granted level right before use. Register values travel least
// significant byte first.
namespace ocd {

inline constexpr QMXENM_MACCESS_SIZE kLong = 2;

// Event unit.
inline constexpr uint32_t kExecAddr = 0x0100BA00;  // + 4n
inline constexpr uint32_t kPreBreak = 0x0100BC00, kExecEnable = 0x0100BC08, kExecMatch = 0x0100BC14;
inline constexpr uint32_t kOpcEnable = 0x0100BC20, kOpcMatch = 0x0100BC34;
inline constexpr uint32_t kPassCount = 0x0100BC40, kPassCtrl = 0x0100BC80;
inline constexpr uint32_t kCombCode = 0x0100BCC0, kBrkExec = 0x0100BCC4, kBrkOpc = 0x0100BCC8;
inline constexpr uint32_t kTrcExec1 = 0x0100BCD0, kTrcOpc1 = 0x0100BCD4, kTrcExec2 = 0x0100BCD8;
inline constexpr uint32_t kTrcOpc2 = 0x0100BCDC, kTrcOpc3 = 0x0100BCE0;
inline constexpr uint32_t kPerfExec1 = 0x0100BD00, kPerfOpc1 = 0x0100BD20, kPerfExec2 = 0x0100BD40;
inline constexpr uint32_t kPerfOpc2 = 0x0100BD60;  // + 4c each
inline constexpr uint32_t kTrgSel = 0x0100BD80, kTrgOut = 0x0100BD84;
inline constexpr uint32_t kOpcAddr1 = 0x0100BE00, kOpcAddr2 = 0x0100BE40, kOpcData1 = 0x0100BE80;
inline constexpr uint32_t kOpcData2 = 0x0100BEC0, kOpcCtrl = 0x0100BF00, kOpcExt = 0x0100BF80;  // + 4e each
// Performance counters.
inline constexpr uint32_t kPpcEvents = 0x0100B200, kPpcAccess = 0x0100B208, kPpcCount = 0x0100B220;
inline constexpr uint32_t kPpcCtrl = 0x0100B310;  // + 4i each
// Trace unit.
inline constexpr uint32_t kTrcCtrl = 0x0100B800, kTrcStop = 0x0100B804, kTrc808 = 0x0100B808;
inline constexpr uint32_t kTrcBufCtrl = 0x0100B810, kTrc818 = 0x0100B818, kTrc820 = 0x0100B820;
inline constexpr uint32_t kTrcRangeStart = 0x0100B848, kTrcRangeEnd = 0x0100B84C;
inline constexpr uint32_t kTrcInput = 0x0100B874, kTrcWatermark = 0x0100B878, kTrcWindow = 0x0100C000;

// The library's tables hold 8 execution-address events, 4 operand-access
// events and 2 performance counters; larger counts of an MCU record are cut
// to these so that no loop runs past a table.
inline constexpr uint32_t kMaxExec = 8, kMaxOpc = 4, kMaxPerf = 2;

// What the accepted MCU offers.
uint32_t ExecEventCount();
uint32_t OpcEventCount();
uint32_t PerfCounterCount();
uint32_t FpuKind();
// Firmware control field (counted from 1).
uint32_t FwField(uint32_t field);
// Operand-access events numbered from 17 (the event and counter layout selector is 1).
bool OpcFrom17();
// Whether the operand entries have the extended condition register.
bool OpcExtended();
// First operand entry number: 1 when numbered from 17, else 0.
uint32_t FirstOpcEntry();

}  // namespace ocd

uint32_t SetMcuOCDReg(uint32_t address, QMXENM_MACCESS_SIZE size, const uint8_t* value);
uint32_t GetMcuOCDReg(uint32_t address, QMXENM_MACCESS_SIZE size, uint32_t count, uint8_t* out);

namespace ocd {
// One long register as a number.
uint32_t Write(uint32_t address, uint32_t value);
uint32_t Read(uint32_t address, uint32_t* value);
// Reads `words` consecutive long registers in one command.
uint32_t ReadWords(uint32_t address, uint32_t words, uint32_t* out);

// Registers gathered and written in one memory write command, one long
// unit per area.
class Batch {
public:
    void Add(uint32_t address, uint32_t value) { entries_.push_back({address, value}); }
    size_t Size() const { return entries_.size(); }
    uint32_t Send() const;

private:
    struct Entry {
        uint32_t address, value;
    };
    std::vector<Entry> entries_;
};
}  // namespace ocd
