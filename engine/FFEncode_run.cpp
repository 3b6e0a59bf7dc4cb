// Run control of the encoder: starting the task list, the end of each task with its report,
// the start of the next task, the final report, stopping, and the worker threads.
#include "engine/FFEncode.h"

#include "engine/FFLog.h"
#include "engine/Previewer.h"
#include "platform/sys/GuiThread.h"

namespace engine {

void TCustomEncoder::StartTask(int Count) {
    RefuseWhileWorking("StartTask");
    const bool background = Count > 0;
    {
        std::lock_guard guard(fTerminateLock);
        fTerminatedCount = 0;
        fNextTask = 0;
        fTasksToStart = fTasks.GetCount();
        fStartsOwed = background ? Count : 0;
        fAllDone = false;
        fBackground = background;
        fWorking = true;
        // An empty list ends the run at once.
        if (fTasksToStart == 0)
            QueueFinalReport();
    }
    DeliverReports();
    if (background) {
        StartOwedTasks();
        return;
    }
    fInForegroundRun = true;
    while (TFFmpeg* task = ClaimNextTask())
        task->Start(false, ThreadPriority);
    fInForegroundRun = false;
}

TFFmpeg* TCustomEncoder::ClaimNextTask() {
    std::lock_guard guard(fTerminateLock);
    return ClaimNextTaskLocked();
}

TFFmpeg* TCustomEncoder::ClaimNextTaskLocked() {
    if (fTasksToStart <= 0)
        return nullptr;
    --fTasksToStart;
    TFFmpeg* task = fTasks.GetItem(fNextTask++);
    task->ProgressInterval = int64_t{fProgressInterval} * 1000;
    return task;
}

void TCustomEncoder::StartOwedTasks() {
    {
        std::lock_guard guard(fTerminateLock);
        if (fStarting)
            return; // the thread in the loop takes what this one owes
        fStarting = true;
    }
    for (;;) {
        TFFmpeg* task = nullptr;
        {
            std::lock_guard guard(fTerminateLock);
            if (fStartsOwed <= 0 || fTasksToStart <= 0) {
                fStarting = false;
                return;
            }
            --fStartsOwed;
            task = ClaimNextTaskLocked();
        }
        // A task that cannot start ends on this thread and owes its place back to the loop.
        std::unique_ptr<TConvertThread> thread = task->Start(true, ThreadPriority);
        if (thread) {
            std::lock_guard guard(fThreadsLock);
            thread->Resume();
            fThreads.push_back(std::move(thread));
        }
    }
}

void TCustomEncoder::DoTerminate(TCustomFFmpeg* task) {
    bool startNext = false;
    {
        std::lock_guard guard(fTerminateLock);
        if (OnTerminate) {
            std::lock_guard reports(fReportLock);
            fReports.push_back(
                {{fTasks.IndexOf(task), task->Finished, task->ExceptionRaised, task->ExceptionMsg},
                 TriggerEventInMainThread});
        }
        ++fTerminatedCount;
        if (fTasksToStart > 0) {
            if (fBackground) {
                ++fStartsOwed;
                startNext = true;
            }
        } else if (!fAllDone && fTerminatedCount >= fTasks.GetCount()) {
            QueueFinalReport();
        }
    }
    DeliverReports();
    if (startNext)
        StartOwedTasks();
}

void TCustomEncoder::QueueFinalReport() {
    fAllDone = true;
    if (!OnTerminate)
        return;
    std::lock_guard reports(fReportLock);
    fReports.push_back({{-1, true, false, {}}, TriggerEventInMainThread});
}

void TCustomEncoder::DeliverReports() {
    {
        std::lock_guard guard(fReportLock);
        if (fDelivering || fReports.empty())
            return; // the thread that is delivering takes the new reports in turn
        fDelivering = true;
    }
    for (;;) {
        TPendingReport report;
        {
            std::lock_guard guard(fReportLock);
            const bool later =
                !fReports.empty() && fReports.front().MainThread && !platform::IsGuiThread();
            if (fReports.empty() || later) {
                fDelivering = false;
                if (later) {
                    platform::PostToGuiThread([this, alive = Liveness()] {
                        if (!alive.expired())
                            DeliverReports();
                    });
                }
                return;
            }
            report = std::move(fReports.front());
            fReports.pop_front();
        }
        if (fDestroying || !OnTerminate)
            continue;
        // The ended tasks' preview windows go first: the loop goes on to the next report
        // without a turn of the event loop, which would free them.
        FreeEndedPreviews();
        try {
            OnTerminate(this, report.Info);
        } catch (const std::exception& e) {
            // A handler's failure ends at this edge (it may run in the GUI thread's loop).
            FFLoggerInstance()->Log(this, llError, e.what());
        } catch (...) {
            FFLoggerInstance()->Log(this, llError, "Unknown exception in OnTerminate");
        }
    }
}

void TCustomEncoder::Stop(bool Wait) {
    bool working = false;
    {
        std::lock_guard guard(fTerminateLock);
        fTasksToStart = 0;
        working = fWorking;
    }
    if (working)
        fTasks.StopAll(Wait);
}

void TCustomEncoder::ClearTasks() {
    {
        std::lock_guard guard(fTerminateLock);
        if (fWorking && !fAllDone)
            throw platform::Exception("Cannot ClearTasks while working.");
    }
    // A handler running inside the run (on a worker, or in a foreground run) cannot free the
    // task it runs in.
    if (fInForegroundRun || IsWorkerThread())
        throw platform::Exception("Cannot ClearTasks while working.");
    JoinThreads();
    fTasks.Clear();
    LastErrMsg.clear();
    std::lock_guard guard(fTerminateLock);
    fTerminatedCount = 0;
    fNextTask = -1;
    fTasksToStart = 0;
    fStartsOwed = 0;
    fAllDone = false;
    fBackground = false;
    fWorking = false;
}

bool TCustomEncoder::IsWorkerThread() const {
    std::lock_guard guard(fThreadsLock);
    const std::thread::id self = std::this_thread::get_id();
    for (const std::unique_ptr<TConvertThread>& thread : fThreads) {
        if (thread->Id() == self)
            return true;
    }
    return false;
}

void TCustomEncoder::JoinThreads() {
    for (;;) {
        std::unique_ptr<TConvertThread> thread;
        {
            std::lock_guard guard(fThreadsLock);
            if (fThreads.empty())
                return;
            thread = std::move(fThreads.back());
            fThreads.pop_back();
        }
        // A worker may be waiting for a handler on this (GUI) thread: serve it until the
        // worker is through, and only then join.
        platform::WaitServingGuiCalls([&thread] { return thread->Done(); },
                                      std::chrono::milliseconds::max(),
                                      platform::TGuiWaitWake::Announced);
        thread->Join();
    }
}

} // namespace engine
