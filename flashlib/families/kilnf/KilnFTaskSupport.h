#pragma once

#include <cstddef>
#include <type_traits>

#include "api/EventControl.h"
#include "api/core/SpanLoop.h"
#include "link/TemporaryTimeout.h"
#include "api/FlashSession.h"
#include "api/MemoryInfo.h"
#include "families/common/KindAFrame.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "link/AbstractDriver.h"

// The end of a piece: progress, then the caller's cancel request, which ends
// the task with "Operation canceled.".
inline u32 KilnFPieceDone(const FlashSession& session, u64 bytes)
{
    session.events->AddProgress(bytes);
    if (session.events->IsCancelRequested()) return SetResult(qvlerr::CANCELED);
    return 0;
}

// A transfer of one span, piece by piece: each piece's start is reported,
// `piece(start, count, last)` moves it, then comes the progress. Where a
// cancel request ends the transfer, `onCancel` (if given) runs first, to drop
// a transfer the device is in the middle of.
template <class Piece, class OnCancel = std::nullptr_t>
u32 KilnFTransfer(const FlashSession& session, const Address& r, u32 pieceSize, Piece&& piece,
                  OnCancel&& onCancel = nullptr)
{
    return ForEachSpan(r, pieceSize, [&](u32 start, u32 count, bool last) {
        session.events->SetProcAddress(start);
        const u32 result = piece(start, count, last);
        if (result != 0) return result;
        const u32 done = KilnFPieceDone(session, count);
        if constexpr (!std::is_same_v<std::decay_t<OnCancel>, std::nullptr_t>) {
            if (done == qvlerr::CANCELED) {
                onCancel();
                return SetResult(qvlerr::CANCELED);
            }
        }
        return done;
    });
}

class HexBuffer;

// The image's bytes of `r` after the write (or verify) command, in pieces of
// `pieceSize`; a cancel request makes the device drop the transfer first.
u32 KilnFSendImage(const FlashSession& session, const Address& r, u32 pieceSize, const HexBuffer& image, bool write);

constexpr u32 KILNF_LONG_TIMEOUT_MS = 15000;
// Most bytes of a configuration range read or written in one go.
constexpr u32 KILNF_CONFIG_LIMIT = 1024;

// The read and compare unit of an address: `dataFlashUnit` in data flash,
// else the area's write unit (0 where the address has none).
inline u32 KilnFReadUnit(const MemoryInfo& memory, u32 address, u32 dataFlashUnit)
{
    return MemoryInfo::IsDataFlash(memory.GetAreaType(address)) ? dataFlashUnit : memory.GetWriteUnit(address);
}

// The read piece size: the link's transfer size, or one frame's data where
// the link names none.
inline u32 KilnFPieceSize(AbstractDriver* link)
{
    const u32 size = link->GetTransferSize();
    return size != 0 ? size : KindAFrame::DATA_LIMIT;
}
