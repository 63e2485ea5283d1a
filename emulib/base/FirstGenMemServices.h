#pragma once

// The part of the first-generation seam that the memory engine reaches on
// every access and that needs no record type: the first version's area
// classification, memory-wait insertion and CPU clock.

#include <cstdint>

namespace firstgen {

uint32_t ChkBlockArea(uint32_t start, uint32_t end, uint64_t* length, int32_t* areaKind, uint8_t direction,
                      int32_t* accessible);
uint32_t ChkMemWaitInsert(uint32_t start, uint32_t end, uint8_t* kind);
uint32_t SetMemWait(uint8_t insert);
uint32_t CalcUserICLK(float* megahertz);

}  // namespace firstgen
