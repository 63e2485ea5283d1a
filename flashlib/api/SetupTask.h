#pragma once

#include "api/AbstractTask.h"

// A task the caller sees as one set-up step: its body runs between the
// begin and end events of the set-up operation.
class SetupTask : public AbstractTask {
public:
    u32 Run(const FlashSession& session) final;

protected:
    virtual u32 RunSetup(const FlashSession& session) = 0;
};
