#include "engine/FFLog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/FFEntries.h"
#include "platform/rtl/Exception.h"
#include "platform/sys/GuiThread.h"

namespace engine {

// A message waiting for the GUI thread, with what its delivery needs.
struct TQueuedLog {
    TLogInfo Info;
    bool HasSender = false;
    std::weak_ptr<const void> SenderAlive;
    std::shared_ptr<const TLogEvent> Handler;
};

// The messages of one logger waiting for the GUI thread. Shared with the drains posted to it,
// so that a drain that runs after the logger was freed finds nothing to do.
struct TFFLogger::TQueue {
    std::mutex Lock;
    std::deque<TQueuedLog> Items;
    bool DrainPosted = false;
    // Set while one thread delivers; others (or a handler that logs) leave their items to it.
    std::atomic<bool> Draining{false};
};

namespace {

constexpr int kStartLibraryLevel = AV_LOG_INFO;
constexpr size_t kLineBufferSize = 2048;

std::atomic<int> gLibraryLevel{kStartLibraryLevel};
// Set when the unit's state is torn down at exit; the library callback then does nothing.
std::atomic<bool> gFinalized{false};

// The unit's process-wide state. Lock order: LineLock, InstanceLock, StateLock. The locks are
// recursive so that a handler run on the logging thread may log again.
struct TLogUnit {
    // FFLogCallback: the pending line fragments, the previous text and its repeat count.
    std::recursive_mutex LineLock;
    std::unordered_map<int, std::string> Pending;
    std::string PreviousText;
    int RepeatCount = 0;

    // The instance, and the one that FFLoggerInstance created (freed when replaced or at exit).
    std::recursive_mutex InstanceLock;
    std::atomic<TFFLogger*> Instance{nullptr};
    std::unique_ptr<TFFLogger> Internal;

    // Properties, the log file and delivery.
    std::recursive_mutex StateLock;
    std::string LogFile;
    bool LogToFile = false;
    std::FILE* Stream = nullptr;

    ~TLogUnit() {
        gFinalized = true;
        Internal.reset();
        CloseStream();
    }

