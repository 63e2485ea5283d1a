#pragma once

#include <cstdint>
#include <vector>

#include "base/QMXVeskaORV2.h"
#include "base/Variant.h"

// The on-chip debug unit's registers, reached as target memory through the
// emulator's memory commands. In the current library addresses are those at
// access level 1, each mapped by the granted level right before use; the
// first-version MCUs have the same block at fixed addresses from 0x84000,
// used as they are. Register values travel least significant byte first.
namespace ocd {

inline constexpr QMXENM_MACCESS_SIZE kLong = 2;
inline constexpr uint32_t kUnitBase = qmx::kFirstVersion ? 0x00084000 : 0x0100B000;
// The register at `offset` from the start of the unit.
constexpr uint32_t At(uint32_t offset) { return kUnitBase + offset; }

// Event unit.
inline constexpr uint32_t kExecAddr = At(0xA00);  // + 4n
inline constexpr uint32_t kPreBreak = At(0xC00), kExecEnable = At(0xC08), kExecMatch = At(0xC14);
inline constexpr uint32_t kOpcEnable = At(0xC20), kOpcMatch = At(0xC34);
inline constexpr uint32_t kPassCount = At(0xC40), kPassCtrl = At(0xC80);
inline constexpr uint32_t kCombCode = At(0xCC0), kBrkExec = At(0xCC4), kBrkOpc = At(0xCC8);
inline constexpr uint32_t kTrcExec1 = At(0xCD0), kTrcOpc1 = At(0xCD4), kTrcExec2 = At(0xCD8);
inline constexpr uint32_t kTrcOpc2 = At(0xCDC), kTrcOpc3 = At(0xCE0);
inline constexpr uint32_t kPerfExec1 = At(0xD00), kPerfOpc1 = At(0xD20), kPerfExec2 = At(0xD40);
inline constexpr uint32_t kPerfOpc2 = At(0xD60);  // + 4c each
inline constexpr uint32_t kTrgSel = At(0xD80), kTrgOut = At(0xD84);
inline constexpr uint32_t kOpcAddr1 = At(0xE00), kOpcAddr2 = At(0xE40), kOpcData1 = At(0xE80);
inline constexpr uint32_t kOpcData2 = At(0xEC0), kOpcCtrl = At(0xF00), kOpcExt = At(0xF80);  // + 4e each
// Performance counters.
inline constexpr uint32_t kPpcEvents = At(0x200), kPpcAccess = At(0x208), kPpcCount = At(0x220);
inline constexpr uint32_t kPpcCtrl = At(0x310);  // + 4i each
// Trace unit.
inline constexpr uint32_t kTrcCtrl = At(0x800), kTrcStop = At(0x804), kTrc808 = At(0x808);
inline constexpr uint32_t kTrcBufCtrl = At(0x810), kTrc818 = At(0x818), kTrc820 = At(0x820);
inline constexpr uint32_t kTrcRangeStart = At(0x848), kTrcRangeEnd = At(0x84C);
// The first version's data range registers (trace mode words 4 and 5).
inline constexpr uint32_t kTrcDataStart = At(0x840), kTrcDataEnd = At(0x844);
inline constexpr uint32_t kTrcInput = At(0x874), kTrcWatermark = At(0x878), kTrcWindow = At(0x1000);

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
