/*
 * Holds the cached second register set and applies host changes, masking and reset values to it.
 * Which entries a merge accepts depends on the access level and the core type. Register 0 mirrors
 * one of the stack pointers 16 to 19, picked from the status word, the access level and the
 * kSpChoice entry. MergeXReg2 therefore updates the status before the registers and the single
 * pointers last.
 */
#include "mcu/RegCache.h"

#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"

// The second register set, which only the current version has.

namespace {

QMXORV_REG2_DATA s_Reg2State_ORV{};

// The stack pointer register 0 mirrors in the second set, or 0 for none.
uint32_t SelectedSp2(const QMXORV_REG2_DATA& cache, uint8_t level)
{
    // With kStackSelect set, entry 19 is the pointer at any access level. Otherwise level 2
    // follows the choice entry with bits 8 and 9 ignored, so 0x301 counts as 1 and picks entry 17.
    // Level 1 uses 18, and other levels have no mirror.
    if ((cache.reg[reg::kStatus2].value & reg::kStackSelect) != 0) {
        return 19;
    }
    if (level == 2) {
        const uint32_t choice = cache.reg[reg::kSpChoice].value & ~0x300u;
        return choice == 0 ? 16 : choice == 1 ? 17 : 18;
    }
    return level == 1 ? 18 : 0;
}

}  // namespace

namespace reg {

void MergeXReg2(const QMXORV_REG2_DATA& given, QMXORV_REG2_DATA& cache, uint8_t level, uint32_t coreType)
{
    auto has = [&](uint32_t i) { return given.reg[i].flag == 1; };
    auto val = [&](uint32_t i) -> uint32_t& { return cache.reg[i].value; };
    auto store = [&](uint32_t i, uint32_t mask = 0xFFFFFFFF) {
        if (has(i)) {
            val(i) = given.reg[i].value & mask;
        }
    };
    // Below level 2 a given value for these entries is dropped without an error.
    auto storeAtLevel2 = [&](uint32_t i) {
        if (level == 2) {
            store(i);
        }
    };
    const auto upper = [&] { return (val(kStatus2) & kStackSelect) != 0; };
    // A new status can select another pointer, so register 0 is reloaded from it before the host's
    // own register 0 is looked at.
    if (has(kStatus2)) {
        val(kStatus2) = given.reg[kStatus2].value;
        if (const uint32_t sp = SelectedSp2(cache, level)) {
            val(0) = val(sp);
        }
    }
    for (uint32_t i = 0; i < 16; ++i) {
        store(i);
    }
    if (has(0)) {
        if (const uint32_t sp = SelectedSp2(cache, level)) {
            val(sp) = given.reg[0].value;
        }
    }
    for (uint32_t i : {16u, 17u, 18u}) {
        store(i);
    }
    // A pointer given by itself overrides the register 0 stored above, but only if it is the
    // active one.
    if (!upper()) {
        if (level == 2) {
            const uint32_t bits = val(kSpChoice) & 3;
            const uint32_t sp = bits == 0 ? 16 : bits == 1 ? 17 : 18;
            if (has(sp)) {
                val(0) = val(sp);
            }
        } else if (level == 1 && has(18)) {
            val(0) = val(18);
        }
    }
    if (has(19)) {
        val(19) = given.reg[19].value;
        if (upper()) {
            val(0) = val(19);
        }
    }
    store(kPc2);
    for (uint32_t i : {20u, 21u, 25u, 26u, 28u, 29u}) {
        storeAtLevel2(i);
    }
    for (uint32_t i : {22u, 27u, 30u, 31u, 32u}) {
        store(i);
    }
    if (coreType != 0) {
        store(33, 0xFF);
        store(34);
        store(35);
        store(36, 0xFF);
        for (uint32_t i : {37u, 38u, 41u, 44u, 45u}) {
            store(i);
        }
        for (uint32_t i : {39u, 40u, 42u, 43u, 46u, 47u, 48u}) {
            storeAtLevel2(i);
        }
    }
}

// Clears both value and flag of the entries in place, so a caller that still needs them must pass
// a copy. Every entry that MergeXReg2 accepts only at level 2 is in this list.
void MaskXReg2(QMXORV_REG2_DATA& record)
{
    for (uint32_t i : {16u, 17u, 20u, 21u, 25u, 26u, 28u, 29u, 39u, 40u, 42u, 43u, 46u, 47u, 48u, 49u}) {
        record.reg[i] = QMXORV_REG2_ENTRY{};
    }
}

}  // namespace reg

QMXORV_REG2_DATA& GetReg2Data_ORV() { return s_Reg2State_ORV; }

// Status, choice and all four stack pointers become 0 together with register 0, so the mirror
// holds whichever pointer is selected.
void InitQmxReg2Data(bool banked, bool otherCore)
{
    auto r2 = [](uint32_t i) -> uint32_t& { return s_Reg2State_ORV.reg[i].value; };
    for (uint32_t i : {0u, 16u, 17u, 18u, 19u, 24u, 28u, 29u, 30u, 45u, 48u}) {
        r2(i) = 0;
    }
    r2(32) = banked ? 0x100 : 0;
    // Entries 46 and 47 depend on the access level at the time of the call, so a level granted
    // later does not change them until the next reset.
    if (otherCore) {
        r2(39) = (GetFSBLStat() & 3) == 2 ? 0x86D80000 : 0xFFFFFF80;
        r2(40) = 0xFFFFFF80;
        r2(41) = 0x7FFFFF80;
        r2(46) = GetALORV() == 2 ? 0x80000000 : 0;
        r2(47) = r2(46);
    }
}
