/*
 * Holds the cached first register set and the accumulator values, merges host changes into them
 * and gives them their reset values. A merge takes an entry only where its flag is 1. Register 0
 * is a mirror of entry 16 or 17, chosen by the kStackSelect bit of the status word, and the merge
 * order keeps the two in step. The reset reads the kept information record, so that record must be
 * in place first.
 */
#include "mcu/RegCache.h"

#include "base/Variant.h"
#include "mcu/McuRecords.h"

namespace {

QMXORV_REG_DATA s_RegState_ORV{};
QMXORV_AREG_DATA s_ARegState_ORV{};

uint32_t CoreType() { return mcu::Le32(GetMcuInfoDataORV().data(), mcu::info::kCoreType); }
uint32_t BankVariant() { return mcu::Le32(GetMcuInfoDataORV().data(), mcu::info::kFpuKind); }

}  // namespace

namespace reg {

// The status word goes first because it decides which stack pointer the later steps mirror.
// Entries 16 and 17 come after register 0, so an explicitly given active pointer wins: with
// kStackSelect set, register 0 given as 0x1000 and entry 17 as 0x2000, both end as 0x2000.
void MergeXReg(const QMXORV_REG_DATA& given, QMXORV_REG_DATA& cache, uint32_t coreType)
{
    auto has = [&](uint32_t i) { return given.flag[i] == 1; };
    uint32_t* v = cache.value;
    auto upper = [&] { return (v[kStatus] & kStackSelect) != 0; };
    if (has(kStatus)) {
        v[kStatus] = given.value[kStatus];
        v[0] = upper() ? v[17] : v[16];
    }
    for (uint32_t i = 0; i < 16; ++i) {
        if (has(i)) {
            v[i] = given.value[i];
        }
    }
    if (has(0)) {
        v[upper() ? 17 : 16] = given.value[0];
    }
    if (has(16)) {
        v[16] = given.value[16];
        if (!upper()) {
            v[0] = v[16];
        }
    }
    if (has(17)) {
        v[17] = given.value[17];
        if (upper()) {
            v[0] = v[17];
        }
    }
    for (uint32_t i : {19u, 18u, 21u, 22u, 23u, 24u, 25u}) {
        if (has(i)) {
            v[i] = given.value[i];
        }
    }
    // Entries 28 to 34 are taken only for a nonzero core type, and 26 and 27 only for core type 0.
    // Entries 28 and 31 keep just their low 8 bits.
    if (coreType != 0) {
        for (uint32_t i = 28; i <= 34; ++i) {
            if (has(i)) {
                v[i] = i == 28 || i == 31 ? given.value[i] & 0xFF : given.value[i];
            }
        }
    } else {
        for (uint32_t i : {26u, 27u}) {
            if (has(i)) {
                v[i] = given.value[i];
            }
        }
    }
}

void MergeAReg(const QMXORV_AREG_DATA& given, QMXORV_AREG_DATA& cache)
{
    for (uint32_t i = 0; i < 35; ++i) {
        if (given.flag[i] == 1) {
            cache.value[i] = given.value[i];
        }
    }
}

}  // namespace reg

QMXORV_REG_DATA& GetRegData_ORV() { return s_RegState_ORV; }
QMXORV_AREG_DATA& GetARegData_ORV() { return s_ARegState_ORV; }

uint32_t& RunPcData()
{
    if constexpr (qmx::kFirstVersion) {
        return s_RegState_ORV.value[reg::kPc];
    } else {
        return GetReg2Data_ORV().reg[reg::kPc2].value;
    }
}

// Entries not named here, such as 1 to 15 and the program counter, keep their values. Clearing the
// status word together with 0, 16 and 17 leaves register 0 equal to the selected pointer.
void InitQmxRegData()
{
    const bool otherCore = CoreType() != 0;
    const bool banked = BankVariant() == 1 || BankVariant() == 2;
    uint32_t* r1 = s_RegState_ORV.value;
    for (uint32_t i : {0u, 16u, 17u, 20u, 22u}) {
        r1[i] = 0;
    }
    r1[24] = banked ? 0x100 : 0;
    r1[34] = otherCore ? 0xFFFFFF80 : 0;

    if constexpr (!qmx::kFirstVersion) {
        InitQmxReg2Data(banked, otherCore);
    }
    s_ARegState_ORV.value[32] = 0x100;
    s_ARegState_ORV.value[33] = 0;
    s_ARegState_ORV.value[34] = 1;
}

void InitQmxIfMcuData_Reg() { InitQmxRegData(); }
