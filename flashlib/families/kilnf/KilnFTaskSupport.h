#pragma once

#include "api/EventControl.h"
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
