/*
 * Collects firmware blocks for four areas in the shared staging buffer and, at the close, sends
 * whole each area whose flag a block has set. The open clears the flags; a send first copies its
 * block through MonpSend and only then marks the areas it touches; the close reads the marks,
 * sends, closes the emulator's download, releases the buffer and clears the marks. In
 * first-version builds the older emulators branch off to their own send and close, while the open
 * is shared.
 */
#include "link/MonpAll.h"

#include <algorithm>
#include <array>

#include "base/QmxResult.h"
#include "base/Variant.h"
#include "base/FirstGenServices.h"
#include "link/EmuDef.h"
#include "link/EmuInfo.h"
#include "link/MonpDownload.h"
#include "link/ProtCommon.h"
#include "link/Session.h"

namespace {

uint32_t s_monpAreaFlg = 0;

struct FlaggedArea {
    uint32_t flag;
    EmuArea area;
};

// The close order of the areas.
std::array<FlaggedArea, 4> AreasInCloseOrder()
{
    const EmuDefData& d = GetEmuDefData();
    return {{{monpall::kEmulation, d.emulation},
             {monpall::kFlashTool, d.flashTool},
             {monpall::kCommMonitor, d.commMonitor},
             {monpall::kBase, d.base}}};
}

void monpAllSend_Veska(uint32_t address, uint32_t length)
{
    const uint32_t last = address + length - 1;
    for (const FlaggedArea& a : AreasInCloseOrder()) {
        // The communication monitor is flagged on this one emulator type; on others a block there
        // is staged but does not set this flag.
        if (a.flag == monpall::kCommMonitor && CachedEmulatorType() != emu::kVeskaLite) {
            continue;
        }
        if (checkAreaInclude(address, last, a.area.start, a.area.size)) {
            s_monpAreaFlg |= a.flag;
        }
    }
}

// One area whole from the staging buffer; the first failure stops it. An
// area the buffer does not hold is not sent.
uint32_t monpAllSendExec(const EmuArea& area, uint64_t total, uint64_t* sent)
{
    // An area of 20000 bytes goes as 8192, 8192 and 3616.
    for (uint64_t done = 0; done < area.size;) {
        const uint32_t piece = uint32_t(std::min<uint64_t>(kMonpClosePiece, area.size - done));
        const uint32_t at = uint32_t(area.start + done);
        const uint8_t* staged = MonpStaged(at, piece);
        if (staged == nullptr) {
            return qmx::kErrArgument;
        }
        if (uint32_t r = PROT_MONP_SEND(bfw::kAll, at, piece, staged)) {
            return r;
        }
        done += piece;
        *sent += piece;
        // Progress in thousandths over all flagged areas together: 8192 of 32768 bytes gives 1000
        // / 4 = 250. The piece is counted first, so the divisor is not zero.
        SetGageCount(uint32_t(1000.0f / (float(total) / float(*sent))));
    }
    return qmx::kOk;
}

uint32_t monpAllClose_Veska()
{
    uint64_t total = 0;
    for (const FlaggedArea& a : AreasInCloseOrder()) {
        total += (s_monpAreaFlg & a.flag) != 0 ? a.area.size : 0;
    }
    uint32_t failure = qmx::kOk;
    uint64_t sent = 0;
    for (const FlaggedArea& a : AreasInCloseOrder()) {
        // After a failure the remaining areas are passed over, but control still reaches the close
        // and the cleanup below.
        if (failure == 0 && MonpStagingOpen() && (s_monpAreaFlg & a.flag) != 0) {
            failure = monpAllSendExec(a.area, total, &sent);
        }
    }
    const uint32_t closed = PROT_MONP_CLOSE(bfw::kAll);
    MonpRelease();
    s_monpAreaFlg = 0;
    return failure != 0 ? failure : closed;
}

}  // namespace

bool checkAreaInclude(uint32_t first, uint32_t last, uint32_t start, uint32_t size)
{
    if (size == 0) {
        return false;
    }
    // Subtracting first keeps an area that ends at 0xFFFFFFFF from wrapping: 0xFFFF0000 + 0xFFFF
    // stays in range, where adding 0x10000 would give 0.
    const uint32_t end = start + (size - 1);
    const auto inside = [&](uint32_t a) { return a >= start && a <= end; };
    return inside(first) || inside(last) || (first < start && last > end);
}

uint32_t GetMonpAreaFlg() { return s_monpAreaFlg; }

uint32_t DO_MONPALL_OPEN()
{
    // An open the emulator is not ready for leaves the download as it was.
    return MonpOpen(bfw::kAll, [] { s_monpAreaFlg = 0; });
}

namespace {

// The older emulators' levels end in checksum words, which their own send
// (range checks included) and close keep.
[[maybe_unused]] bool OlderChecksummed()
{
    return qmx::kFirstVersion && (CachedEmulatorType() == emu::kNoxa || CachedEmulatorType() == emu::kDurra);
}

}  // namespace

uint32_t DO_MONPALL_SEND(uint32_t address, uint32_t length, const uint8_t* data)
{
    if constexpr (qmx::kFirstVersion) {
        if (OlderChecksummed()) {
            return firstgen::monpAllSend_Noxa(address, length, data);
        }
    }
    // A refused block returns here, before it can flag an area.
    if (uint32_t r = MonpSend(address, length, data)) {
        return r;
    }
    monpAllSend_Veska(address, length);
    return qmx::kOk;
}

uint32_t DO_MONPALL_CLOSE()
{
    if constexpr (qmx::kFirstVersion) {
        if (OlderChecksummed()) {
            return firstgen::monpAllClose_Noxa();
        }
    }
    return RunOperation(monpAllClose_Veska);
}
