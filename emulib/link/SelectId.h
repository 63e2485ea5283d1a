#pragma once

#include <cstdint>
#include <vector>

// The select ID that names an emulator to the host, stored in the emulator's
// own memory.

// The longest select ID a host can store, and so the most the host's buffer
// is expected to hold when it is read back.
inline constexpr uint32_t kSelectIdMax = 31;

// The Veska block: length, characters, a zero, 0xFF filler, four 0xAA bytes.
std::vector<uint8_t> VeskaSelectIdBlock(uint32_t length, const char* characters, uint32_t blockSize);
// The older emulators' block: the head (length, characters, a zero) at the
// area start and four trailer bytes (0xFF three times and a check byte that
// makes the erased block sum to zero) at its end.
struct OlderSelectId {
    std::vector<uint8_t> head;
    std::vector<uint8_t> trailer;
};
OlderSelectId OlderSelectIdBlock(uint32_t length, const char* characters, uint32_t blockSize);
// Writes the older block through the open, block and close exchanges of 0x28F2.
uint32_t DO_Durra_SetSELID(uint32_t length, const char* characters);
// Stores the block with 0x28F2 and reads it back; 0x01010102 when it differs.
uint32_t DO_Veska_SetSELID(uint32_t length, const char* characters);
// The stored length and that many characters, without a terminator; an
// answer longer than a storable select ID leaves both outputs alone and gives
// 0x7F000000.
uint32_t DO_DurraGetSELID(uint32_t* length, char* characters);
