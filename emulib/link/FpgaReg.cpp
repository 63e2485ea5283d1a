/*
 * Accesses one 16-bit register as a single word unit of emulator memory; 0x1234 travels as the
 * bytes 0x12, 0x34 and is reassembled on reading.
 */
#include "link/FpgaReg.h"

#include "link/CpuMem.h"

uint32_t WriteFpgaReg(uint32_t address, uint16_t value)
{
    const uint8_t pattern[2] = {uint8_t(value >> 8), uint8_t(value)};
    return ProtCpuFill(kEAccessWord, address, 1, pattern);
}

uint32_t ReadFpgaReg(uint32_t address, uint16_t* value)
{
    const uint32_t units = 1;
    uint8_t bytes[2] = {};
    if (uint32_t r = ProtCpuRead(kEAccessWord, 1, &address, &units, bytes)) {
        return r;
    }
    *value = uint16_t(bytes[0] << 8 | bytes[1]);
    return 0;
}
