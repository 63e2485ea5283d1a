/*
 * Drives the emulator's own trace memory with link commands. Each PROT_ function sends a command
 * code, then a parameter list headed by a two-byte zero, takes in the reply data if there is any,
 * and ends with a closing code that becomes its result. Block data pass through UnpackBlock into
 * 16-bit slots, and cycle counts are gathered in groups of 1024 blocks.
 */
#include "debug/TrcFpga.h"

#include <vector>

#include "base/QmxResult.h"
#include "link/ComCtrl.h"
#include "link/ProtCommon.h"

namespace trc {

// Walks 512 four-byte groups. The second halfword of a group lands in the lower slots, and only
// even slots are written, so odd ones keep what the caller had there. Packed 0x1234 becomes E =
// 0x2004 and F = 0x1003.
void UnpackBlock(const uint8_t* piece, bool packed, uint16_t* out)
{
    for (uint32_t g = 0; g < kBlockBytes / 4; ++g) {
        const uint8_t* p = piece + 4 * g;
        const uint16_t h1 = uint16_t(p[0] << 8 | p[1]);
        const uint16_t h2 = uint16_t(p[2] << 8 | p[3]);
        if (packed) {
            uint16_t* k = out + 8 * g;
            k[4] = E(h1);
            k[6] = F(h1);
            k[0] = E(h2);
            k[2] = F(h2);
        } else {
            uint16_t* k = out + 4 * g;
            k[2] = h1;
            k[0] = h2;
        }
    }
}

}  // namespace trc

uint32_t PROT_SetTRCMODE(uint8_t mode)
{
    if (uint32_t r = ProtSendCmd(trc::kCmdSetTrcMode)) {
        return r;
    }
    if (uint32_t r = ProtPutParams({{0, 2}, {mode, 1}})) {
        return r;
    }
    return ProtRcvHaltCode();
}

uint32_t PROT_GetRD2_SPL(uint32_t first, uint32_t last, bool packed, uint16_t* out)
{
    if (uint32_t r = ProtSendCmd(trc::kCmdGetRD2)) {
        return r;
    }
    if (uint32_t r = ProtPutParams({{0, 2}, {first, 4}, {last, 4}})) {
        return r;
    }
    // Echo and status, the blocks, the end code.
    const uint64_t blocks = last >= first ? uint64_t(last) - first + 1 : 0;
    // One block announces 6 + 2048 = 2054 bytes; a last below first announces 6 and skips the
    // loop.
    ExpectReply(6 + blocks * trc::kBlockBytes);
    if (uint32_t r = ProtGetStatus(trc::kCmdGetRD2)) {
        return r;
    }
    const uint32_t slots = packed ? trc::kPackedSlots : trc::kPlainSlots;
    std::vector<uint8_t> piece(trc::kBlockBytes);
    // A 64-bit count ends after the last block even when that is block 0xFFFFFFFF.
    for (uint64_t block = first; block <= last; ++block) {
        if (GetDataN(trc::kBlockBytes, piece.data()) != 1) {
            return qmx::kErrTransport;
        }
        // Slots count from the first requested block, so out starts with that block and not with
        // block 0.
        trc::UnpackBlock(piece.data(), packed, out + size_t(block - first) * slots);
    }
    uint16_t end = 0;
    return ProtPut(GetData2(&end));
}

uint32_t SetTrcFpgaTrcMode(uint8_t mode) { return PROT_SetTRCMODE(mode); }

uint32_t GetTrcFpgaMemBlock(uint32_t first, uint32_t last, bool packed, uint16_t* out)
{
    return PROT_GetRD2_SPL(first, last, packed, out);
}

uint32_t PROT_GetRCYCntN(uint16_t first, uint16_t bytes, uint32_t* counts)
{
    if (uint32_t r = ProtSendCmd(trc::kCmdGetRcyCnt)) {
        return r;
    }
    // The command takes a number of 32-bit counts, not bytes: 4096 bytes ask for 1024.
    if (uint32_t r = ProtPutParams({{0, 2}, {first, 2}, {uint32_t(bytes / 4), 2}})) {
        return r;
    }
    std::vector<uint8_t> raw(bytes);
    if (bytes != 0 && GetDataN(bytes, raw.data()) != 1) {
        return qmx::kErrTransport;
    }
    for (uint32_t i = 0; i < bytes / 4u; ++i) {
        const uint8_t* p = raw.data() + 4 * i;
        counts[i] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    return ProtRcvHaltCode();
}

uint32_t PROT_TRC_SetDummyData()
{
    if (uint32_t r = ProtSendCmd(trc::kCmdSetDummyData)) {
        return r;
    }
    if (uint32_t r = ProtPutParams({{0, 2}, {0, 4}, {0, 4}, {0, 4}, {0x00084000, 4}})) {
        return r;
    }
    return ProtRcvHaltCode();
}

// Works in whole groups: lastBlock 1500 gives two commands and 2048 counts, and the sum includes
// the blocks past 1500. The vector is appended to, not cleared, and after a failure it keeps the
// groups already read.
uint32_t GetTrcFpgaAllBlockCycleIndex(uint32_t lastBlock, uint64_t* sum, std::vector<uint32_t>* counts)
{
    *sum = 0;
    std::vector<uint32_t> group(trc::kCountsPerCommand);
    for (uint32_t j = 0; j <= lastBlock / trc::kCountsPerCommand; ++j) {
        const uint16_t first = uint16_t(j * trc::kCountsPerCommand);
        if (uint32_t r = PROT_GetRCYCntN(first, uint16_t(4 * trc::kCountsPerCommand), group.data())) {
            return r;
        }
        for (uint32_t c : group) {
            *sum += c;
        }
        counts->insert(counts->end(), group.begin(), group.end());
    }
    return qmx::kOk;
}
