#pragma once

// The encoder component: the program's one door to media conversion. A caller builds a list of
// tasks (each one conversion: inputs and one output described by option strings in the FFmpeg
// command-line syntax), starts the list, receives progress, hook, preview and termination
// events, and may stop the run.
//
// Threads: the operations are called on the GUI thread. Tasks run on worker threads (a
// background run) or on the caller's thread (a foreground run). With TriggerEventInMainThread,
// OnProgress, OnPreviewBitmap and OnBeforeFindStreamInfo run on the GUI thread while the task
// waits for them, and OnTerminate is delivered on the GUI thread without the task waiting;
// hooks always run on the task's thread. Termination reports are delivered one at a time, in
// the order they were raised; the final report (TaskIndex -1) is always the last of a run.
// Assign the events while no run is active. Destroy the encoder on the GUI thread, not from
// inside one of its own handlers.

#include "engine/FFDecode.h"
#include "engine/FFmpeg.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// What the caller gives for one input; the task keeps its own copy.
struct TInputOptions {
    std::string FileName; // filled by AddTask/AddInput when empty
    std::string Options;  // switches for this input
    std::string Presets;  // name=value lines
    int32_t Reserved1 = 0;
    int32_t Reserved2 = 0;
};

// What the caller gives for the output; the task keeps its own copy.
struct TOutputOptions {
    std::string FileName; // filled by SetOutput when empty
    std::string Options;
    std::string Presets;
    bool AudioInputHook = false; // bind OnAudioInputHook to the task, and so on
    bool AudioOutputHook = false;
    bool VideoInputHook = false;
    bool VideoOutputHook = false;
    int32_t VideoHookBitsPixel = 32; // depth of the hook and preview bitmaps
    bool FrameInputHook = false;
    bool FrameOutputHook = false;
    bool Join = false; // join all inputs of the task one after another into this output
    // The orientation for the output's video streams whose sources have none: a display matrix
    // read from an original whose video reached this task through a container that stores
    // none (Matroska). It travels like a source's matrix, with the stream metadata.
    std::optional<TDisplayMatrix> VideoDisplayMatrix;
    int32_t Reserved1 = 0;
    int32_t Reserved2 = 0;
};

void InitInputOptions(TInputOptions& options);
void InitOutputOptions(TOutputOptions& options);

// The output options as SetOutput hands them on: the engine's own switches (-AudioInputHook,
// -AudioOutputHook, -VideoInputHook, -VideoOutputHook, -FrameInputHook, -FrameOutputHook,
// -Join) in the table's spelling, whatever their case, when a blank (or the text's start or
// end) stands on both sides; leading and trailing blanks trimmed.
std::string NormaliseEngineSwitches(const std::string& options);

// The values of one progress report.
struct TProgressInfo {
    int32_t TaskIndex = 0;
    int32_t FileIndex = 0;    // joined input being read, else 0; -1 in the last report
    int32_t FrameNumber = -1; // frames given to the first video encoder; -1 before any
    int32_t FPS = 0;
    float Quality = -1.0f;
    float BitRate = -1.0f;       // kbit/s; -1 when unknown
    int64_t TotalSize = 0;       // bytes of the first output file; 0 when unknown
    int64_t CurrentDuration = 0; // microseconds the output reached, at least 0
    int64_t TotalDuration = -1;  // microseconds; -1 when unknown
};

struct TTerminateInfo {
    int32_t TaskIndex = 0; // -1 in the final report
    bool Finished = false; // ran to its end and was not stopped; true in the final report
    bool ExceptionRaised = false;
    std::string ExceptionMsg;
};

struct THookInfo {
    int32_t TaskIndex = 0;
    QImage* Bitmap = nullptr; // the frame at the task's hook depth
    int32_t FrameNumber = 0;
    int64_t PTS = 0;       // microseconds
    bool Update = true;    // leave true to write the bitmap back into the frame
    bool StopHook = false; // set to receive no further calls of this hook
};

struct TPreviewInfo {
    int32_t TaskIndex = 0;
    const QImage* Bitmap = nullptr;
    int32_t FrameNumber = 0;
    int64_t PTS = 0;
};

struct TFrameHookInfo {
    int32_t TaskIndex = 0;
    int32_t FrameNumber = 0;
    TFFPicture* Picture = nullptr; // planes the handler may change in place
    int32_t PixelFormat = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int64_t PTS = 0;
};

