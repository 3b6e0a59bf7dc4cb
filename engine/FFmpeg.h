#pragma once

// One conversion task as it runs: its start on a worker thread or on the caller's thread, the
// body of a run with its guarded clean-up steps, the termination path, the stop request, the
// callbacks that the encoder binds and the release of everything the task opened (an output
// file that it created and that stayed empty is deleted).
//
// Threads: the task is built on the caller's thread (the encoder's task operations), then run
// on one thread (its worker, or the caller's in a foreground run). Stop, StopThread and
// SetPreviewFlagsLocked may be called on any thread; everything else belongs to the thread
// that owns the task at that moment.

#include "engine/FFTranscoder.h"
#include "engine/FFmpegOpt.h"
#include "engine/FrameHooks.h"
#include "platform/sys/ThreadPriority.h"

#include <QImage>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace engine {

class TCustomFFmpeg;

// The callbacks a task calls, each on the thread that runs the task. A callback that is not
// bound is not called. The picture, bitmap and sample buffers stay the task's.
using TTaskTerminateCallback = std::function<void(TCustomFFmpeg* task)>;
using TTaskProgressCallback =
    std::function<void(TCustomFFmpeg* task, const TTranscodeProgress& values)>;
using TTaskPreviewCallback = std::function<void(TCustomFFmpeg* task, const QImage& bitmap,
                                                int64_t pts, int32_t frameNumber)>;
// The handler may change the bitmap; update says whether it is written back into the frame,
// stopHook asks for no further calls of this hook.
using TTaskVideoHookCallback =
    std::function<void(TCustomFFmpeg* task, QImage& bitmap, int64_t pts, int32_t frameNumber,
                       bool& update, bool& stopHook)>;
using TTaskFrameHookCallback =
    std::function<void(TCustomFFmpeg* task, TFFPicture* picture, int64_t pts, int32_t height,
                       int32_t width, int32_t frameNumber, int32_t pixelFormat)>;
// Interleaved samples of every channel in the packed form of sampleFormat, size in bytes.
using TTaskAudioHookCallback =
    std::function<void(TCustomFFmpeg* task, int64_t pts, const uint8_t* samples, int32_t size,
                       int32_t sampleRate, int32_t channels, AVSampleFormat sampleFormat)>;

// The worker thread of a background run. The task's Start creates it without running; Resume
// runs the task's body on a new thread. Its owner (the encoder) keeps it and joins it before
// freeing the task; the thread touches the task for the last time when it sets the task's end
// event.
class TConvertThread {
public:
    TConvertThread(TCustomFFmpeg& task, platform::TThreadPriority priority);
    // Joins a thread that was resumed.
    ~TConvertThread();
    TConvertThread(const TConvertThread&) = delete;
    TConvertThread& operator=(const TConvertThread&) = delete;

    void Resume();
    void Join();
    std::thread::id Id() const { return fThread.get_id(); }
    // True once the thread has finished everything it does (any thread may ask).
    bool Done() const { return fDone.load(); }

private:
    TCustomFFmpeg& fTask;
    platform::TThreadPriority fPriority;
    std::thread fThread;
    std::atomic<bool> fDone{false};
};

class TCustomFFmpeg : public TCustomFFmpegOpt {
public:
    // Raises "Assertion failure" unless the encoder's libraries are loaded.
    TCustomFFmpeg();
    // Stops the task and waits for it, then releases everything it opened.
    ~TCustomFFmpeg() override;

    // Starts a task that never ran. A task without an output or an input file fails at once:
    // the failure is its ExceptionMsg and its termination path runs on this thread. In the
    // background the answer is a worker thread for the caller to own and resume; in the
    // foreground the task runs here and the answer is empty. A task that was started, stopped
    // or ended before does nothing and answers empty.
    std::unique_ptr<TConvertThread> Start(bool background, platform::TThreadPriority priority);
    // Stops the task: a running one through StopThread; one that never started ends here, on
    // this thread, with Finished false (exactly once, whoever wins a race with Start).
    void Stop(bool wait);
    // Sets the stop request; with wait, waits until the worker thread has finished the task,
    // serving the GUI thread's pending calls and events meanwhile when called there (so that
    // a worker waiting for a handler on the GUI thread can end). The worker itself never waits
    // for itself.
    void StopThread(bool wait);

