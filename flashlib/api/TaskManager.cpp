/*
 * Runs queued tasks in order against one session and owns them until they are deleted. AddTail and
 * AddClosingTask fill two lists, Run works through both and clears them, and RunSingleTask
 * bypasses them. The first nonzero result stops a run and is returned.
 */
#include "api/TaskManager.h"

#include <memory>

#include "api/AbstractTask.h"
#include "api/EventControl.h"
#include "api/core/Result.h"

TaskManager::TaskManager(const FlashSession* session) : session_(session) {}

TaskManager::~TaskManager()
{
    Clear();
}

void TaskManager::AddTail(AbstractTask* task)
{
    std::unique_ptr<AbstractTask> owned(task);
    if (owned) tasks_.push_back(std::move(owned));
}

void TaskManager::AddClosingTask(AbstractTask* task)
{
    std::unique_ptr<AbstractTask> owned(task);
    if (owned) closingTasks_.push_back(std::move(owned));
}

u32 TaskManager::Run()
{
    return RunInternal(true);
}

// With false the lists survive the run, so the same tasks can be run again.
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
    // A request left over from an earlier run would otherwise end this one after its first task.
    events.ClearEndOfList();
    // The count is fixed before the loop, so a task queued by a running task is not started in
    // this pass.
    const u32 count = static_cast<u32>(tasks_.size());
    for (u32 i = 0; i < count; ++i) {
        events.RegistTaskCount(i, count);
        ++runCount;
        u32 result = RunTaskInternal(*tasks_[i]);
        if (result != 0) return result;
        if (events.IsEndOfListRequested()) break;
    }
    for (const auto& task : closingTasks_) {
        ++runCount;
        u32 result = RunTaskInternal(*task);
        if (result != 0) return result;
    }
    return 0;
}

// The task must not be null; AddTail tolerates that, this method does not.
u32 TaskManager::RunSingleTask(AbstractTask* task)
{
    std::unique_ptr<AbstractTask> owned(task);
    ++runCount;
    return RunTaskInternal(*owned);
}

u32 TaskManager::RunTaskInternal(AbstractTask& task)
{
    return task.Run(*session_);
}

void TaskManager::Clear()
{
    // Taken out of the lists first, so that a task's destructor never sees
    // them half cleared; deleted in list order, the tasks before the closing tasks.
    auto tasks = std::move(tasks_);
    auto closing = std::move(closingTasks_);
    tasks_.clear();
    closingTasks_.clear();
    // Reset one by one because a vector's own destructor promises no order of destruction.
    for (auto& task : tasks) task.reset();
    for (auto& task : closing) task.reset();
}
