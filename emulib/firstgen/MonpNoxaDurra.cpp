#include "firstgen/MonpNoxaDurra.h"

#include <numeric>
#include <optional>

#include "base/QmxResult.h"
#include "base/FirstGenServices.h"
#include "firstgen/MonpChecksum.h"
#include "link/EmuInfo.h"
#include "link/MonpDownload.h"
#include "link/Session.h"
#include "link/SysSettings.h"

namespace {

using firstgen::ChunkPart;
using firstgen::LevelChecksum;

// The older emulators' level areas inside their monitor window.
constexpr uint32_t kEmulationFirst = 0x10000, kEmulationWord = 0x2FFFC;
constexpr uint32_t kFlashToolFirst = 0x30000, kFlashToolWord = 0x3FFFC;
// The combined download's words also cover the boot level below 0x10000.
constexpr uint32_t kBootEnd = 0x10000;
constexpr uint8_t kEmulationOwed = 2, kFlashToolSeen = 4;

// One level's download: its sums and the first failure of its steps, which
// withholds the checksum word.
struct LevelDownload {
    LevelChecksum sums;
    uint32_t status = qmx::kOk;
};
LevelDownload s_emulation{{kEmulationFirst, kEmulationWord}};
LevelDownload s_flashTool{{kFlashToolFirst, kFlashToolWord}};

struct CombinedDownload {
    LevelChecksum boot{0, kBootEnd, true};
    LevelChecksum emulation{kEmulationFirst, kEmulationWord};
    LevelChecksum flashTool{kFlashToolFirst, kFlashToolWord};
    uint8_t areas = 0;
    uint32_t status = qmx::kOk;
};
CombinedDownload s_all;

bool Checksummed() { return CachedEmulatorType() == emu::kNoxa || CachedEmulatorType() == emu::kDurra; }

LevelDownload& Level(uint32_t kind) { return kind == bfw::kFlashTool ? s_flashTool : s_emulation; }

void Fail(uint32_t* status, uint32_t r)
{
    if (r != 0) {
        *status = r;
    }
}

uint32_t Forward(const ChunkPart& part, uint32_t* status)
{
    if (part.size == 0) {
        return qmx::kOk;
    }
    const uint32_t r = MonpSend(part.address, part.size, part.data);
    Fail(status, r);
    return r;
}

// The 8-bit sum of the staged bytes of first .. end - 1, which the close
// sends to the level; none when the staging buffer does not hold them.
std::optional<uint8_t> StagedSum(uint32_t first, uint32_t end)
{
    const uint8_t* staged = MonpStaged(first, end - first);
    if (staged == nullptr) {
        return std::nullopt;
    }
    return uint8_t(std::accumulate(staged, staged + (end - first), 0u));
}

// The staged bytes of a level below its word.
std::optional<uint8_t> HeldSum(const LevelChecksum& level) { return StagedSum(level.First(), level.WordAddress()); }

// The combined word of a level, summed together with the boot level's bytes.
uint32_t SendCombinedWord(const LevelChecksum& level)
{
    const std::optional<uint8_t> boot = StagedSum(0, kBootEnd), held = HeldSum(level);
    if (!boot || !held) {
        Fail(&s_all.status, qmx::kErrArgument);
        return qmx::kErrArgument;
    }
    const auto word = level.Word(uint8_t(*boot + *held));
    return Forward({level.WordAddress(), 4, word.data()}, &s_all.status);
}

uint32_t OpenLevel(uint32_t kind)
{
    SetGageCount(0);
    return MonpOpen(kind);
}

uint32_t CloseLevel(uint32_t kind)
{
    const uint32_t r = firstgen::MonpSumClose(kind);
    SetGageCount(1000);
    return r;
}

}  // namespace

