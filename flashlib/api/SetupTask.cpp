/*
 * Passes the result of the set-up body to the end event, success or failure.
 */
#include "api/SetupTask.h"

#include "api/EventControl.h"
#include "api/core/ApiConstants.h"

u32 SetupTask::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_SETUP, 0, false);
    const u32 result = RunSetup(session);
    session.events->End(result);
    return result;
}
