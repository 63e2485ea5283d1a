#pragma once

#include <cstdint>

// The checksummed level downloads of the older emulators as the firmware
// update drives them: the open with the progress count at 0, the sends, and
// the close that writes the checksum word and sets the count to 1000.
namespace firstgen {

uint32_t Monp_Open_NoxaDurra(uint32_t total);
uint32_t Monp_Send_NoxaDurra(uint32_t address, uint32_t length, const uint8_t* data);
uint32_t Monp_Close_NoxaDurra();
uint32_t MonpYwj_Open_NoxaDurra(uint32_t total);
uint32_t MonpYwj_Send_NoxaDurra(uint32_t address, uint32_t length, const uint8_t* data);
uint32_t MonpYwj_Close_NoxaDurra();

}  // namespace firstgen
