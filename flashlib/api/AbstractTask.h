#pragma once

#include "api/core/AddressRange.h"
#include "api/FlashSession.h"
#include "api/core/Types.h"

// One step of a device operation, built with everything it needs and run at
// most once by a task manager, which owns it.
class AbstractTask {
public:
    AbstractTask() = default;
    AbstractTask(const AbstractTask&) = delete;
    AbstractTask& operator=(const AbstractTask&) = delete;
    virtual ~AbstractTask() = default;

    virtual u32 Run(const FlashSession& session) = 0;
};

// A task that works on a copy of the address ranges it was given.
class AbstractRangeTask : public AbstractTask {
public:
    explicit AbstractRangeTask(const AddressRange& range) : range_(range) {}

protected:
    AddressRange range_;
};
