#include "engine/FFmpeg.h"

#include "engine/FFLoad.h"
#include "engine/MyUtils.h"
#include "platform/rtl/Format.h"
#include "platform/sys/GuiThread.h"

#include <charconv>
#include <chrono>
#include <exception>

namespace engine {

namespace {

// The longest a waiting thread sleeps between two looks at a worker's end event.
constexpr std::chrono::milliseconds kStopWaitStep{20};

} // namespace

std::mutex& FFPreviewLock() {
    static std::mutex lock;
    return lock;
}

template <typename Step> void TCustomFFmpeg::Guard(Step step) {
    try {
        step();
    } catch (const std::exception& e) {
        NoteError(e.what());
    } catch (...) {
        NoteError("Unknown exception");
    }
}

// ---- Worker thread ---------------------------------------------------------------------------

TConvertThread::TConvertThread(TCustomFFmpeg& task, platform::TThreadPriority priority)
    : fTask(task), fPriority(priority) {}

TConvertThread::~TConvertThread() {
    Join();
}

void TConvertThread::Resume() {
    if (fThread.joinable())
        return;
    fThread = std::thread([this] {
        if (fPriority != platform::tpNormal)
            platform::SetCurrentThreadPriority(fPriority);
        fTask.RunInThread();
        fDone = true;
        // Whoever waits for the thread to be done learns it now, not at its next poll.
        platform::WakeGuiWaiters();
    });
}

void TConvertThread::Join() {
    if (fThread.joinable())
        fThread.join();
}

// ---- Task ------------------------------------------------------------------------------------

TCustomFFmpeg::TCustomFFmpeg() {
    if (!FFLoader().LibrariesLoaded(FF_ENCODER_LIBRARIES))
        throw platform::Exception("Assertion failure");
    BuildOptionTable();
}

TCustomFFmpeg::~TCustomFFmpeg() {
    StopThread(true);
    ReleaseAll();
}

std::unique_ptr<TConvertThread> TCustomFFmpeg::Start(bool background,
                                                     platform::TThreadPriority priority) {
    TRunState expected = TRunState::Created;
    const TRunState running = background ? TRunState::RunningInThread : TRunState::RunningHere;
    if (!fRunState.compare_exchange_strong(expected, running))
        return nullptr;
    const char* missing = OutputFiles.empty()  ? "At least one output file must be specified"
                          : InputFiles.empty() ? "At least one input file must be specified"
                                               : nullptr;
    if (missing) {
        Guard([this] { ReleaseAll(); });
        Log(llQuiet, missing);
        NoteError(missing);
        DoTerminate();
        return nullptr;
    }
    if (!background) {
        Execute();
        return nullptr;
    }
    // Reset here, not on the new thread, so that a stop right after the start waits for it.
    fEnded = false;
    return std::make_unique<TConvertThread>(*this, priority);
}

void TCustomFFmpeg::RunInThread() {
    fWorkerId = std::this_thread::get_id();
    Execute();
    // The last touch of the task: its owner may free it once this is seen.
    fEnded = true;
    platform::WakeGuiWaiters();
}

void TCustomFFmpeg::Execute() {
    Finished = false;
    Guard([this] { Transcode(); });
    Guard([this] { ReleaseAll(); });
    // A text of its own ends the library log's run of repeated lines: the "Last message
    // repeated" note of this task comes now, on its thread, before its terminate event.
    FFAVUtil.av_log(nullptr, AV_LOG_QUIET, "%s", "");
    Guard([this] { DoTerminate(); });
}

void TCustomFFmpeg::DoTerminate() {
    fRunState = TRunState::Ended;
    if (OnTerminate)
        OnTerminate(this);
}

void TCustomFFmpeg::NoteError(const std::string& message) {
    if (!ExceptionRaised)
        ExceptionMsg = message;
    ExceptionRaised = true;
}

void TCustomFFmpeg::Stop(bool wait) {
    TRunState expected = TRunState::Created;
    if (fRunState.compare_exchange_strong(expected, TRunState::RunningHere)) {
        // Never started: it ends here with Finished false and no error.
        Finished = false;
        DoTerminate();
        return;
    }
    if (expected == TRunState::RunningHere || expected == TRunState::RunningInThread)
        StopThread(wait);
}

void TCustomFFmpeg::StopThread(bool wait) {
    StopRequested = true;
    if (!wait || fRunState.load() != TRunState::RunningInThread ||
        fWorkerId.load() == std::this_thread::get_id())
        return;
    // Ended, and the worker is through with the task (the end event is reset by the start,
    // which may still be on its way when the state already says running).
    const auto ended = [this] { return fRunState.load() == TRunState::Ended && fEnded.load(); };
    while (!platform::WaitServingGuiCalls(ended, kStopWaitStep, platform::TGuiWaitWake::Announced))
        PumpMessages();
}

// ---- Options of the hooks ---------------------------------------------------------------------

int TCustomFFmpeg::OptVHook(const std::string& /*name*/, const std::string& arg) {
    return fHooks.AddPlugin(arg);
}

int TCustomFFmpeg::OptVideoHookBitsPixel(const std::string& /*name*/, const std::string& arg) {
    try {
        int bits = 0;
        const auto [end, error] = std::from_chars(arg.data(), arg.data() + arg.size(), bits);
        if (error != std::errc() || end != arg.data() + arg.size())
            throw platform::Exception(platform::Format("'%s' is not a valid integer value", arg));
        SetVideoHookBitsPixel(bits);
        return 0;
    } catch (const std::exception& e) {
        Log(llError, e.what());
        return AVERROR(EINVAL);
    }
}

} // namespace engine
