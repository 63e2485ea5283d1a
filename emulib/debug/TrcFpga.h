#pragma once

#include <cstdint>
#include <vector>

// The emulator's own trace hardware: the trace mode byte and the raw blocks
// of its trace memory.
namespace trc {
inline constexpr uint16_t kCmdGetRD2 = 0x2870, kCmdSetTrcMode = 0x2875, kCmdGetRcyCnt = 0x2877,
                          kCmdSetDummyData = 0x2878;
// Cycle counts of the trace memory: one per block, 1024 blocks per command.
inline constexpr uint32_t kCountsPerCommand = 1024;
inline constexpr uint32_t kBlockBytes = 2048;
// 16-bit slots of one block in the caller's buffer: packed or plain format.
inline constexpr uint32_t kPackedSlots = 4096, kPlainSlots = 2048;

// The two slots a packed 16-bit word unpacks into.
inline uint16_t E(uint16_t h) { return uint16_t(((h << 4) & 0x7000) | ((h >> 1) & 0x400) | (h & 0xF)); }
inline uint16_t F(uint16_t h) { return uint16_t((h & 0x7000) | ((h >> 5) & 0x400) | ((h >> 4) & 0xF)); }

// The slots of one block's data piece, unpacked into out (s slots).
void UnpackBlock(const uint8_t* piece, bool packed, uint16_t* out);
}  // namespace trc

uint32_t PROT_SetTRCMODE(uint8_t mode);
uint32_t PROT_GetRD2_SPL(uint32_t first, uint32_t last, bool packed, uint16_t* out);
uint32_t SetTrcFpgaTrcMode(uint8_t mode);
uint32_t GetTrcFpgaMemBlock(uint32_t first, uint32_t last, bool packed, uint16_t* out);
// Reads bytes / 4 big-endian cycle counts from the first block on.
uint32_t PROT_GetRCYCntN(uint16_t first, uint16_t bytes, uint32_t* counts);
uint32_t PROT_TRC_SetDummyData();
// The cycle counts of blocks 0 to the last block's group of 1024, appended
// to counts, and their sum.
uint32_t GetTrcFpgaAllBlockCycleIndex(uint32_t lastBlock, uint64_t* sum, std::vector<uint32_t>* counts);