    void CloseStream() {
        if (Stream)
            std::fclose(Stream);
        Stream = nullptr;
    }
};

TLogUnit gUnit;

int CurrentThreadId() {
    thread_local const int id = static_cast<int>(::gettid());
    return id;
}

const char* ItemName(void* context) {
    const AVClass* avClass = *static_cast<const AVClass* const*>(context);
    return avClass->item_name ? avClass->item_name(context) : avClass->class_name;
}

// Writes "[name @ address] " for the context's parent (when its class names one) and for the
// context; answers the length written, cut to fit.
size_t WritePrefixes(void* context, char* buffer, size_t size) {
    const AVClass* avClass = *static_cast<const AVClass* const*>(context);
    if (!avClass)
        return 0;
    size_t length = 0;
    auto append = [&](void* object) {
        const int written =
            std::snprintf(buffer + length, size - length, "[%s @ %p] ", ItemName(object), object);
        if (written > 0)
            length = std::min(length + static_cast<size_t>(written), size - 1);
    };
    if (avClass->parent_log_context_offset) {
        void* parent = *reinterpret_cast<void**>(static_cast<uint8_t*>(context) +
                                                 avClass->parent_log_context_offset);
        if (parent && *static_cast<const AVClass* const*>(parent))
            append(parent);
    }
    append(context);
    return length;
}

// The text of one library call: the prefixes when a line starts with a context, then the
// formatted message, up to its first zero byte. Long messages are formatted in full.
std::string FormatLibraryText(void* context, bool lineStart, const char* format, va_list args) {
    char buffer[kLineBufferSize];
    const size_t prefix = context && lineStart ? WritePrefixes(context, buffer, sizeof buffer) : 0;
    buffer[prefix] = '\0';
    va_list attempt;
    va_copy(attempt, args);
    const int length = std::vsnprintf(buffer + prefix, sizeof buffer - prefix, format, attempt);
    va_end(attempt);
    if (length < 0 || prefix + length < sizeof buffer)
        return buffer;
    std::string text(prefix + length, '\0');
    std::memcpy(text.data(), buffer, prefix);
    va_copy(attempt, args);
    std::vsnprintf(text.data() + prefix, length + 1, format, attempt);
    va_end(attempt);
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::string LogTimeText() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return platform::Format("%.2d:%.2d:%.2d %.3d", local.tm_hour, local.tm_min, local.tm_sec,
                            static_cast<int>(millis));
}

// Appends one line to the log file (state lock held). A file that cannot be opened is tried
// again with the next line: this runs inside the libraries' callback and must not fail.
void WriteLogFileLine(const TLogInfo& info) {
    if (!gUnit.Stream) {
        gUnit.Stream = std::fopen(gUnit.LogFile.c_str(), "abe");
        if (!gUnit.Stream)
            return;
    }
    const std::string line = platform::Format("%s [%.8X] %s: %s\r\n", LogTimeText(),
                                              static_cast<uint32_t>(info.ThreadID),
                                              LogLevelName(info.LogLevel), info.LogMsg);
    std::fwrite(line.data(), 1, line.size(), gUnit.Stream);
    std::fflush(gUnit.Stream);
}

void CallHandler(const TLogEvent& handler, const TLogInfo& info) {
    try {
        handler(info.Sender, info.ThreadID, info.LogLevel, info.LogMsg);
    } catch (...) {
        // A failing handler must not unwind into the media libraries or the event loop.
    }
}

// Delivers the queued messages in order. Runs on the GUI thread; a nested or concurrent call
// returns at once and leaves its items to the running one.
void DrainQueue(const std::shared_ptr<TFFLogger::TQueue>& queue) {
    for (;;) {
        if (queue->Draining.exchange(true))
            return;
        for (;;) {
            TQueuedLog item;
            {
                std::lock_guard guard(queue->Lock);
                queue->DrainPosted = false;
                if (queue->Items.empty())
                    break;
                item = std::move(queue->Items.front());
                queue->Items.pop_front();
            }
            // Senders are freed on the GUI thread, so one that is alive now stays alive.
            if (item.HasSender && item.SenderAlive.expired())
                continue;
            CallHandler(*item.Handler, item.Info);
        }
        queue->Draining = false;
        std::lock_guard guard(queue->Lock);
        if (queue->Items.empty())
            return;
    }
}

} // namespace

int LogLevelToAvLevel(TLogLevel level) {
    return (static_cast<int>(level) - 1) * 8;
}

TLogLevel AvLevelToLogLevel(int value) {
    return static_cast<TLogLevel>(std::clamp(value / 8 + 1, 0, 7));
}

const char* LogLevelName(TLogLevel level) {
    static const char* const kNames[] = {"Quiet",   "Panic", "Fatal",   "Error",
                                         "Warning", "Info",  "Verbose", "Debug"};
    return kNames[std::min<int>(level, llDebug)];
}

int FFLibraryLogLevel() {
    return gLibraryLevel;
}

TFFLogger::TFFLogger() : fQueue(std::make_shared<TQueue>()) {
    fLogLevel = AvLevelToLogLevel(gLibraryLevel);
    std::unique_ptr<TFFLogger> replaced;
    {
        std::lock_guard guard(gUnit.InstanceLock);
        TFFLogger* existing = gUnit.Instance;
        if (existing && existing == gUnit.Internal.get())
            replaced = std::move(gUnit.Internal);
        else if (existing)
            throw platform::Exception("Allow creating only one instance of TFFLogger.");
        gUnit.Instance = this;
    }
    std::lock_guard guard(gUnit.StateLock);
    UpdateMuted();
}

TFFLogger::~TFFLogger() {
    // Waits for a library line that is being handed to this logger.
    std::lock_guard lineGuard(gUnit.LineLock);
    std::lock_guard stateGuard(gUnit.StateLock);
    TFFLogger* self = this;
    gUnit.Instance.compare_exchange_strong(self, nullptr);
    gUnit.CloseStream();
}

TFFLogger* FFLoggerInstance() {
    if (TFFLogger* logger = gUnit.Instance)
        return logger;
    std::lock_guard guard(gUnit.InstanceLock);
    if (TFFLogger* logger = gUnit.Instance)
        return logger;
    gUnit.Internal = std::make_unique<TFFLogger>();
    return gUnit.Internal.get();
}

void TFFLogger::UpdateMuted() {
    fMuted = !(fActive && (fOnLog || (gUnit.LogToFile && !gUnit.LogFile.empty())));
}

void TFFLogger::SetActive(bool value) {
    std::lock_guard guard(gUnit.StateLock);
    fActive = value;
    UpdateMuted();
}

void TFFLogger::SetLogLevel(TLogLevel value) {
    if (fLogLevel.exchange(value) != value)
        ApplyLibraryLogLevel();
}

std::string TFFLogger::LogFile() const {
    std::lock_guard guard(gUnit.StateLock);
    return gUnit.LogFile;
}

void TFFLogger::SetLogFile(const std::string& value) {
    std::lock_guard guard(gUnit.StateLock);
    if (value != gUnit.LogFile) {
        gUnit.CloseStream();
        gUnit.LogFile = value;
    }
    UpdateMuted();
}

bool TFFLogger::LogToFile() const {
    std::lock_guard guard(gUnit.StateLock);
    return gUnit.LogToFile;
}

void TFFLogger::SetLogToFile(bool value) {
    std::lock_guard guard(gUnit.StateLock);
    if (value != gUnit.LogToFile) {
        gUnit.CloseStream();
        gUnit.LogToFile = value;
    }
    UpdateMuted();
}

TLogEvent TFFLogger::OnLog() const {
    std::lock_guard guard(gUnit.StateLock);
    return fOnLog ? *fOnLog : TLogEvent();
}

void TFFLogger::SetOnLog(TLogEvent value) {
    std::lock_guard guard(gUnit.StateLock);
    fOnLog = value ? std::make_shared<const TLogEvent>(std::move(value)) : nullptr;
    UpdateMuted();
}

void TFFLogger::Log(TObject* Sender, TLogLevel Level, const std::string& Msg) {
    if (!Accepts(Level))
        return;
    {
        std::lock_guard guard(gUnit.StateLock);
        Deliver({Sender, CurrentThreadId(), Level, Msg});
    }
    // A message of the GUI thread itself is delivered before Log returns (after any that
    // other threads queued before it).
    if (platform::IsGuiThread())
        DrainQueue(fQueue);
}

void TFFLogger::LogLine(int AThreadID, int avLevel, const std::string& Line) {
    if (fMuted)
        return;
    std::lock_guard guard(gUnit.StateLock);
    Deliver({this, AThreadID, AvLevelToLogLevel(avLevel), Line});
}

// State lock held. With TriggerEventInMainThread the message is queued for the GUI thread and
// a drain is posted there; library lines of the GUI thread itself go the same way, so that no
// handler runs inside a media-library call.
void TFFLogger::Deliver(const TLogInfo& info) {
    if (fOnLog) {
        if (fTriggerEventInMainThread) {
            bool post = false;
            {
                std::lock_guard guard(fQueue->Lock);
                fQueue->Items.push_back(
                    {info, info.Sender != nullptr,
                     info.Sender ? info.Sender->Liveness() : std::weak_ptr<const void>(), fOnLog});
                post = !std::exchange(fQueue->DrainPosted, true);
            }
            if (post)
                platform::PostToGuiThread([queue = std::weak_ptr<TQueue>(fQueue)] {
                    if (const auto alive = queue.lock())
                        DrainQueue(alive);
                });
        } else {
            CallHandler(*fOnLog, info);
        }
    }
    if (gUnit.LogToFile && !gUnit.LogFile.empty())
        WriteLogFileLine(info);
}

void TFFLogger::HookLibraryLog() {
    if (!FFAVUtil.av_log_set_callback || !FFAVUtil.av_log_set_level)
        throw platform::Exception("The log entry points of avutil are not resolved.");
    FFAVUtil.av_log_set_callback(&FFLogCallback);
    ApplyLibraryLogLevel();
}

void TFFLogger::ApplyLibraryLogLevel() {
    if (!FFAVUtil.av_log_set_level)
        return;
    gLibraryLevel = LogLevelToAvLevel(fLogLevel);
    FFAVUtil.av_log_set_level(gLibraryLevel);
}

void FFLogCallback(void* context, int level, const char* format, va_list args) {
    // The libraries may add a colour in the bits above the level.
    if (level >= 0)
        level &= 0xff;
    if (gFinalized || level > gLibraryLevel)
        return;
    std::lock_guard guard(gUnit.LineLock);
    TFFLogger* logger = FFLoggerInstance();
    if (logger->Muted())
        return;
    const int thread = CurrentThreadId();
    std::string& pending = gUnit.Pending[thread];
    const std::string text = FormatLibraryText(context, pending.empty(), format, args);
    // Only a whole line is folded: the end of a line whose start is pending is never dropped.
    if (!text.empty() && text.back() == '\n' && pending.empty() && text == gUnit.PreviousText) {
        ++gUnit.RepeatCount;
        return;
    }
    if (gUnit.RepeatCount > 1)
        logger->LogLine(thread, level,
                        platform::Format("    Last message repeated %d times", gUnit.RepeatCount));
    gUnit.RepeatCount = 0;
    gUnit.PreviousText = text;

    pending += text;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = pending.find('\n'); end != std::string::npos;
         end = pending.find('\n', start)) {
        lines.push_back(pending.substr(start, end - start));
        start = end + 1;
    }
    pending.erase(0, start);
    if (pending.empty())
        gUnit.Pending.erase(thread);
    for (const std::string& line : lines)
        logger->LogLine(thread, level, line);
}

} // namespace engine
