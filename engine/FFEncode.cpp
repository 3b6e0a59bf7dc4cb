// The encoder component: properties, the task list and its operations, and the dispatchers
// that turn a task's callbacks into the component's events.
#include "engine/FFEncode.h"

#include "engine/FFLoad.h"
#include "engine/MyUtils.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

#include <algorithm>
#include <utility>

namespace engine {

using platform::Format;

void InitInputOptions(TInputOptions& options) {
    // Assigning a fresh value restores the member defaults declared in the header, so a record can
    // be reused without carrying over an earlier call's text.
    options = TInputOptions{};
}

void InitOutputOptions(TOutputOptions& options) {
    // As above; the defaults are not all zero, for example VideoHookBitsPixel returns to 32.
    options = TOutputOptions{};
}

// ---- Task list -------------------------------------------------------------------------------

int TFFmpegList::Add(std::unique_ptr<TFFmpeg> task) {
    fItems.push_back(std::move(task));
    // The new task is last, so its index is the count less one: the first task added gets 0.
    return GetCount() - 1;
}

// Destroys the tasks in index order while the vector keeps its slots, then drops the empty slots.
void TFFmpegList::Clear() {
    for (std::unique_ptr<TFFmpeg>& task : fItems)
        task.reset();
    fItems.clear();
}

void TFFmpegList::Delete(int index) {
    // Called only for its range check, which raises before erase could be given an invalid
    // iterator.
    GetItem(index);
    // Later tasks move down by one: after deleting index 1 of three, the task that had index 2 has
    // index 1.
    fItems.erase(fItems.begin() + index);
}

// The list keeps ownership; the pointer is good until the task is deleted or the list is cleared.
TFFmpeg* TFFmpegList::GetItem(int index) const {
    if (index < 0 || index >= GetCount())
        throw platform::Exception(Format("List index out of bounds (%d)", index));
    return fItems[index].get();
}

// Compares addresses without touching the task, and gives -1 for one not in the list. A task still
// being opened in AddTask is such a case, since it is added only after its input has opened.
int TFFmpegList::IndexOf(const TCustomFFmpeg* task) const {
    for (size_t i = 0; i < fItems.size(); ++i) {
        if (fItems[i].get() == task)
            return static_cast<int>(i);
    }
    return -1;
}

void TFFmpegList::StopAll(bool wait) {
    for (const std::unique_ptr<TFFmpeg>& task : fItems)
        task->Stop(wait);
}

// The preview flags are bits: 1 is set here, 2 in SetPreviewBitmapAll, and AddTask builds its
// starting value from the same two bits.
void TFFmpegList::SetPreviewAll(bool on) {
    for (const std::unique_ptr<TFFmpeg>& task : fItems)
        task->SetPreviewFlagLocked(1, on);
}

void TFFmpegList::SetPreviewBitmapAll(bool on) {
    for (const std::unique_ptr<TFFmpeg>& task : fItems)
        task->SetPreviewFlagLocked(2, on);
}

// ---- Component -------------------------------------------------------------------------------

TCustomEncoder::TCustomEncoder() : fDecoder(std::make_unique<TFFDecoder>()) {}

// Workers use the tasks, so they must be joined before the list is freed. When a derived
// destructor has already called StopAndJoinAll, this second call finds nothing left to run.
TCustomEncoder::~TCustomEncoder() {
    StopAndJoinAll();
    fTasks.Clear();
}

// The order matters. The destroying flag goes up first, so that CallHandler drops events raised
// while the tasks wind down; then the count of tasks to start is zeroed, so that no new one
// follows those being stopped. The terminate lock is released before the waiting begins, because
// the run's counters, which an ending task updates, are kept under it.
void TCustomEncoder::StopAndJoinAll() {
    fDestroying = true;
    {
        std::lock_guard guard(fTerminateLock);
        fTasksToStart = 0;
    }
    fTasks.StopAll(true);
    JoinThreads();
}

bool TCustomEncoder::LoadLibraries(const std::string& LibraryPath) {
    // The folder must be set before the load that uses it.
    FFLoader().SetLibraryPath(LibraryPath);
    if (FFLoader().LoadLibraries(FF_ENCODER_LIBRARIES))
        return true;
    LastErrMsg = FFLoader().GetLastError();
    return false;
}

bool TCustomEncoder::LibrariesLoaded() const {
    return FFLoader().LibrariesLoaded(FF_ENCODER_LIBRARIES);
}

// The value is stored for tasks added later and also passed on to those already in the list.
void TCustomEncoder::SetPreview(bool value) {
    fPreview = value;
    fTasks.SetPreviewAll(value);
}

void TCustomEncoder::SetPreviewBitmap(bool value) {
    fPreviewBitmap = value;
    fTasks.SetPreviewBitmapAll(value);
}

void TCustomEncoder::SetProgressInterval(int value) {
    // Raises small values to the floor: 30 is stored as 100, while 500 stays 500.
    fProgressInterval = std::max(value, 100);
}

std::unique_ptr<TFFmpeg> TCustomEncoder::CreateTask() {
    return std::make_unique<TFFmpeg>();
}

// Reads the flag under the terminate lock, where the run control changes it. The callers use this
// outside their try blocks, so a refusal reaches the application as an exception and not as a -1
// result.
void TCustomEncoder::RefuseWhileWorking(const char* operation) const {
    std::lock_guard guard(fTerminateLock);
    if (fWorking)
        throw platform::Exception(Format("Cannot %s while working.", operation));
}

void TCustomEncoder::PrepareTaskCall(TFFmpeg& task) const {
    // Clearing the text first means that whatever is found there after a failure belongs to this
    // call; SetOutput relies on that when it joins messages.
    task.LastErrMsg.clear();
    task.FailOnOptionError = FailOnOptionError;
    task.ReadTimeout = ReadTimeout;
    task.WriteTimeout = WriteTimeout;
}

// Stores the option record, then opens the file. The record goes in first so that the task already
// holds it during the open, and it is taken out again on a negative result or an exception, which
// keeps InputOptions in step with the input file indexes.
int TCustomEncoder::OpenTaskInput(TFFmpeg& task, const std::string& fileName,
                                  TInputOptions* record) {
    // Fills in the caller's own record. A name already there is kept, but the file opened is
    // fileName in either case.
    if (record && record->FileName.empty())
        record->FileName = fileName;
    task.InputOptions.push_back(record ? *record : TInputOptions{});
    const TInputOptions& options = task.InputOptions.back();
    int result = -1;
    try {
        TOptionsContext context(task.Options);
        result = task.OpenInputFile(context, options.Options, fileName, options.Presets);
    } catch (...) {
        // The exception goes on to AddTask or AddInput, which turns it into -1. In AddInput the
        // task lives on, so its list must not keep a record for a file that never opened.
        task.InputOptions.pop_back();
        throw;
    }
    if (result < 0)
        task.InputOptions.pop_back();
    return result;
}

// The task is built outside the list and added only once its input has opened. On failure the
// local owner destroys it, so the list and the existing indexes are unchanged.
int TCustomEncoder::AddTask(const std::string& FileName, TInputOptions* InputOptions) {
    RefuseWhileWorking("AddTask");
    try {
        std::unique_ptr<TFFmpeg> task = CreateTask();
        // These two callbacks are bound before the open so that they are in place while it runs.
        // Capturing this is sound because the encoder owns the task and joins its workers before
        // freeing it.
        task->OnBeforeFindStreamInfo = [this](TCustomFFmpegOpt* sender, AVFormatContext* context) {
            DoBeforeFindStreamInfo(sender, context);
        };
        task->OnPreviewBitmap = [this](TCustomFFmpeg* sender, const QImage& bitmap, int64_t pts,
                                       int32_t frameNumber) {
            DoPreviewBitmap(sender, bitmap, pts, frameNumber);
        };
        // Combines the two bits: preview off and preview bitmap on gives 0 | 2 = 2.
        task->SetPreviewFlagsLocked((fPreview ? 1 : 0) | (fPreviewBitmap ? 2 : 0));
        PrepareTaskCall(*task);
        const int result = OpenTaskInput(*task, FileName, InputOptions);
        if (result < 0) {
            // The text is copied now because the task is destroyed on return.
            LastErrMsg = task->LastErrMsg;
            return result;
        }
        // Progress and termination are bound only for a task that is going to join the list.
        task->OnProgress = [this](TCustomFFmpeg* sender, const TTranscodeProgress& values) {
            DoProgress(sender, values);
        };
        task->OnTerminate = [this](TCustomFFmpeg* sender) { DoTerminate(sender); };
        return fTasks.Add(std::move(task));
    } catch (const std::exception& e) {
        LastErrMsg = e.what();
        return -1;
    }
}

int TCustomEncoder::AddInput(int TaskIndex, const std::string& FileName,
                             TInputOptions* InputOptions) {
    RefuseWhileWorking("AddInput");
    // Outside the try block, so that an invalid index raises while a failed open returns a
    // negative value.
    TFFmpeg& task = *fTasks.GetItem(TaskIndex);
    try {
        PrepareTaskCall(task);
        const int result = OpenTaskInput(task, FileName, InputOptions);
        if (result < 0)
            LastErrMsg = task.LastErrMsg;
        return result;
    } catch (const std::exception& e) {
        LastErrMsg = e.what();
        return -1;
    }
}

// Works by padding, replacing and trimming. For example "-join -y" becomes " -join -y ", the match
// at 0 is overwritten with " -Join ", and trimming gives "-Join -y".
std::string NormaliseEngineSwitches(const std::string& options) {
    static constexpr const char* kSwitches[] = {
        " -AudioInputHook ", " -AudioOutputHook ", " -VideoInputHook ", " -VideoOutputHook ",
        " -FrameInputHook ", " -FrameOutputHook ", " -Join ",
    };
    // The added blanks let a switch at the very start or end match a pattern that has a blank on
    // both sides.
    std::string text = " " + options + " ";
    for (const char* spelling : kSwitches) {
        const std::string wanted = platform::LowerCase(spelling);
        const size_t length = wanted.size();
        // One lowered copy serves the whole inner loop: a replacement has the same length as the
        // match and differs only in case, so positions in the copy still fit the text.
        std::string lowered = platform::LowerCase(text);
        for (size_t at = lowered.find(wanted); at != std::string::npos;
             at = lowered.find(wanted, at + length)) {
            text.replace(at, length, spelling);
        }
    }
    // Text of nothing but blanks gives an empty string. Otherwise the length is last - first + 1:
    // in " -Join -y " that is 8 - 1 + 1 = 8.
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Ties the task's hook slots to the dispatchers whose flags are on. A flag that is off leaves its
// slot as it was. The slot is filled whether or not the encoder's event is assigned, since the
// event is tested at each call.
void TCustomEncoder::BindOutputHooks(TFFmpeg& task, const TOutputOptions& options) {
    const auto bind = [this](bool on, auto& slot, auto method) {
        if (on) {
            // The member pointer is captured by value because bind's parameters are gone when the
            // hook fires. Forwarding keeps references as references, so changes to update and
            // stopHook get back to the task, and a virtual dispatcher still reaches its override.
            slot = [this, method](auto&&... args) {
                (this->*method)(std::forward<decltype(args)>(args)...);
            };
        }
    };
    bind(options.AudioInputHook, task.OnAudioInputHook, &TCustomEncoder::DoAudioInputHook);
    bind(options.AudioOutputHook, task.OnAudioOutputHook, &TCustomEncoder::DoAudioOutputHook);
    bind(options.VideoInputHook, task.OnVideoInputHook, &TCustomEncoder::DoVideoInputHook);
    bind(options.VideoOutputHook, task.OnVideoOutputHook, &TCustomEncoder::DoVideoOutputHook);
    bind(options.FrameInputHook, task.OnFrameInputHook, &TCustomEncoder::DoFrameInputHook);
    bind(options.FrameOutputHook, task.OnFrameOutputHook, &TCustomEncoder::DoFrameOutputHook);
}

int TCustomEncoder::SetOutput(int TaskIndex, const std::string& FileName,
                              TOutputOptions* OutputOptions) {
    RefuseWhileWorking("SetOutput");
    TFFmpeg& task = *fTasks.GetItem(TaskIndex);
    PrepareTaskCall(task);
    // The count before this call is the rollback point. Resizing to it is right whether the
    // failure came before or after the new record was pushed.
    const size_t stored = task.OutputOptions.size();
    try {
        // Without a caller's record these defaults apply: no switches, no hooks, no join and no
        // display matrix.
        TOutputOptions options;
        if (OutputOptions) {
            if (OutputOptions->FileName.empty())
                OutputOptions->FileName = FileName;
            options = *OutputOptions;
            // Hooks and bitmap depth are set on the task before its output is opened.
            BindOutputHooks(task, options);
            task.SetVideoHookBitsPixel(options.VideoHookBitsPixel);
        }
        // The stored copy keeps the caller's spelling of the switches; only the text passed to
        // OpenOutputFile is normalised.
        task.OutputOptions.push_back(options);
        TOptionsContext context(task.Options);
        context.VideoDisplayMatrix = options.VideoDisplayMatrix;
        const int result = task.OpenOutputFile(context, NormaliseEngineSwitches(options.Options),
                                               options.Join, FileName, options.Presets);
        if (result < 0) {
            LastErrMsg = task.LastErrMsg;
            task.OutputOptions.resize(stored);
        }
        return result;
    } catch (const std::exception& e) {
        task.OutputOptions.resize(stored);
        // A failure raised by the task carries the text it stored: say it once.
        const std::string message = e.what();
        // With no stored text, or the same text, the message stands alone. Stored "A" and message
        // "B" give "A", a line break, then "B".
        LastErrMsg = task.LastErrMsg.empty() || task.LastErrMsg == message
                         ? message
                         : task.LastErrMsg + "\r\n" + message;
        return -1;
    }
}

void TCustomEncoder::RemoveTask(int TaskIndex) {
    RefuseWhileWorking("RemoveTask");
    fTasks.Delete(TaskIndex);
}

// ---- Dispatchers -----------------------------------------------------------------------------

void TCustomEncoder::CallHandler(bool mainThread, const std::function<void()>& handler) const {
    // The flag is tested on the thread that runs the handler, just before the call, so a call
    // still waiting for the GUI thread when destruction begins is dropped. Holding handler by
    // reference works because the caller waits for the GUI thread to finish.
    const auto guarded = [this, &handler] {
        if (!fDestroying)
            handler();
    };
    if (mainThread)
        FFCallInMainThread(guarded);
    else
        guarded();
}

void TCustomEncoder::DoBeforeFindStreamInfo(TCustomFFmpegOpt* task, AVFormatContext* context) {
    if (!OnBeforeFindStreamInfo)
        return;
    // Held until the handler returns, so handlers of this event run one at a time even when
    // several tasks raise it.
    std::lock_guard guard(fBeforeFindLock);
    CallHandler(TriggerEventInMainThread, [&] { OnBeforeFindStreamInfo(task, context); });
}

void TCustomEncoder::DoProgress(TCustomFFmpeg* task, const TTranscodeProgress& values) {
    if (!OnProgress)
        return;
    std::lock_guard guard(fProgressLock);
    // The index lookup needs no lock of its own, as tasks cannot be added or removed while a run
    // is active. The record is shared by all tasks and overwritten by the next report, so a
    // handler that needs the values later must copy them.
    fProgressInfo = {.TaskIndex = fTasks.IndexOf(task),
                     .FileIndex = values.FileIndex,
                     .FrameNumber = values.FrameNumber,
                     .FPS = values.FPS,
                     .Quality = values.Quality,
                     .BitRate = values.BitRate,
                     .TotalSize = values.TotalSize,
                     .CurrentDuration = values.CurrentDuration,
                     .TotalDuration = values.TotalDuration};
    CallHandler(TriggerEventInMainThread, [this] { OnProgress(this, &fProgressInfo); });
}

void TCustomEncoder::DoPreviewBitmap(TCustomFFmpeg* task, const QImage& bitmap, int64_t pts,
                                     int32_t frameNumber) {
    if (!OnPreviewBitmap)
        return;
    std::lock_guard guard(fPreviewLock);
    // The initialiser follows the member order, with the frame number before the time, the reverse
    // of the parameters. The bitmap is only pointed to, so a handler must copy it to keep it.
    fPreviewInfo = {fTasks.IndexOf(task), &bitmap, frameNumber, pts};
    CallHandler(TriggerEventInMainThread, [this] { OnPreviewBitmap(this, fPreviewInfo); });
}

namespace {

// Calls the handler directly on the task's thread, without CallHandler. update and stopHook go
// both ways: they seed the record, and the handler's choices are read back.
void CallVideoHook(const TVideoHookEvent& event, TObject* sender, std::mutex& lock, THookInfo& info,
                   int taskIndex, QImage& bitmap, int64_t pts, int32_t frameNumber, bool& update,
                   bool& stopHook) {
    if (!event)
        return;
    std::lock_guard guard(lock);
    // Seeding with the incoming values means that a handler which touches neither flag leaves both
    // unchanged.
    info = {taskIndex, &bitmap, frameNumber, pts, update, stopHook};
    event(sender, &info);
    // Read back while the lock is still held, because another task's hook would overwrite the
    // shared record.
    update = info.Update;
    stopHook = info.StopHook;
}

// Nothing is copied back: the handler works on the picture through the pointer. Take care with the
// sizes, as height comes before width in the parameters but after it in the record.
void CallFrameHook(const TFrameHookEvent& event, TObject* sender, std::mutex& lock,
                   TFrameHookInfo& info, int taskIndex, TFFPicture* picture, int64_t pts,
                   int32_t height, int32_t width, int32_t frameNumber, int32_t pixelFormat) {
    if (!event)
        return;
    std::lock_guard guard(lock);
    info = {taskIndex, frameNumber, picture, pixelFormat, width, height, pts};
    event(sender, &info);
}

// Passes the values straight to the handler, so no shared record is needed; the lock only keeps
// audio handlers from overlapping.
void CallAudioHook(const TAudioHookEvent& event, TObject* sender, std::mutex& lock, int taskIndex,
                   int64_t pts, const uint8_t* samples, int32_t size, int32_t sampleRate,
                   int32_t channels, AVSampleFormat sampleFormat) {
    if (!event)
        return;
    std::lock_guard guard(lock);
    event(sender, taskIndex, pts, samples, size, sampleRate, channels, sampleFormat);
}

} // namespace

// Input and output hooks share one lock and one record, so a single video handler runs at a time
// across all tasks, and a slow one holds up the others.
void TCustomEncoder::DoVideoInputHook(TCustomFFmpeg* task, QImage& bitmap, int64_t pts,
                                      int32_t frameNumber, bool& update, bool& stopHook) {
    CallVideoHook(OnVideoInputHook, this, fVideoHookLock, fHookInfo, fTasks.IndexOf(task), bitmap,
                  pts, frameNumber, update, stopHook);
}

void TCustomEncoder::DoVideoOutputHook(TCustomFFmpeg* task, QImage& bitmap, int64_t pts,
                                       int32_t frameNumber, bool& update, bool& stopHook) {
    CallVideoHook(OnVideoOutputHook, this, fVideoHookLock, fHookInfo, fTasks.IndexOf(task), bitmap,
                  pts, frameNumber, update, stopHook);
}

// Frame hooks have their own lock and record, so a frame handler may run at the same time as a
// video or audio handler of another task.
void TCustomEncoder::DoFrameInputHook(TCustomFFmpeg* task, TFFPicture* picture, int64_t pts,
                                      int32_t height, int32_t width, int32_t frameNumber,
                                      int32_t pixelFormat) {
    CallFrameHook(OnFrameInputHook, this, fFrameHookLock, fFrameHookInfo, fTasks.IndexOf(task),
                  picture, pts, height, width, frameNumber, pixelFormat);
}

void TCustomEncoder::DoFrameOutputHook(TCustomFFmpeg* task, TFFPicture* picture, int64_t pts,
                                       int32_t height, int32_t width, int32_t frameNumber,
                                       int32_t pixelFormat) {
    CallFrameHook(OnFrameOutputHook, this, fFrameHookLock, fFrameHookInfo, fTasks.IndexOf(task),
                  picture, pts, height, width, frameNumber, pixelFormat);
}

// Both audio dispatchers use the same lock, so input and output handlers never overlap.
void TCustomEncoder::DoAudioInputHook(TCustomFFmpeg* task, int64_t pts, const uint8_t* samples,
                                      int32_t size, int32_t sampleRate, int32_t channels,
                                      AVSampleFormat sampleFormat) {
    CallAudioHook(OnAudioInputHook, this, fAudioHookLock, fTasks.IndexOf(task), pts, samples, size,
                  sampleRate, channels, sampleFormat);
}

void TCustomEncoder::DoAudioOutputHook(TCustomFFmpeg* task, int64_t pts, const uint8_t* samples,
                                       int32_t size, int32_t sampleRate, int32_t channels,
                                       AVSampleFormat sampleFormat) {
    CallAudioHook(OnAudioOutputHook, this, fAudioHookLock, fTasks.IndexOf(task), pts, samples, size,
                  sampleRate, channels, sampleFormat);
}

} // namespace engine
