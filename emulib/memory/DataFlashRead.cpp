/*
 * Opens and closes the data flash for reading through its read-enable registers, and tells whether
 * a block is readable now. The register addresses, sizes and bit masks come from group 0 of the
 * MCU record by way of Entries. Opening keeps the values it found in s_saved and closing writes
 * them back, so the two calls belong in pairs. The MCU class decides the method: class 0 uses the
 * registers here, while the first version hands classes 1, 2 and 5 to its own services.
 */
#include "memory/DataFlashRead.h"

#include <algorithm>

#include "base/FirstGenFlashServices.h"
#include "base/Variant.h"
#include "mcu/McuRecords.h"
#include "memory/SfrReg.h"

using namespace mcu;

namespace {

constexpr uint32_t kReadEnableGroup = 0;
// Two read-enable registers have a key and a kept value; the block rule
// walks every entry of the group.
constexpr uint32_t kKeyedEntries = 2;
// A key fills the high byte of the value written and is combined by OR with the enable bits in the
// low byte.
constexpr uint16_t kKeys[kKeyedEntries] = {0x2D00, 0xD200};
constexpr uint32_t kBitsPerRegister = 16;

// What the registers held before the opening, in the order of kKeys; 0 while nothing is kept.
uint16_t s_saved[kKeyedEntries] = {};

struct Entry {
    uint32_t address;
    QMXENM_MACCESS_SIZE size;
    uint32_t clear;
    uint32_t set;
};

// The first `most` read-enable registers of the group.
uint32_t Entries(Entry* out, uint32_t most)
{
    const uint8_t* p = GetMcuInfoDataORV().data();
    if (std::min(Le32(p, info::kRegGroups), info::kMaxRegGroups) <= kReadEnableGroup) {
        return 0;
    }
    // The count is cut to `most`, so `out` needs room for that many entries and no more.
    const uint32_t n = std::min(Le32(p, info::kRegEntries + 4 * kReadEnableGroup), most);
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t g = kReadEnableGroup;
        out[j] = {Le32(p, info::RegCell(info::kRegAddr, g, j)), Le32(p, info::RegCell(info::kRegSize, g, j)),
                  Le32(p, info::RegCell(info::kRegClear, g, j)), Le32(p, info::RegCell(info::kRegSet, g, j))};
    }
    return n;
}

uint32_t McuClass() { return GetFwCtrlData()[fw::kMcuClass]; }

// The first version opens the data flash of classes 1, 2 and 5 the ORVA1
// way; other classes keep their data flash readable.
bool Orva1Rule(uint32_t mcuClass) { return mcuClass == 1 || mcuClass == 2 || mcuClass == 5; }

}  // namespace

uint32_t SetRegDataFlashReadEnable(uint32_t open)
{
    if constexpr (qmx::kFirstVersion) {
        if (Orva1Rule(McuClass())) {
            return firstgen::setRegDataFlashReadEnable_ORVA1(open == 1 ? 1 : 0);
        }
    }
    if (McuClass() != 0) {
        return 0;
    }
    // Entries past the keyed ones have no key to open them with.
    Entry e[kKeyedEntries];
    const uint32_t n = Entries(e, kKeyedEntries);
    for (uint32_t j = 0; j < n; ++j) {
        if (open == 1) {
            uint32_t value = 0;
            if (uint32_t r = GetMcuSfrValue(e[j].address, e[j].size, &value)) {
                return r;
            }
            // Kept before the write below. A second opening without a close would keep the opened
            // value, and the close would then restore that.
            s_saved[j] = uint16_t(value);
            if (uint32_t r = SetMcuSfrValue(e[j].address, e[j].size, e[j].set | kKeys[j])) {
                return r;
            }
        } else {
            // Without an earlier opening the kept value is 0, so only the key is written.
            if (uint32_t r = SetMcuSfrValue(e[j].address, e[j].size, s_saved[j] | kKeys[j])) {
                return r;
            }
            s_saved[j] = 0;
        }
    }
    return 0;
}

uint32_t GetRegDataFlashReadBlockEnable(uint32_t address, int32_t* enabled)
{
    const uint32_t mcuClass = McuClass();
    if (Orva1Rule(mcuClass)) {
        if constexpr (qmx::kFirstVersion) {
            return firstgen::getRegDataFlashReadBlockEnable_ORVA1(address, enabled);
        }
        // Nothing is written to `enabled` on this path: the caller's own starting value stands.
        return 0;
    }
    if (mcuClass != 0) {
        *enabled = 1;
        return 0;
    }
    const uint32_t unit = GetMcuDefData()[2];
    // A unit of 0 covers no block: nothing can be read.
    *enabled = 0;
    if (unit == 0) {
        return 0;
    }
    // Blocks are numbered from address 0: with a unit of 0x400, address 0x2400 is in block 9.
    const uint32_t block = address / unit;
    Entry e[info::kMaxRegEntries];
    const uint32_t n = Entries(e, info::kMaxRegEntries);
    uint32_t counted = 0;
    for (uint32_t j = 0; j < n; ++j) {
        // The unbroken run of set bits from bit 0 of `clear` gives a register's blocks, and
        // `counted` runs on across registers. With masks of 0x00FF, block 9 is bit 1 of the second
        // register: the first one counts 0 to 7, the second starts at 8.
        for (uint32_t bit = 0; bit < kBitsPerRegister && (e[j].clear >> bit & 1) != 0; ++bit, ++counted) {
            if (counted == block) {
                uint32_t value = 0;
                if (uint32_t r = GetMcuSfrValue(e[j].address, e[j].size, &value)) {
                    return r;
                }
                *enabled = int32_t(value >> bit & 1);
                return 0;
            }
        }
    }
    return 0;
}

uint32_t GetFentryrRegData(uint16_t* value)
{
    uint32_t v = 0;
    // The value is stored even when the read fails, so the returned code has to be checked first.
    const uint32_t r = GetMcuSfrValue(GetMcuDefData()[1], 1, &v);
    *value = uint16_t(v);
    return r;
}

void InitDataFlashReadEnable() { std::fill(std::begin(s_saved), std::end(s_saved), 0); }