using TProgressEvent = std::function<void(TObject* Sender, TProgressInfo* AProgressInfo)>;
using TTerminateEvent = std::function<void(TObject* Sender, const TTerminateInfo& ATerminateInfo)>;
using TPreviewBitmapEvent = std::function<void(TObject* Sender, const TPreviewInfo& APreviewInfo)>;
using TVideoHookEvent = std::function<void(TObject* Sender, THookInfo* AHookInfo)>;
using TFrameHookEvent = std::function<void(TObject* Sender, TFrameHookInfo* AHookInfo)>;
// The samples are interleaved and valid only during the call.
using TAudioHookEvent = std::function<void(
    TObject* Sender, int32_t ATaskIndex, int64_t APTS, const uint8_t* ASample, int32_t ASize,
    int32_t ASampleRate, int32_t AChannels, AVSampleFormat ASampleFormat)>;

// A task of the encoder, with copies of the option records it was given.
class TFFmpeg : public TCustomFFmpeg {
public:
    std::vector<TInputOptions> InputOptions;   // by input file index
    std::vector<TOutputOptions> OutputOptions; // by output file index
};

// The owned tasks in index order.
class TFFmpegList {
public:
    int Add(std::unique_ptr<TFFmpeg> task);
    void Clear();
    // Raises "List index out of bounds (%d)" for an invalid index.
    void Delete(int index);
    TFFmpeg* GetItem(int index) const;
    int IndexOf(const TCustomFFmpeg* task) const;
    int GetCount() const { return static_cast<int>(fItems.size()); }
    void StopAll(bool wait);
    void SetPreviewAll(bool on);
    void SetPreviewBitmapAll(bool on);

private:
    std::vector<std::unique_ptr<TFFmpeg>> fItems;
};

class TCustomEncoder : public TFFBaseComponent {
public:
    TCustomEncoder();
    // StopAndJoinAll, then frees the tasks.
    ~TCustomEncoder() override;
    TCustomEncoder(const TCustomEncoder&) = delete;
    TCustomEncoder& operator=(const TCustomEncoder&) = delete;

    // Loads the encoder's libraries (all eight) from the folder; false with LastErrMsg set.
    bool LoadLibraries(const std::string& LibraryPath);
    bool LibrariesLoaded() const;

    int GetTaskCount() const { return fTasks.GetCount(); }
    // Creates a task with its first input; the task index, or negative with LastErrMsg set.
    int AddTask(const std::string& FileName, TInputOptions* InputOptions = nullptr);
    // Opens a further input of the task; 0 or more, or negative with LastErrMsg set. An invalid
    // index raises.
    int AddInput(int TaskIndex, const std::string& FileName, TInputOptions* InputOptions = nullptr);
    // Opens the task's output; 0 or more, or negative with LastErrMsg set. An invalid index
    // raises.
    int SetOutput(int TaskIndex, const std::string& FileName,
                  TOutputOptions* OutputOptions = nullptr);
    // Frees every task and returns to idle; raises "Cannot ClearTasks while working." until
    // the run has ended (and on a worker thread of this encoder).
    void ClearTasks();
    void RemoveTask(int TaskIndex);
    // Count > 0: a background run with at most Count tasks at once. Count <= 0: every task
    // runs on this thread before the call returns.
    void StartTask(int Count);
    // Starts no further task; while working, stops every task in list order (with Wait, each
    // running task is waited for).
    void Stop(bool Wait);

    TFFDecoder& Decoder() { return *fDecoder; }

    bool Preview() const { return fPreview; }
    void SetPreview(bool value);
    bool PreviewBitmap() const { return fPreviewBitmap; }
    void SetPreviewBitmap(bool value);
    int ProgressInterval() const { return fProgressInterval; }
    // Milliseconds; below 100 is stored as 100.
    void SetProgressInterval(int value);

    std::string LastErrMsg;
    bool FailOnOptionError = true;
    platform::TThreadPriority ThreadPriority = platform::tpNormal;
    std::atomic<bool> TriggerEventInMainThread{true};

