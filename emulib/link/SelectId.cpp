#include "link/SelectId.h"

#include <algorithm>

#include "base/QmxResult.h"
#include "link/CmdWords.h"
#include "link/ComCtrl.h"
#include "link/CpuMem.h"
#include "link/EmuDef.h"
#include "link/ProtCommon.h"

namespace {

constexpr uint32_t kSelectIdReadBack = 0x01010102;
constexpr uint32_t kBlockTrailer = 4;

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
    if (uint32_t r = ProtPut(GetDataN(n, answer))) {
        return r;
    }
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

}  // namespace

std::vector<uint8_t> VeskaSelectIdBlock(uint32_t length, const char* characters, uint32_t blockSize)
{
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
    return stored == block ? qmx::kOk : kSelectIdReadBack;
}

uint32_t DO_DurraGetSELID(uint32_t* length, char* characters)
{
    return RunOperation([&] { return PROT_DurraGetSELID(length, characters); });
}
