#pragma once

#include <cstdint>

// Bulk facility data between the host and a Veska: 0x28D9 reads a block,
// 0x28DA announces one (and sends none in this build), 0x28DB sends two
// control bytes. Each passes the framing's code on as it is.
namespace recorder {

uint32_t QynInExchange(uint32_t count, uint8_t* data);
uint32_t QynOutExchange(uint32_t count);
uint32_t QynControlExchange(uint8_t a, uint8_t b);

// The answer word with which the emulator takes the announcement of 0x28DA.
inline constexpr uint32_t kQynOutReady = 0x28D60000;

}  // namespace recorder
