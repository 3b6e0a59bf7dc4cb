#pragma once

// An encoder whose tasks run a scripted conversion body in place of the transcode, a recorder
// of termination reports, for the run-control tests and the benchmark, and real conversions run
// through the encoder component and the media tools.

#include "engine/FFEncode.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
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

// One input of a conversion: the file and its option string.
struct TConversionInput {
    std::string File;
    std::string Options;
};

// Runs one task through a new encoder component on this thread: the first input by AddTask, the
// others by AddInput, into target with the output's option string. Answers "" when the task
// finished, else the text of its failure.
std::string RunConversion(const std::vector<TConversionInput>& inputs, const std::string& target,
                          const std::string& output);

// Runs a tool (ffmpeg, ffprobe, exiftool) and answers its standard output. A tool that does not
// end within a minute or ends with an error fails the calling test with its error text.
QByteArray RunMediaTool(const QString& program, const QStringList& arguments);

} // namespace test
