/*
 * Opens and closes data-flash reading through the first register of the table's enable group, and
 * tells whether the block holding an address is enabled for reading. Opening saves the register's
 * old byte in a static that closing writes back, so each open needs one close after it. The block
 * query turns the address into a block number, that into a bit number, and finds the bit by
 * walking the registers' masks.
 */
#include <algorithm>

#include "base/FirstGenFlashServices.h"
#include "mcu/McuRecords.h"
#include "memory/AddrClass.h"
#include "memory/SfrReg.h"

// The data-flash read enable of the ORVA1 group and its per-block rule,
// from the register table of the MCU information (group 0: the read-enable
// and block-enable registers, their masks holding the enable bits from bit 0).
namespace firstgen {

namespace {

using namespace mcu;

constexpr uint32_t kEnableGroup = 0;
constexpr uint32_t kMaxBitsPerRegister = 8;
constexpr uint32_t kFlashKindDataBlocks = 5;

struct Entry {
    uint32_t address;
    QMXENM_MACCESS_SIZE size;
    uint32_t mask;
    uint32_t set;
};

// Both counts come from the record and are capped at the table's capacity, so EntryAt is not asked
// for a cell beyond it.
uint32_t EntryCount()
{
    const uint8_t* p = GetMcuInfoDataORV().data();
    if (std::min(Le32(p, info::kRegGroups), info::kMaxRegGroups) <= kEnableGroup) {
        return 0;
    }
    return std::min(Le32(p, info::kRegEntries + 4 * kEnableGroup), info::kMaxRegEntries);
}

Entry EntryAt(uint32_t n)
{
    const uint8_t* p = GetMcuInfoDataORV().data();
    const uint32_t g = kEnableGroup;
    return {Le32(p, info::RegCell(info::kRegAddr, g, n)), Le32(p, info::RegCell(info::kRegSize, g, n)),
            Le32(p, info::RegCell(info::kRegClear, g, n)), Le32(p, info::RegCell(info::kRegSet, g, n))};
}

uint8_t s_byDataFlashEnableData_ORVA1 = 0;

// The data-mat block that holds an address, counted over the data-mat
// regions in record order; false outside them.
bool DataMatBlock(uint32_t address, uint32_t* block, uint32_t* total)
{
    const uint8_t* p = GetMcuAreaDataORV().data();
    *total = GetDataFlashBlockNum();
    // Sums are 64-bit, so a region reaching the top of the address space does not wrap. With
    // regions of 4 and 8 blocks of 64 bytes, an address 130 bytes into the second is block 4 + 130
    // / 64 = 6.
    uint64_t counted = 0;
    for (uint32_t g = 0; g < std::min(Le32(p, area::kDfCount), area::kMaxGroups); ++g) {
        const uint64_t start = Le32(p, area::kDfStart + 4 * g);
        const uint64_t size = Le32(p, area::kDfBlockSize + 4 * g);
        const uint64_t blocks = Le32(p, area::kDfBlocks + 4 * g);
        if (size != 0 && address >= start && address < start + size * blocks) {
            *block = uint32_t(counted + (address - start) / size);
            return true;
        }
        counted += blocks;
    }
    return false;
}

}  // namespace

// Without table entries there is nothing to switch and the call succeeds. A close with no open
// before it writes 0, and a second open would save the already opened value.
uint32_t setRegDataFlashReadEnable_ORVA1(int32_t open)
{
    if (EntryCount() == 0) {
        return 0;
    }
    const Entry e = EntryAt(0);
    if (open == 1) {
        uint32_t value = 0;
        if (uint32_t r = GetMcuSfrValue(e.address, 0, &value)) {
            return r;
        }
        s_byDataFlashEnableData_ORVA1 = uint8_t(value);
        return SetMcuSfrValue(e.address, 0, e.set & 0xFF);
    }
    const uint32_t r = SetMcuSfrValue(e.address, 0, s_byDataFlashEnableData_ORVA1);
    s_byDataFlashEnableData_ORVA1 = 0;
    return r;
}

// An address outside the data mat is not an error: the result is 0 and enabled stays 0.
uint32_t getRegDataFlashReadBlockEnable_ORVA1(uint32_t address, int32_t* enabled)
{
    *enabled = 0;
    uint32_t block = 0, total = 0;
    if (!DataMatBlock(address, &block, &total)) {
        return 0;
    }
    // For this class one bit covers all blocks. Otherwise the definition record gives the blocks
    // per bit: at 16 per bit, block 37 belongs to bit 2.
    const uint32_t perBit =
        GetFwCtrlData()[fw::kMcuClass] == kFlashKindDataBlocks ? total : GetMcuDefData()[2];
    // No blocks per bit: no bit enables reading.
    if (perBit == 0) {
        return 0;
    }
    const uint32_t bitNumber = block / perBit;
    uint32_t counted = 0;
    for (uint32_t n = 0; n < EntryCount(); ++n) {
        const Entry e = EntryAt(n);
        // Bits are numbered on across registers, and a register's share ends at the first clear
        // mask bit. With a first mask of 0x03, bit number 2 is bit 0 of the second register.
        for (uint32_t bit = 0; bit < kMaxBitsPerRegister && (e.mask >> bit & 1) != 0; ++bit, ++counted) {
            if (counted == bitNumber) {
                uint32_t value = 0;
                if (uint32_t r = GetMcuSfrValue(e.address, 0, &value)) {
                    return r;
                }
                *enabled = int32_t(value >> bit & 1);
                return 0;
            }
        }
    }
    return 0;
}

}  // namespace firstgen
