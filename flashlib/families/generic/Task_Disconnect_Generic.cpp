/*
 * Shuts down debug access for a device with dapEnabled set and otherwise returns 0 without raising
 * an event; a failed ClearAbort skips the remaining steps but still ends the event.
 */
#include "families/generic/Task_Disconnect_Generic.h"

#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "families/swd/UtilitySWD_A.h"
#include "link/AbstractDriver.h"

u32 Task_Disconnect_Generic::Run(const FlashSession& session)
{
    SetResult(0);
    if (!session.device->dapEnabled) return 0;
    session.events->Begin(EVENT_OP_SETUP, 0, false);
    u32 result = UtilitySWD_A::ClearAbort(session);
    if (result == 0) {
        session.driver->SetReset(0);
        result = UtilitySWD_A::DisableDAP(session);
        // Runs even when DisableDAP failed, whose result is still the one reported.
        session.driver->ReleaseSWD();
    }
    session.events->End(result);
    return result;
}
