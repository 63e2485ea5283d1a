#pragma once

#include "api/AbstractProt.h"
#include "api/AbstractTask.h"
#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/TaskManager.h"

// Runs an engine's connect task (which the manager then owns). The first
// connect that succeeds completes the description and marks it loaded, so
// that later connects of the session compare with it.
inline u32 RunPYKConnect(AbstractProt& engine, const FlashSession& session, TaskManager& tasks, u32 flags,
                         AbstractTask* task)
{
    session.settings->config[CONFIG_DEVICE_CHECK_OFF] = (flags & CONNECT_FLAG_DEVICE_CHECK_OFF) != 0 ? 1 : 0;
    tasks.Clear();
    tasks.AddTail(task);
    const u32 result = tasks.Run();
    if (result == 0 && !session.device->IsLoadCompleted()) {
        engine.FinishSetup();
        session.device->SetLoadComplete();
    }
    return result;
}
