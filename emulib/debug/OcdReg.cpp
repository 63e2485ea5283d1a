/*
 * Reads and writes debug-unit registers through the emulator's memory commands, and reports how
 * many events and counters the MCU offers. Single writes go through SetMcuOCDReg and reads through
 * GetMcuOCDReg, while a Batch packs many registers into one command. Each path maps the address
 * just before use and passes the first nonzero result back to the caller.
 */
#include "debug/OcdReg.h"

#include <algorithm>
#include <cstring>

#include "base/QmxResult.h"
#include "mcu/McuRecords.h"
#include "memory/MemDivide.h"
#include "memory/MemProt.h"

namespace ocd {

uint32_t ExecEventCount() { return std::min<uint32_t>(mcu::Le16(GetMcuInfoDataORV().data(), 0x0305), kMaxExec); }
// With numbering from 17, entry 0 is left out, so the limit drops to 3 and FirstOpcEntry() plus
// the count never exceeds the 4 table entries.
uint32_t OpcEventCount()
{
    return std::min<uint32_t>(mcu::Le16(GetMcuInfoDataORV().data(), 0x0307), OpcFrom17() ? kMaxOpc - 1 : kMaxOpc);
}
uint32_t PerfCounterCount()
{
    return std::min<uint32_t>(mcu::Le16(GetMcuInfoDataORV().data(), mcu::info::kPerfCounters), kMaxPerf);
}
uint32_t FpuKind() { return GetMcuInfoDataORV()[mcu::info::kFpuKind]; }
// Fields count from 1, so field 8 is index 7 and field 0 must not be passed.
uint32_t FwField(uint32_t field) { return GetFwCtrlData()[field - 1]; }
bool OpcFrom17() { return FwField(8) == 1; }
bool OpcExtended() { return FwField(10) == 1; }
uint32_t FirstOpcEntry() { return OpcFrom17() ? 1 : 0; }

uint32_t Write(uint32_t address, uint32_t value)
{
    uint8_t bytes[4];
    // Copies the host's own byte order, which is the registers' order on a little-endian host.
    std::memcpy(bytes, &value, 4);
    return SetMcuOCDReg(address, kLong, bytes);
}

uint32_t Read(uint32_t address, uint32_t* value) { return ReadWords(address, 1, value); }

uint32_t ReadWords(uint32_t address, uint32_t words, uint32_t* out)
{
    std::vector<uint8_t> bytes(size_t(words) * 4);
    if (uint32_t r = GetMcuOCDReg(address, kLong, words, bytes.data())) {
        return r;
    }
    // The caller's words change after a successful read and keep their old values on an error.
    std::memcpy(out, bytes.data(), bytes.size());
    return qmx::kOk;
}

namespace {
// The address the memory commands take: the first-version block is used as
// it is, the current one through the granted access level.
uint32_t Mapped(uint32_t address, uint32_t* mapped)
{
    if constexpr (qmx::kFirstVersion) {
        *mapped = address;
        return qmx::kOk;
    }
    return ChkAndPZRegAddr(address, mapped);
}
}  // namespace

uint32_t Batch::Send() const
{
    std::vector<uint32_t> starts;
    std::vector<uint8_t> data;
    // All addresses are mapped before the command goes out, so a mapping failure leaves every
    // register of the batch unwritten.
    for (const Entry& e : entries_) {
        uint32_t mapped = 0;
        if (uint32_t r = Mapped(e.address, &mapped)) {
            return r;
        }
        starts.push_back(mapped);
        for (int b = 0; b < 4; ++b) {
            // Value 0x12345678 is sent as 78 56 34 12.
            data.push_back(uint8_t(e.value >> (8 * b)));
        }
    }
    const QMXENM_MACCESS_SIZE size = kLong;
    const uint32_t one = 1;
    return PROT_MCU_WRITE(0, uint32_t(starts.size()), starts.data(), 1, &size, 1, &one, 0, data.data(), nullptr, 0);
}

}  // namespace ocd

uint32_t SetMcuOCDReg(uint32_t address, QMXENM_MACCESS_SIZE size, const uint8_t* value)
{
    uint32_t mapped = 0;
    if (uint32_t r = ocd::Mapped(address, &mapped)) {
        return r;
    }
    return PROT_MCU_FILL(0, mapped, size, 1, AccessUnit(size), value, nullptr, 0);
}

uint32_t GetMcuOCDReg(uint32_t address, QMXENM_MACCESS_SIZE size, uint32_t count, uint8_t* out)
{
    uint32_t mapped = 0;
    if (uint32_t r = ocd::Mapped(address, &mapped)) {
        return r;
    }
    std::vector<uint8_t> bytes(size_t(count) * AccessUnit(size));
    if (uint32_t r = DumpForEmulator(false, mapped, size, count, bytes.data(), 0)) {
        return r;
    }
    std::memcpy(out, bytes.data(), bytes.size());
    return qmx::kOk;
}
