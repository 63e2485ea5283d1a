#pragma once

#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/FlashSession.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "families/pyk/UtilityPYK.h"
#include "link/AbstractDriver.h"

// The end of a step: progress, then the caller's cancel request, which ends
// the task with "Operation canceled.".
inline u32 PYKStepDone(const FlashSession& session, u64 bytes)
{
    session.events->AddProgress(bytes);
    if (session.events->IsCancelRequested()) return SetResult(qvlerr::CANCELED);
    return 0;
}

// Sets the link's frame wait to numerator / f for the device's frequency f in MHz.
inline void PYKFrameWait(const FlashSession& session, u32 numerator)
{
    session.driver->SetFrameWait(UtilityPYK::Wait(numerator, UtilityPYK::FrequencyMHz(*session.device)));
}

// The notice of the area that holds a range's start.
inline void PYKAreaNotice(const FlashSession& session, const Address& r)
{
    session.events->AreaNotice(session.device->memory.GetAreaType(r.start), r.start, r.end);
}
