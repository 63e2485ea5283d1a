/*
 * Reads and writes single registers of the target, by DMA or through its CPU, and builds the
 * operations on particular registers from that: write protection, boot swap, option word and RAM
 * enabling. The accesses meet in ReadUnits and WriteUnit, which turn each unit between the host's
 * order and that of the register's area. The protect value, the boot-swap size and two saved
 * registers last between calls until InitMcuData_Sfr resets them. ChkBootSwapSizeInfo has to run
 * before SwappedAddress can move an address. A nonzero result is an error and is handed up to the
 * caller.
 */
#include "memory/SfrReg.h"

#include <algorithm>

#include "mcu/McuRecords.h"
#include "memory/MemArea.h"
#include "memory/MemDivide.h"
#include "memory/MemProt.h"

using namespace mcu;

namespace {

constexpr uint32_t kRamEnableGroup = 3;
constexpr uint32_t kModuleStopGroup = 4;
constexpr uint32_t kSckcr = 0x00080020, kModeStatus = 0x00080002, kPrcr = 0x000803FE;
constexpr uint16_t kPrcrKey = 0xA500;
constexpr uint32_t kOfs1UserMat = 0xFFFFFF88;
constexpr uint32_t kDefOfs1Address = 13, kDefBootSwapReg = 26;
constexpr uint32_t kSelOfs1Place = 2;
// Boot-swap state registers by MCU class.
constexpr uint32_t kSwapByteA = 0x007FC1D8, kSwapWordA = 0x007FC1C0;
constexpr uint32_t kSwapByteB = 0x007FC0B6, kSwapWordB = 0x007FC0B0;

// The protect bits as EscMcuPrcrProtect last chose them, without the key. Closing computes from
// this value and does not read the register again.
uint16_t s_prcrSaved = 0;
// Stays 0 until ChkBootSwapSizeInfo has read it; with 0, SwappedAddress returns its input even
// while a swap is active.
uint32_t s_bootSwapSize = 0;

// A register value with a mark that it was really read, so that a restore cannot write the initial
// 0 to the target.
struct Saved {
    uint32_t value = 0;
    bool valid = false;
};
// Indexed like `groups` in SetRegRamEnable: 0 for RAM enable, 1 for module stop.
Saved s_saved[2];

}  // namespace

namespace {

uint8_t AreaOrder(uint32_t address)
{
    // Little endian (0) stands if GetEndianType sets nothing.
    uint8_t order = 0;
    GetEndianType(address, &order);
    return order;
}

// A register's units between the host's numbers and the target, which holds
// them in the byte order of the register's area: each unit of a big-endian
// area is reversed. The commands name that order.
void ToAreaOrder(uint8_t order, QMXENM_MACCESS_SIZE size, uint8_t* bytes, uint32_t units)
{
    if (order == 1) {
        const uint32_t unit = AccessUnit(size);
        // Only the bytes inside a unit change places, not the units: with 2-byte units, 34 12 78
        // 56 becomes 12 34 56 78.
        for (uint32_t u = 0; u < units; ++u) {
            std::reverse(bytes + u * unit, bytes + (u + 1) * unit);
        }
    }
}

uint32_t ReadUnits(bool cpu, uint32_t address, QMXENM_MACCESS_SIZE size, uint32_t units, uint8_t* out)
{
    // The order is looked up once, for the first address, so all units of a call must lie in areas
    // of the same byte order.
    const uint8_t order = AreaOrder(address);
    if (uint32_t r = DumpForEmulator(cpu, address, size, units, out, order)) {
        return r;
    }
    ToAreaOrder(order, size, out, units);
    return 0;
}

uint32_t WriteUnit(bool cpu, uint32_t address, QMXENM_MACCESS_SIZE size, const uint8_t* value)
{
    const uint32_t unit = AccessUnit(size);
    const uint8_t order = AreaOrder(address);
    // The reversal works in place, so it is done on a copy and the caller's bytes stay as they
    // are. Four bytes hold the largest unit.
    uint8_t b[4] = {};
    std::copy_n(value, unit, b);
    ToAreaOrder(order, size, b, 1);
    // A single write is a fill of one unit whose pattern is exactly one unit long.
    return cpu ? PROT_MCU_CPUFILL(0, address, size, 1, unit, b, nullptr, order)
               : PROT_MCU_FILL(0, address, size, 1, unit, b, nullptr, order);
}

}  // namespace

uint32_t GetMcuSfrValue(uint32_t address, QMXENM_MACCESS_SIZE size, uint32_t* value)
{
    uint8_t b[4] = {};
    if (uint32_t r = GetMcuSfrReg(address, size, 1, b)) {
        return r;
    }
    *value = 0;
    // Going from the last byte down leaves byte 0 least significant: 34 12 gives 0x1234. After a
    // failed read the caller's value is untouched.
    for (uint32_t i = AccessUnit(size); i-- > 0;) {
        *value = *value << 8 | b[i];
    }
    return 0;
}

