/*
 * Tests TaskManager, which owns two queues of tasks, a main list and a closing list, and runs them
 * in that order. A failing task ends the whole run, while a successful task that asks for the end
 * of the list skips only the rest of the main list. Run deletes the tasks of both lists whether
 * they ran or not, and RunInternal(false) keeps them for another run. The recording tasks write
 * their name when run and the name with a leading ~ when deleted, so one log shows both.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/EventControl.h"
#include "api/core/Result.h"
#include "api/TaskManager.h"
#include "fakes/CallbackRecorder.h"
#include "fakes/RecordingTask.h"

namespace {

using Log = std::vector<std::string>;

class TaskManagerTest : public ::testing::Test {
protected:
    // Tasks of the run, in the order they ran (deletions left out).
    Log Ran() const
    {
        Log ran;
        for (const auto& entry : log)
            if (entry[0] != '~') ran.push_back(entry);
        return ran;
    }

    // Declared before the manager and so destroyed after it: tasks still queued write their
    // deletion here.
    Log log;
    EventControl events;
    FlashSession session{&events, nullptr, nullptr, nullptr};
    TaskManager manager{&session};
};

struct Planned {
    std::string name;
    u32 result;
    // Makes the task ask for an early end of the main list. It takes effect only if the task
    // succeeds.
    bool endOfList;
};

struct RunCase {
    const char* title;
    std::vector<Planned> tasks;
    std::vector<Planned> closing;
    u32 result;
    Log ran;
};

// Closing tasks run only when the main list ended with success, be it complete or cut short. A
// task that asks for the end and returns 5 counts as failed, so its closing task does not run.
TEST_F(TaskManagerTest, ListsRunByTheirRules)
{
    const RunCase cases[] = {
        {"all succeed", {{"a", 0, false}, {"b", 0, false}}, {{"x", 0, false}}, 0, {"a", "b", "x"}},
        {"empty list, one closing task", {}, {{"x", 0xE3000108, false}}, 0xE3000108, {"x"}},
        {"second of three fails",
         {{"a", 0, false}, {"b", 0xE1000011, false}, {"c", 0, false}},
         {{"x", 0, false}},
         0xE1000011,
         {"a", "b"}},
        {"first ends the list early",
         {{"a", 0, true}, {"b", 0, false}},
         {{"x", 0, false}, {"y", 0, false}},
         0,
         {"a", "x", "y"}},
        {"an early end that fails is a failure", {{"a", 5, true}, {"b", 0, false}}, {{"x", 0, false}}, 5, {"a"}},
        {"closing task fails",
         {{"a", 0, false}},
         {{"x", 0xE4000003, false}, {"y", 0, false}},
         0xE4000003,
         {"a", "x"}},
        {"nothing queued", {}, {}, 0, {}},
    };
    for (const auto& c : cases) {
        log.clear();
        // Reset by hand, because the counter goes on counting over several runs.
        manager.runCount = 0;
        for (const auto& t : c.tasks) manager.AddTail(new RecordingTask(log, t.name, t.result, t.endOfList));
        for (const auto& t : c.closing) manager.AddClosingTask(new RecordingTask(log, t.name, t.result, t.endOfList));
        EXPECT_EQ(manager.Run(), c.result) << c.title;
        EXPECT_EQ(Ran(), c.ran) << c.title;
        EXPECT_EQ(manager.runCount, c.ran.size()) << c.title;
        EXPECT_EQ(manager.GetTaskCount(), 0u) << c.title;
        EXPECT_EQ(manager.GetClosingTaskCount(), 0u) << c.title;
        // One entry per run plus one per deletion. When the second of three tasks fails, 2 runs
        // and 4 deletions make 6 entries.
        EXPECT_EQ(log.size(), c.ran.size() + c.tasks.size() + c.closing.size()) << c.title << ": every task deleted";
    }
}

TEST_F(TaskManagerTest, EachTaskIsAnnouncedWithItsNumber)
{
    CallbackRecorder recorder;
    events.SetCallback(nullptr, &CallbackRecorder::OnInformation, nullptr);
    // Each task begins an operation, so its begin callback shows the task record.
    class Beginning : public AbstractTask {
    public:
        u32 Run(const FlashSession& s) override
        {
            s.events->Begin(EVENT_OP_WRITE, 0, false);
            s.events->End(0);
            return 0;
        }
    };
    for (int i = 0; i < 3; ++i) manager.AddTail(new Beginning);
    EXPECT_EQ(manager.Run(), 0u);
    auto begins = recorder.OfKind(EVENT_INFO_BEGIN);
    ASSERT_EQ(begins.size(), 3u);
    // The words are the task's number, counted from 1, and the total, so the first of three tasks
    // shows 1 and 3.
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(begins[i].words, (std::vector<u32>{i + 1, 3})) << i;
}

TEST_F(TaskManagerTest, RunWithoutDeletingRunsTheSameTasksAgain)
{
    manager.AddTail(new RecordingTask(log, "a"));
    manager.AddClosingTask(new RecordingTask(log, "x"));
    EXPECT_EQ(manager.RunInternal(false), 0u);
    EXPECT_EQ(manager.GetTaskCount(), 1u);
    EXPECT_EQ(manager.GetClosingTaskCount(), 1u);
    EXPECT_EQ(manager.RunInternal(false), 0u);
    EXPECT_EQ(log, (Log{"a", "x", "a", "x"}));
    EXPECT_EQ(manager.runCount, 4u);
    // Deletes the main list before the closing list, and leaves the run count at 4.
    manager.Clear();
    EXPECT_EQ(log, (Log{"a", "x", "a", "x", "~a", "~x"}));
    EXPECT_EQ(manager.runCount, 4u);
}

// Run has to drop an old request before its first task; otherwise b would be skipped here.
TEST_F(TaskManagerTest, EndOfListRequestLeftFromBeforeDoesNotCutTheNextRun)
{
    events.RequestEndOfList();
    manager.AddTail(new RecordingTask(log, "a"));
    manager.AddTail(new RecordingTask(log, "b"));
    EXPECT_EQ(manager.Run(), 0u);
    EXPECT_EQ(Ran(), (Log{"a", "b"}));
}

TEST_F(TaskManagerTest, RunRecordsSuccessFirstAndKeepsWhatAFailingTaskRecorded)
{
    // A failure left over from earlier work must not survive a successful run, so Run records
    // success itself.
    SetResult(qvlerr::FATAL);
    manager.AddTail(new RecordingTask(log, "a"));
    EXPECT_EQ(manager.Run(), 0u);
    EXPECT_EQ(GetResult(), 0u);

    class Failing : public AbstractTask {
    public:
        u32 Run(const FlashSession&) override { return SetResult(qvlerr::DEVICE_WRITE, "block 3"); }
    };
    manager.AddTail(new Failing);
    // The manager returns the task's code without recording it anew, which would lose the detail
    // "block 3".
    EXPECT_EQ(manager.Run(), qvlerr::DEVICE_WRITE);
    EXPECT_EQ(GetResult(), qvlerr::DEVICE_WRITE);
    EXPECT_EQ(GetResultInternalMessage(), "block 3");
}

TEST_F(TaskManagerTest, NullTasksAreIgnoredAndSingleTasksAreDeleted)
{
    manager.AddTail(nullptr);
    manager.AddClosingTask(nullptr);
    EXPECT_EQ(manager.GetTaskCount(), 0u);
    EXPECT_EQ(manager.GetClosingTaskCount(), 0u);
    EXPECT_EQ(manager.RunSingleTask(new RecordingTask(log, "s", 7)), 7u);
    EXPECT_EQ(log, (Log{"s", "~s"}));
    EXPECT_EQ(manager.runCount, 1u);
}

// The exception passes through Run to the caller, but the lists are emptied on the way. The
// closing task is deleted without having run, which is why ~x is the only entry.
TEST_F(TaskManagerTest, AnEscapingExceptionStillClearsTheLists)
{
    class Throwing : public AbstractTask {
    public:
        u32 Run(const FlashSession&) override { throw qvl_exception(qvlerr::FILE_CORRUPTED, "x"); }
    };
    manager.AddTail(new Throwing);
    manager.AddClosingTask(new RecordingTask(log, "x"));
    EXPECT_THROW(manager.Run(), qvl_exception);
    EXPECT_EQ(manager.GetTaskCount(), 0u);
    EXPECT_EQ(log, (Log{"~x"}));
}

// The closing task is queued first and still deleted last: the order follows the lists, not the
// time of queuing.
TEST(TaskManagerLifetime, DestructorDeletesQueuedTasksInOrder)
{
    Log log;
    EventControl events;
    FlashSession session{&events, nullptr, nullptr, nullptr};
    {
        TaskManager manager(&session);
        manager.AddClosingTask(new RecordingTask(log, "x"));
        manager.AddTail(new RecordingTask(log, "a"));
        manager.AddTail(new RecordingTask(log, "b"));
    }
    EXPECT_EQ(log, (Log{"~a", "~b", "~x"}));
}

}  // namespace
