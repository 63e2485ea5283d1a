#pragma once

#include <cstdint>

// Bulk facility data between the host and a Veska: 0x28D9 reads a block,
// 0x28DA writes one, 0x28DB sends two control bytes. Each gives a facility
// code; the framing's codes are translated like every other code.
namespace recorder {

uint32_t QynInExchange(uint32_t count, uint8_t* data);
uint32_t QynOutExchange(uint32_t count, const uint8_t* data);
uint32_t QynControlExchange(uint8_t a, uint8_t b);

// The answer word that lets the host send the block of 0x28DA.
inline constexpr uint32_t kQynOutReady = 0x28D60000;

}  // namespace recorder
