/*
 * Moves the second register set between its cache and the target. Cache entries hold more than the
 * value, so the values pass through a plain array that the shared exchanges can use.
 */
#include "control/McuProt.h"

#include "base/QmxResult.h"
#include "mcu/RegCache.h"

// The second register set's commands, which only the current version sends.

uint32_t PROT_MCU_SetORVXREG2()
{
    uint32_t values[reg::kSet2Count];
    for (uint32_t i = 0; i < reg::kSet2Count; ++i) {
        values[i] = GetReg2Data_ORV().reg[i].value;
    }
    return SendRegWords(kCmdSetXReg2, values, reg::kSet2Count);
}

uint32_t PROT_MCU_GetORVXREG2(uint16_t index)
{
    uint32_t values[reg::kSet2Count];
    for (uint32_t i = 0; i < reg::kSet2Count; ++i) {
        values[i] = GetReg2Data_ORV().reg[i].value;
    }
    // The array starts as a copy of the cache because a single-index read fills one element;
    // copying all back then leaves the others unchanged. On failure the cache is not touched.
    const uint32_t r = ReadRegWords(kCmdGetXReg2, index, values, reg::kSet2Count);
    if (r == 0) {
        for (uint32_t i = 0; i < reg::kSet2Count; ++i) {
            GetReg2Data_ORV().reg[i].value = values[i];
        }
    }
    return r;
}

uint32_t ReadXReg2(QMXORV_REG2_DATA* record)
{
    uint32_t values[reg::kSet2Count] = {};
    if (uint32_t r = ReadRegWords(kCmdGetXReg2, reg::kAll, values, reg::kSet2Count)) {
        return r;
    }
    for (uint32_t i = 0; i < reg::kSet2Count; ++i) {
        record->reg[i] = QMXORV_REG2_ENTRY{0, values[i]};
    }
    return qmx::kOk;
}
