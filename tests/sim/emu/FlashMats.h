#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "sim/emu/EmuSim.h"

// The internal flash mats of a target behind the simulator: equal blocks
// from a start address, erased (0xFF) at first, erased again when a flash
// write start lists a block, programmed by the flash write commands.
namespace emusim {

struct FlashMat {
    uint32_t start = 0;
    uint32_t blockSize = 0;
    uint32_t blocks = 0;
    uint32_t Bytes() const { return blockSize * blocks; }
    uint32_t End() const { return start + Bytes() - 1; }
};

inline void InstallFlashMat(EmuSim& sim, const FlashMat& mat)
{
    for (uint32_t b = 0; b < mat.blocks; ++b) {
        sim.flashBlocks[mat.start + b * mat.blockSize] = mat.blockSize;
    }
    for (uint32_t i = 0; i < mat.Bytes(); ++i) {
        sim.target[mat.start + i] = 0xFF;
    }
}

// The mat's bytes as the target holds them.
inline std::vector<uint8_t> MatImage(const EmuSim& sim, const FlashMat& mat)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(mat.Bytes());
    for (uint32_t i = 0; i < mat.Bytes(); ++i) {
        auto it = sim.target.find(mat.start + i);
        bytes.push_back(it != sim.target.end() ? it->second : 0xFF);
    }
    return bytes;
}

inline void WriteMatImage(const EmuSim& sim, const FlashMat& mat, const std::string& path)
{
    const std::vector<uint8_t> bytes = MatImage(sim, mat);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace emusim
