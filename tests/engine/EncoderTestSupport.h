#pragma once

// An encoder whose tasks run a scripted conversion body in place of the transcode, and a
// recorder of termination reports, for the run-control tests and the benchmark.

#include "engine/FFEncode.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test {

// Polls done every millisecond on this thread (no events); false after the timeout.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

// What a scripted task does when it runs.
enum class TBody {
    Finish,           // ends at once, finished
    Sleep,            // sleeps SleepTime, finished unless stopped
    FailAtStart,      // raises "set-up failed" at once
    FailWhileRunning, // sleeps SleepTime, then raises "write failed"
    WaitForStop,      // runs until a stop is requested, not finished
};

// Counts running bodies across the tasks of one encoder.
struct TRunProbe {
    std::atomic<int> Running{0};
    std::atomic<int> MaxRunning{0};
    std::atomic<int> Started{0};
};

class TScriptedTask : public engine::TFFmpeg {
public:
    TScriptedTask(TBody body, TRunProbe& probe) : Body(body), fProbe(probe) {}

    TBody Body;
    std::chrono::milliseconds SleepTime{20};
    // Called on the running thread before the body, with the task.
    std::function<void(TScriptedTask&)> BeforeBody;
    std::thread::id RunThread;

protected:
    void Transcode() override;

private:
    TRunProbe& fProbe;
};

// Every task it creates is a scripted task with the body NextBody.
class TTestEncoder : public engine::TCustomEncoder {
public:
    ~TTestEncoder() override { StopAndJoinAll(); }

    TBody NextBody = TBody::Finish;
    TRunProbe Probe;
    std::vector<TScriptedTask*> Tasks; // in creation order; freed with the task list

protected:
    std::unique_ptr<engine::TFFmpeg> CreateTask() override;
};

// Records the termination reports of an encoder with their threads.
class TReportRecorder {
public:
    explicit TReportRecorder(engine::TCustomEncoder& encoder);

    std::vector<engine::TTerminateInfo> Reports() const;
    std::vector<std::thread::id> Threads() const;
    bool HasFinal() const;
    // Processes events until the final report came; false after the timeout.
    bool WaitForFinal(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    mutable std::mutex fLock;
    std::vector<engine::TTerminateInfo> fReports;
    std::vector<std::thread::id> fThreads;
};

} // namespace test