uint32_t SetMcuSfrValue(uint32_t address, QMXENM_MACCESS_SIZE size, uint32_t value)
{
    uint8_t b[4];
    // Bits beyond the register's size are dropped: 0x12345 written as a 2-byte register sends
    // 0x2345.
    for (uint32_t i = 0; i < AccessUnit(size); ++i) {
        b[i] = uint8_t(value >> (8 * i));
    }
    return SetMcuSfrReg(address, size, b);
}

uint32_t GetMcuSfrReg(uint32_t address, QMXENM_MACCESS_SIZE size, uint32_t units, uint8_t* out)
{
    return ReadUnits(false, address, size, units, out);
}

uint32_t SetMcuSfrReg(uint32_t address, QMXENM_MACCESS_SIZE size, const uint8_t* value)
{
    return WriteUnit(false, address, size, value);
}

uint32_t GetMcuSfrReg_CPU(uint32_t address, QMXENM_MACCESS_SIZE size, uint32_t units, uint8_t* out)
{
    return ReadUnits(true, address, size, units, out);
}

uint32_t SetMcuSfrReg_CPU(uint32_t address, QMXENM_MACCESS_SIZE size, const uint8_t* value)
{
    return WriteUnit(true, address, size, value);
}

// The divider is the field in bits 24 to 27, so a register of 0x32000000 gives 2.
uint32_t GetMcuSckcrIckVal(uint32_t* divider)
{
    uint32_t v = 0;
    if (uint32_t r = GetMcuSfrValue(kSckcr, 2, &v)) {
        return r;
    }
    *divider = v >> 24 & 0xF;
    return 0;
}

uint32_t GetMcuUsrBootMode(uint32_t* flag)
{
    uint32_t v = 0;
    if (uint32_t r = GetMcuSfrValue(kModeStatus, 1, &v)) {
        return r;
    }
    *flag = v >> 5 & 1;
    return 0;
}

bool McuClassWithBootSwap()
{
    const uint32_t c = GetFwCtrlData()[fw::kMcuClass];
    return c == 1 || c == 2 || c == 5;
}

// Classes without a boot swap read no register and keep the address. With an active swap and a
// size of 0x2000, 0xFFFFFF88 becomes 0xFFFFDF88.
uint32_t SwappedAddress(uint32_t address, uint32_t* out)
{
    uint32_t active = 0;
    if (McuClassWithBootSwap()) {
        if (uint32_t r = ChkBootSwap(&active)) {
            return r;
        }
    }
    *out = active == 1 ? address - s_bootSwapSize : address;
    return 0;
}

uint32_t GetMcuOfs1(uint32_t* value)
{
    const uint32_t place = GetFwCtrlData()[kSelOfs1Place];
    uint32_t address = 0;
    if (place == 1) {
        if (uint32_t r = SwappedAddress(kOfs1UserMat, &address)) {
            return r;
        }
    } else if (place == 2) {
        address = GetMcuDefData()[kDefOfs1Address];
    } else {
        // With no place for the word the call succeeds and leaves the value alone, so the caller
        // must preset it.
        return 0;
    }
    // The word arrives with its first byte least significant.
    uint8_t b[4] = {};
    const QMXENM_MACCESS_SIZE lng = 2;
    const uint32_t one = 1;
    if (uint32_t r = PROT_MCU_DDUMP(1, &address, 1, &lng, 1, &one, b)) {
        return r;
    }
    *value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return 0;
}

// The key is ORed into the upper byte: protect bits 0x0002 go out as 0xA502. The caller's value
// should therefore have an empty upper byte.
uint32_t SetMcuPrcrProtect(uint16_t value) { return SetMcuSfrValue(kPrcr, 1, uint16_t(value | kPrcrKey)); }

uint32_t GetMcuPrcrProtect(uint16_t* value)
{
    uint32_t v = 0;
    if (uint32_t r = GetMcuSfrValue(kPrcr, 1, &v)) {
        return r;
    }
    *value = uint16_t(v);
    return 0;
}

uint32_t EscMcuPrcrProtect(uint32_t open, uint16_t bits, uint32_t* opened, uint16_t* found)
{
    *opened = 0;
    if (found != nullptr) {
        *found = 0;
    }
    // The remembered value follows every write, so that the restore of an
    // outer opening keeps what an inner one put back.
    if (open != 1) {
        // With 0x0B remembered, closing 0x02 writes 0x09 and the key; the other open bits stay
        // open.
        s_prcrSaved = uint16_t(s_prcrSaved & ~bits);
        return SetMcuPrcrProtect(s_prcrSaved);
    }
    uint16_t value = 0;
    if (uint32_t r = GetMcuPrcrProtect(&value)) {
        return r;
    }
    // If all the wanted bits are open already, nothing is written and opened stays 0, which tells
    // the caller not to close them.
    if ((value & bits) == bits) {
        return 0;
    }
    *opened = 1;
    if (found != nullptr) {
        *found = uint16_t(bits & ~value);
    }
    // The upper byte is the write key, not a protect bit.
    s_prcrSaved = uint16_t((value | bits) & 0x00FF);
    // Since opened is already 1 here, a caller that goes by it also closes after this write has
    // failed.
    return SetMcuPrcrProtect(s_prcrSaved);
}