    bool Running() const {
        const TRunState state = fRunState.load();
        return state == TRunState::RunningHere || state == TRunState::RunningInThread;
    }
    bool Terminated() const { return fRunState.load() == TRunState::Ended; }

    // Set when the transcode ran to its end and no stop was requested.
    bool Finished = false;
    // The first error that ended or disturbed the run; later errors keep it.
    bool ExceptionRaised = false;
    std::string ExceptionMsg;
    // Least time between two progress reports, and between two previews (microseconds).
    int64_t ProgressInterval = 500000;
    int64_t PreviewInterval = 100000;

    TTaskTerminateCallback OnTerminate;
    TTaskProgressCallback OnProgress;
    TTaskPreviewCallback OnPreviewBitmap;
    TTaskAudioHookCallback OnAudioInputHook;
    TTaskAudioHookCallback OnAudioOutputHook;
    TTaskVideoHookCallback OnVideoInputHook;
    TTaskVideoHookCallback OnVideoOutputHook;
    TTaskFrameHookCallback OnFrameInputHook;
    TTaskFrameHookCallback OnFrameOutputHook;

    // Preview flags: bit 1 (kPreviewWindow) the preview window, bit 2 (kPreviewBitmap) the
    // preview bitmap event.
    uint8_t PreviewFlags() const { return fHooks.PreviewFlags(); }
    // Under the preview lock, marking the flags changed (any thread).
    void SetPreviewFlagsLocked(uint8_t flags) { fHooks.SetPreviewFlagsLocked(flags); }
    // Sets or clears one bit of the preview flags under the preview lock (any thread).
    void SetPreviewFlagLocked(uint8_t bit, bool on) { fHooks.SetPreviewFlagLocked(bit, on); }
    bool PreviewFlagsChanged() const { return fHooks.PreviewFlagsChanged(); }
    // The bit depth of the hook bitmaps: 8, 15, 16, 24 or 32, else "Invalid BitsPixel %d".
    void SetVideoHookBitsPixel(int bits) { fHooks.SetVideoHookBitsPixel(bits); }

    // Releases every filter graph, output, output stream, input and input stream; closes each
    // output's I/O and deletes an output file that this task created and that is still empty
    // or never got its header; last, releases the video hook plug-ins and hook buffers and
    // frees the preview window. Running it again finds nothing left.
    void ReleaseAll();

    int OptVHook(const std::string& name, const std::string& arg) override;
    int OptVideoHookBitsPixel(const std::string& name, const std::string& arg) override;

protected:
    // The conversion itself (set-up, loop, flush, close; the transcoder closes every codec it
    // opened, also when it fails). Sets Finished when it ran to its end without a stop
    // request; reports its failure by raising.
    virtual void Transcode();
    // The body of a run: the transcode and the release, each guarded, then the termination
    // path. The library log's pending repeat note is written out before the termination path,
    // so that it is logged within this task.
    void Execute();
    // The termination path: the task is ended, then the terminate callback runs.
    void DoTerminate();
    // Keeps the first error of the run.
    void NoteError(const std::string& message);

private:
    friend class TConvertThread;
    // A task runs once: created, then running (on the caller's thread or its worker's), then
    // ended. Leaving the created state is one atomic step, taken by a start or by a stop.
    enum class TRunState { Created, RunningHere, RunningInThread, Ended };

    template <typename Step> void Guard(Step step);
    void RunInThread();
    void ReleaseOutputFiles();
    void DeleteIfCreatedAndHoldsNoMedia(const TOutputFile& file);

    std::atomic<TRunState> fRunState{TRunState::Created};
    // The end event: false from a background start until the worker has finished the task.
    std::atomic<bool> fEnded{true};
    std::atomic<std::thread::id> fWorkerId{};
    // The frame processing of the hooks, plug-ins, deinterlacing and preview; its bindings
    // are made from the callbacks above when the transcode starts.
    TFrameHooks fHooks{*this};
};

} // namespace engine
