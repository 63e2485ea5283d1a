#pragma once

#include <string>
#include <vector>

#include "api/AbstractTask.h"
#include "api/EventControl.h"

// A task that notes its name in a shared log when it runs and when it is
// deleted, answers a fixed result and may ask to end its list early.
class RecordingTask : public AbstractTask {
public:
    RecordingTask(std::vector<std::string>& log, std::string name, u32 result = 0, bool endOfList = false)
        : log_(log), name_(std::move(name)), result_(result), endOfList_(endOfList)
    {
    }
    ~RecordingTask() override { log_.push_back("~" + name_); }

    u32 Run(const FlashSession& session) override
    {
        log_.push_back(name_);
        if (endOfList_) session.events->RequestEndOfList();
        return result_;
    }

private:
    std::vector<std::string>& log_;
    std::string name_;
    u32 result_;
    bool endOfList_;
};