uint32_t ChkBootSwapSizeInfo()
{
    uint32_t v = 0;
    if (uint32_t r = GetMcuSfrValue(GetMcuDefData()[kDefBootSwapReg], 1, &v)) {
        return r;
    }
    // Bits 14 and 15 choose the size: 0 gives 0x1000, 1 gives 0x2000, and both 2 and 3 give
    // 0x4000.
    const uint32_t top = v >> 14 & 3;
    s_bootSwapSize = top >= 2 ? 0x4000 : top == 1 ? 0x2000 : 0x1000;
    return 0;
}

uint32_t GetBootSwapSize() { return s_bootSwapSize; }

uint32_t ChkBootSwap(uint32_t* active)
{
    const uint32_t mcuClass = GetFwCtrlData()[fw::kMcuClass];
    const bool a = mcuClass == 2 || mcuClass == 5;
    uint32_t byte = 0, word = 0;
    if (uint32_t r = GetMcuSfrValue(a ? kSwapByteA : kSwapByteB, 0, &byte)) {
        return r;
    }
    if (uint32_t r = GetMcuSfrValue(a ? kSwapWordA : kSwapWordB, 1, &word)) {
        return r;
    }
    // The swap is active when bit 7 of the byte is set and its bit 6 equals bit 8 of the word.
    // 0xC0 with 0x0100 is active, 0x80 with 0x0100 is not.
    const uint32_t top = byte >> 6 & 3;
    const bool bit8 = (word & 0x100) != 0;
    *active = (top == 3 && bit8) || (top == 2 && !bit8) ? 1 : 0;
    return 0;
}

void InitMcuData_Sfr()
{
    s_saved[0] = s_saved[1] = Saved{};
    s_prcrSaved = 0;
    s_bootSwapSize = 0;
}

uint32_t SetRegRamEnable(uint32_t enable, const uint8_t* flags)
{
    const uint8_t* p = GetMcuInfoDataORV().data();
    // The limit keeps the loop inside the register table. For enabling, flags needs this many
    // entries; a restore does not look at them.
    const uint32_t ramCount = std::min(Le32(GetMcuAreaDataORV().data(), area::kRamCount), info::kMaxRegEntries);
    const uint32_t groups[2] = {kRamEnableGroup, kModuleStopGroup};
    uint32_t address[2] = {}, value[2] = {};
    QMXENM_MACCESS_SIZE size[2] = {};
    bool write[2] = {};
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t g = groups[k];
        address[k] = Le32(p, info::RegCell(info::kRegAddr, g, 0));
        size[k] = Le32(p, info::RegCell(info::kRegSize, g, 0));
        if (enable == 1) {
            uint32_t clear = 0, set = 0;
            for (uint32_t n = 0; n < ramCount; ++n) {
                if (flags[n] == 1) {
                    clear |= Le32(p, info::RegCell(info::kRegClear, g, n));
                    set |= Le32(p, info::RegCell(info::kRegSet, g, n));
                }
            }
            // Both registers are read before either is written, so a failed read leaves the target
            // as it was.
            if (uint32_t r = GetMcuSfrValue(address[k], size[k], &s_saved[k].value)) {
                return r;
            }
            s_saved[k].valid = true;
            // Clearing comes first, so a bit in both masks ends up set: 0x0F with clear 0x03 and
            // set 0x02 gives 0x0E.
            value[k] = (s_saved[k].value & ~clear) | set;
            write[k] = true;
        } else if (s_saved[k].valid) {
            value[k] = s_saved[k].value;
            write[k] = true;
        }
    }
    // The two registers are write-protected on MCUs with a protect register.
    constexpr uint16_t kPrcrRam = 0x0002;
    const bool guarded = GetFwCtrlData()[fw::kProtect] == 1;
    uint32_t opened = 0;
    uint32_t r = guarded ? EscMcuPrcrProtect(1, kPrcrRam, &opened) : 0;
    for (uint32_t k = 0; k < 2 && r == 0; ++k) {
        if (write[k]) {
            r = SetMcuSfrValue(address[k], size[k], value[k]);
        }
    }
    // What was opened is closed again, after a failed write too.
    const uint32_t closed = opened == 1 ? EscMcuPrcrProtect(0, kPrcrRam, &opened) : 0;
    return r != 0 ? r : closed;
}
