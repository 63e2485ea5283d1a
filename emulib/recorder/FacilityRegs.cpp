/*
 * Moves register values through DO_CPUR and DO_CPUW as long words and turns a nonzero link result
 * into one transport code. The single-register calls go through the block calls, so that mapping
 * is made in one place per direction.
 */
#include "recorder/FacilityRegs.h"

#include <cstring>

#include "base/QmxResult.h"
#include "link/CpuMem.h"

namespace recorder {

uint32_t veska_CPU_R(uint32_t address, uint32_t count, uint8_t* data)
{
    // The division drops a remainder: a count of 6 moves one long word.
    return DO_CPUR(address, kEAccessLong, count / 4, data) == 0 ? qmx::kOk : qmx::kErrTransport;
}

uint32_t veska_CPU_W(uint32_t address, uint32_t count, const uint8_t* data)
{
    return DO_CPUW(address, kEAccessLong, count / 4, data) == 0 ? qmx::kOk : qmx::kErrTransport;
}

uint32_t KtwQyn_ReadReg(uint32_t address, uint32_t* value)
{
    uint8_t bytes[4] = {};
    if (const uint32_t r = veska_CPU_R(address, 4, bytes)) {
        return r;
    }
    std::memcpy(value, bytes, 4);
    return qmx::kOk;
}

uint32_t KtwQyn_RegValue(uint32_t address)
{
    uint32_t value = 0;
    return KtwQyn_ReadReg(address, &value) == qmx::kOk ? value : 0;
}

uint32_t KtwQyn_WriteReg(uint32_t address, uint32_t value)
{
    uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    return veska_CPU_W(address, 4, bytes);
}

uint32_t KtwQyn_ModifyReg(uint32_t address, uint32_t set, uint32_t clear)
{
    uint32_t value = 0;
    if (const uint32_t r = KtwQyn_ReadReg(address, &value)) {
        return r;
    }
    // Clearing comes before setting, so a bit in both masks ends as 1: 0x0F with clear 0x03 and
    // set 0x01 gives 0x0D.
    return KtwQyn_WriteReg(address, (value & ~clear) | set);
}

}  // namespace recorder