namespace firstgen {

void MonpSumSeed(uint32_t kind, uint16_t emulatorType)
{
    if (kind == bfw::kAll || (emulatorType != emu::kNoxa && emulatorType != emu::kDurra)) {
        return;
    }
    // Without the emulator's boot-level checksum the seed is 0: the download
    // goes on and the emulator judges the word.
    QMXDurra_SUM_DATA sums{};
    const uint8_t seed = DO_SUMCHECK(&sums) == 0 ? sums.sum[0] : 0;
    Level(kind).sums.Start(seed);
}

void MonpSumOpened(uint32_t kind, uint32_t result)
{
    if (kind == bfw::kAll) {
        s_all = CombinedDownload{};
        s_all.status = result;
        return;
    }
    Level(kind).status = result;
}

uint32_t MonpSumSend(uint32_t kind, uint32_t address, uint32_t length, const uint8_t* data)
{
    LevelDownload& level = Level(kind);
    if (!MonpChunkFits(address, length, data)) {
        level.status = qmx::kErrArgument;
        return qmx::kErrArgument;
    }
    if (!Checksummed()) {
        return Forward({address, length, data}, &level.status);
    }
    return Forward(level.sums.Take(address, length, data), &level.status);
}

uint32_t MonpSumClose(uint32_t kind)
{
    LevelDownload& level = Level(kind);
    if (level.status == 0 && Checksummed()) {
        // The close reports the level's close, not the word's forward.
        if (const std::optional<uint8_t> held = HeldSum(level.sums)) {
            const auto word = level.sums.Word(*held);
            MonpSend(level.sums.WordAddress(), 4, word.data());
        }
    }
    return MonpClose(kind);
}

uint32_t monpAllSend_Noxa(uint32_t address, uint32_t length, const uint8_t* data)
{
    if (!MonpChunkFits(address, length, data)) {
        s_all.status = qmx::kErrArgument;
        return qmx::kErrArgument;
    }
    uint32_t last = Forward(s_all.boot.Take(address, length, data), &s_all.status);

    const uint32_t emulationBefore = s_all.emulation.Summed();
    const ChunkPart emulation = s_all.emulation.Take(address, length, data);
    if (s_all.emulation.Summed() != emulationBefore) {
        s_all.areas |= kEmulationOwed;
    }
    if (emulation.size != 0) {
        last = Forward(emulation, &s_all.status);
    }

    const uint32_t flashToolBefore = s_all.flashTool.Summed();
    const ChunkPart flashTool = s_all.flashTool.Take(address, length, data);
    if (s_all.flashTool.Summed() != flashToolBefore) {
        // The first flash-tool bytes close the emulation level's sum.
        if ((s_all.areas & kEmulationOwed) != 0) {
            last = SendCombinedWord(s_all.emulation);
            s_all.areas &= uint8_t(~kEmulationOwed);
        }
        s_all.areas |= kFlashToolSeen;
    }
    if (flashTool.size != 0) {
        last = Forward(flashTool, &s_all.status);
    }
    return last;
}

uint32_t monpAllClose_Noxa()
{
    if (s_all.status == 0) {
        if (s_all.areas == kEmulationOwed) {
            SendCombinedWord(s_all.emulation);
        } else if (s_all.areas == kFlashToolSeen) {
            SendCombinedWord(s_all.flashTool);
        }
    }
    return MonpClose(bfw::kAll);
}

uint32_t Monp_Open_NoxaDurra(uint32_t) { return OpenLevel(bfw::kEmulation); }
uint32_t Monp_Send_NoxaDurra(uint32_t address, uint32_t length, const uint8_t* data)
{
    return MonpSumSend(bfw::kEmulation, address, length, data);
}
uint32_t Monp_Close_NoxaDurra() { return CloseLevel(bfw::kEmulation); }
uint32_t MonpYwj_Open_NoxaDurra(uint32_t) { return OpenLevel(bfw::kFlashTool); }
uint32_t MonpYwj_Send_NoxaDurra(uint32_t address, uint32_t length, const uint8_t* data)
{
    return MonpSumSend(bfw::kFlashTool, address, length, data);
}
uint32_t MonpYwj_Close_NoxaDurra() { return CloseLevel(bfw::kFlashTool); }

}  // namespace firstgen
