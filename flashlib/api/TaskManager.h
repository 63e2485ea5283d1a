#pragma once

#include <memory>
#include <vector>

#include "api/FlashSession.h"
#include "api/core/Types.h"

class AbstractTask;

// Runs an operation's task list and then its closing tasks. The first failing
// task ends the run; closing tasks run only after a list that succeeded or
// that a task ended early through the end-of-list request.
class TaskManager {
public:
    explicit TaskManager(const FlashSession* session);
    TaskManager(const TaskManager&) = delete;
    TaskManager& operator=(const TaskManager&) = delete;
    virtual ~TaskManager();

    // Both take ownership of the task; a null task is left out.
    void AddTail(AbstractTask* task);
    void AddClosingTask(AbstractTask* task);
    u32 Run();
    u32 RunInternal(bool deleteTasks);
    // Runs one task outside the lists, owning it for the run.
    u32 RunSingleTask(AbstractTask* task);
    void Clear();

    size_t GetTaskCount() const { return tasks_.size(); }
    size_t GetClosingTaskCount() const { return closingTasks_.size(); }

    // Tasks started; engines reset it before an automatic procedure.
    u32 runCount = 0;

private:
    u32 RunTaskInternal(AbstractTask& task);
    u32 RunLists();

    const FlashSession* session_;
    std::vector<std::unique_ptr<AbstractTask>> tasks_;
    std::vector<std::unique_ptr<AbstractTask>> closingTasks_;
};