    // Sender is the encoder, except for OnBeforeFindStreamInfo (the task).
    TProgressEvent OnProgress;
    TTerminateEvent OnTerminate;
    TPreviewBitmapEvent OnPreviewBitmap;
    TVideoHookEvent OnVideoInputHook;
    TVideoHookEvent OnVideoOutputHook;
    TFrameHookEvent OnFrameInputHook;
    TFrameHookEvent OnFrameOutputHook;
    TAudioHookEvent OnAudioInputHook;
    TAudioHookEvent OnAudioOutputHook;
    TBeforeFindStreamInfoEvent OnBeforeFindStreamInfo;

protected:
    // The dispatchers that turn a task's callbacks into events (each on the task's thread).
    virtual void DoVideoInputHook(TCustomFFmpeg* task, QImage& bitmap, int64_t pts,
                                  int32_t frameNumber, bool& update, bool& stopHook);
    virtual void DoVideoOutputHook(TCustomFFmpeg* task, QImage& bitmap, int64_t pts,
                                   int32_t frameNumber, bool& update, bool& stopHook);
    virtual void DoFrameInputHook(TCustomFFmpeg* task, TFFPicture* picture, int64_t pts,
                                  int32_t height, int32_t width, int32_t frameNumber,
                                  int32_t pixelFormat);
    virtual void DoFrameOutputHook(TCustomFFmpeg* task, TFFPicture* picture, int64_t pts,
                                   int32_t height, int32_t width, int32_t frameNumber,
                                   int32_t pixelFormat);
    virtual void DoPreviewBitmap(TCustomFFmpeg* task, const QImage& bitmap, int64_t pts,
                                 int32_t frameNumber);
    virtual void DoProgress(TCustomFFmpeg* task, const TTranscodeProgress& values);
    // The end of one task, on the thread that ended it: its report, the count of ended tasks,
    // the start of the next task in a background run and, after the last, the final report.
    virtual void DoTerminate(TCustomFFmpeg* task);
    // A new task object (descendants give their own kinds of task).
    virtual std::unique_ptr<TFFmpeg> CreateTask();
    // Starts no further task, stops every task, waits for the workers (serving their calls
    // into the GUI thread) and joins them; from here on no handler is called. Workers call the
    // virtual dispatchers until they are joined, so the most derived class calls this first
    // thing in its destructor, before any part of the object is destroyed. Idempotent.
    void StopAndJoinAll();

private:
    struct TPendingReport {
        TTerminateInfo Info;
        bool MainThread = true;
    };

    void RefuseWhileWorking(const char* operation) const;
    // Copies the encoder's settings into the task before one of its files is opened.
    void PrepareTaskCall(TFFmpeg& task) const;
    int OpenTaskInput(TFFmpeg& task, const std::string& fileName, TInputOptions* record);
    void BindOutputHooks(TFFmpeg& task, const TOutputOptions& options);
    void DoBeforeFindStreamInfo(TCustomFFmpegOpt* task, AVFormatContext* context);
    void DoAudioInputHook(TCustomFFmpeg* task, int64_t pts, const uint8_t* samples, int32_t size,
                          int32_t sampleRate, int32_t channels, AVSampleFormat sampleFormat);
    void DoAudioOutputHook(TCustomFFmpeg* task, int64_t pts, const uint8_t* samples, int32_t size,
                           int32_t sampleRate, int32_t channels, AVSampleFormat sampleFormat);
    // Runs a handler on the GUI thread (waiting for it) or here; nothing while destroying.
    void CallHandler(bool mainThread, const std::function<void()>& handler) const;

    // Run control (under the terminate lock unless said otherwise).
    // Takes the task at the next index, advances the index and counts it started; nullptr
    // when none remains to start.
    TFFmpeg* ClaimNextTask();
    TFFmpeg* ClaimNextTaskLocked();
    void QueueFinalReport();
    // Starts the tasks owed to the run, in a loop, outside the lock; one thread at a time.
    void StartOwedTasks();
    // Delivers the queued reports in order on this thread, or posts them to the GUI thread.
    void DeliverReports();
    bool IsWorkerThread() const;
    // Waits for every worker thread to finish (serving its GUI calls) and joins it.
    void JoinThreads();

    std::unique_ptr<TFFDecoder> fDecoder;
    TFFmpegList fTasks;
    bool fPreview = false;
    bool fPreviewBitmap = false;
    std::atomic<int> fProgressInterval{500};
    std::atomic<bool> fDestroying{false};

    // One shared record per event kind, filled and handed over under its lock.
    TProgressInfo fProgressInfo;
    THookInfo fHookInfo;
    TPreviewInfo fPreviewInfo;
    TFrameHookInfo fFrameHookInfo;
    std::mutex fAudioHookLock;
    std::mutex fPreviewLock;
    std::mutex fProgressLock;
    mutable std::mutex fTerminateLock;
    std::mutex fVideoHookLock;
    std::mutex fFrameHookLock;
    std::mutex fBeforeFindLock;

    // The run, under the terminate lock.
    int fTerminatedCount = 0;
    int fNextTask = -1;
    int fTasksToStart = 0;
    int fStartsOwed = 0;    // free places for background tasks, taken by the start loop
    bool fStarting = false; // a thread is in the start loop
    bool fAllDone = false;
    bool fBackground = false;
    bool fWorking = false;
    // A foreground run is inside StartTask (its thread's handlers run within it).
    std::atomic<bool> fInForegroundRun{false};

    // Reports waiting for delivery, in the order raised.
    std::mutex fReportLock;
    std::deque<TPendingReport> fReports;
    bool fDelivering = false;

    // Every worker thread of the current task list, joined at ClearTasks and destruction.
    mutable std::mutex fThreadsLock;
    std::vector<std::unique_ptr<TConvertThread>> fThreads;
};

// The published component.
class TFFEncoder final : public TCustomEncoder {
public:
    ~TFFEncoder() override { StopAndJoinAll(); }
};

} // namespace engine
