#pragma once

#include "api/AbstractTask.h"

// Releases the debug port that an SWD connect enabled.
class Task_Disconnect_Generic : public AbstractTask {
public:
    u32 Run(const FlashSession& session) override;
};
