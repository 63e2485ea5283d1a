#include "api/TaskManager.h"

#include <memory>

#include "api/AbstractTask.h"
#include "api/EventControl.h"
#include "api/core/Result.h"

TaskManager::~TaskManager()
{
    Clear();
}

void TaskManager::AddTail(AbstractTask* task)
{
    if (task == nullptr) return;
    std::unique_ptr<AbstractTask> owned(task);
    tasks_.push_back(task);
    owned.release();
}

void TaskManager::AddClosingTask(AbstractTask* task)
{
    if (task == nullptr) return;
    std::unique_ptr<AbstractTask> owned(task);
    closingTasks_.push_back(task);
    owned.release();
}

u32 TaskManager::Run()
{
    return RunInternal(true);
}

u32 TaskManager::RunInternal(bool deleteTasks)
{
    if (!deleteTasks) return RunLists();
    // The lists are cleared on every way out, an exception included.
    struct ClearOnExit {
        TaskManager* manager;
        ~ClearOnExit() { manager->Clear(); }
    } clear{this};
    return RunLists();
}

u32 TaskManager::RunLists()
{
    SetResult(0);
    EventControl& events = *session_->events;
    events.ClearEndOfList();
    const u32 count = static_cast<u32>(tasks_.size());
    for (u32 i = 0; i < count; ++i) {
        events.RegistTaskCount(i, count);
        ++runCount;
        u32 result = RunTaskInternal(tasks_[i]);
        if (result != 0) return result;
        if (events.IsEndOfListRequested()) break;
    }
    for (AbstractTask* task : closingTasks_) {
        ++runCount;
        u32 result = RunTaskInternal(task);
        if (result != 0) return result;
    }
    return 0;
}

u32 TaskManager::RunSingleTask(AbstractTask* task)
{
    std::unique_ptr<AbstractTask> owned(task);
    ++runCount;
    return RunTaskInternal(task);
}

u32 TaskManager::RunTaskInternal(AbstractTask* task)
{
    return task->Run(*session_);
}

void TaskManager::Clear()
{
    std::vector<AbstractTask*> tasks;
    std::vector<AbstractTask*> closing;
    tasks.swap(tasks_);
    closing.swap(closingTasks_);
    for (AbstractTask* task : tasks) delete task;
    for (AbstractTask* task : closing) delete task;
}
