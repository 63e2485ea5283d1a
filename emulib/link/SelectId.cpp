/*
 * Builds the memory block that holds the select ID, writes it to the emulator and reads the ID
 * back. One path sends the whole block in a single exchange and compares it with a memory read
 * afterwards; the other sends only the two ends of the block between an open and a close. The
 * area's start and size come from the emulator definition data, and the exchanges run inside
 * RunOperation.
 */
#include "link/SelectId.h"

#include <algorithm>

#include "base/QmxResult.h"
#include "link/CmdWords.h"
#include "link/ComCtrl.h"
#include "link/CpuMem.h"
#include "link/EmuDef.h"
#include "link/MonpDownload.h"
#include "link/ProtCommon.h"

namespace {

constexpr uint32_t kSelectIdReadBack = 0x01010102;
constexpr uint32_t kBlockTrailer = 4;

// The parameters announce the block size before the bytes follow, and the status is fetched only
// after the data have gone out.
uint32_t PROT_Veska_SetSELID(uint32_t emulatorId, const std::vector<uint8_t>& block)
{
    if (uint32_t r = ProtSendCmd(cmd::DurraSetSELID)) {
        return r;
    }
    if (uint32_t r = ProtPutParams({{emulatorId, 4}, {0, 4}, {uint32_t(block.size()), 4}})) {
        return r;
    }
    if (uint32_t r = ProtPut(PutDataN(uint32_t(block.size()), block.data()))) {
        return r;
    }
    if (uint32_t r = ProtGetStatus(cmd::DurraSetSELID)) {
        return r;
    }
    return ProtRcvHaltCode();
}

uint32_t PROT_DurraGetSELID(uint32_t* length, char* characters)
{
    if (uint32_t r = ProtSendCmd(cmd::DurraGetSELID)) {
        return r;
    }
    if (uint32_t r = ProtGetStatus(cmd::DurraGetSELID)) {
        return r;
    }
    uint8_t n = 0;
    if (uint32_t r = ProtPut(GetData1(&n))) {
        return r;
    }
    // The whole answer is read so the exchange stays in step, but the host's
    // buffer only has room for a select ID that could have been stored.
    uint8_t answer[255];
    // A one-byte count is at most 255, which is exactly what the answer buffer holds.
    if (uint32_t r = ProtPut(GetDataN(n, answer))) {
        return r;
    }
    // The exchange is finished before the length is judged, so an overlong answer is refused with
    // nothing of it left unread.
    if (uint32_t r = ProtRcvHaltCode()) {
        return r;
    }
    if (n > kSelectIdMax) {
        return qmx::kErrTransport;
    }
    std::copy(answer, answer + n, characters);
    *length = n;
    return qmx::kOk;
}

uint32_t PROT_DurraSetSELID_OPEN() { return ProtAreaOpen(cmd::DurraSetSELID); }
uint32_t PROT_DurraSetSELID_SEND(uint32_t address, const std::vector<uint8_t>& bytes)
{
    return ProtAreaSend(cmd::DurraSetSELID, address, uint32_t(bytes.size()), bytes.data());
}
uint32_t PROT_DurraSetSELID_CLOSE() { return ProtAreaClose(cmd::DurraSetSELID); }

}  // namespace

OlderSelectId OlderSelectIdBlock(uint32_t length, const char* characters, uint32_t blockSize)
{
    OlderSelectId id;
    id.head.reserve(size_t(length) + 2);
    id.head.push_back(uint8_t(length));
    id.head.insert(id.head.end(), characters, characters + length);
    id.head.push_back(0);
    // Each erased byte counts as -1 modulo 256, and there are blockSize - head - 1 of them, three
    // in the trailer. For "A" in a 16-byte block the head is 01 41 00 with sum 0x42, twelve 0xFF
    // bytes bring that to 54, and the check byte becomes 0xCA.
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < id.head.size(); ++i) {
        sum += id.head[i];
    }
    // The bytes between head and trailer stay erased (0xFF), so the block
    // sums to zero with this check byte.
    id.trailer = {0xFF, 0xFF, 0xFF, uint8_t(0u - (sum + uint32_t(id.head.size()) - blockSize + 1))};
    return id;
}

uint32_t DO_Durra_SetSELID(uint32_t length, const char* characters)
{
    const EmuDefData& def = GetEmuDefData();
    // The size is tested first because the subtraction is unsigned and would wrap for a tiny area.
    // The 2 stands for the length byte and the closing zero.
    if (def.selectId.size < kBlockTrailer + 2 || length > def.selectId.size - kBlockTrailer - 2) {
        return qmx::kErrArgument;
    }
    const OlderSelectId id = OlderSelectIdBlock(length, characters, def.selectId.size);
    return RunOperation([&]() -> uint32_t {
        if (uint32_t r = PROT_DurraSetSELID_OPEN()) {
            return r;
        }
        if (uint32_t r = PROT_DurraSetSELID_SEND(def.selectId.start, id.head)) {
            return r;
        }
        if (uint32_t r = PROT_DurraSetSELID_SEND(def.selectId.start + def.selectId.size - kBlockTrailer, id.trailer)) {
            return r;
        }
        return PROT_DurraSetSELID_CLOSE();
    });
}

std::vector<uint8_t> VeskaSelectIdBlock(uint32_t length, const char* characters, uint32_t blockSize)
{
    // The caller must ensure blockSize is at least length + 6, as nothing is checked here. "AB" in
    // 16 bytes gives 02 41 42 00, eight 0xFF and four 0xAA.
    std::vector<uint8_t> block(blockSize, 0xFF);
    block[0] = uint8_t(length);
    std::copy(characters, characters + length, block.begin() + 1);
    block[length + 1] = 0;
    std::fill(block.end() - kBlockTrailer, block.end(), 0xAA);
    return block;
}

uint32_t DO_Veska_SetSELID(uint32_t length, const char* characters)
{
    const EmuDefData& def = GetEmuDefData();
    // Length, characters, zero and trailer must fit the block.
    if (def.selectId.size < kBlockTrailer + 2 || length > def.selectId.size - kBlockTrailer - 2) {
        return qmx::kErrArgument;
    }
    const std::vector<uint8_t> block = VeskaSelectIdBlock(length, characters, def.selectId.size);
    if (uint32_t r = RunOperation([&] { return PROT_Veska_SetSELID(def.emulatorId, block); })) {
        return r;
    }
    std::vector<uint8_t> stored(block.size());
    if (uint32_t r = DO_CPUR(def.selectId.start, kEAccessByte, uint32_t(stored.size()), stored.data())) {
        return r;
    }
    // Filler and trailer are compared too, so a difference outside the characters also counts as a
    // failed write.
    return stored == block ? qmx::kOk : kSelectIdReadBack;
}

uint32_t DO_DurraGetSELID(uint32_t* length, char* characters)
{
    return RunOperation([&] { return PROT_DurraGetSELID(length, characters); });
}
