#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/FFBaseComponent.h"
#include "platform/rtl/Format.h"

namespace engine {

// Message levels, ordinals fixed.
enum TLogLevel : uint8_t {
    llQuiet = 0,
    llPanic = 1,
    llFatal = 2,
    llError = 3,
    llWarning = 4,
    llInfo = 5,
    llVerbose = 6,
    llDebug = 7
};

// The media libraries' level of a TLogLevel: (ordinal - 1) * 8, so llQuiet is -8.
int LogLevelToAvLevel(TLogLevel level);
// The TLogLevel of a media-library level: value / 8 + 1 (truncating), clamped to llQuiet..llDebug.
TLogLevel AvLevelToLogLevel(int value);
// "Quiet", "Panic", ... "Debug": the level's name in the log file.
const char* LogLevelName(TLogLevel level);

// Receives one log message. Sender is the object that logged (nullptr for none; the logger
// itself for the media libraries' lines), AThreadID the id of the thread that logged.
using TLogEvent = std::function<void(TObject* Sender, int AThreadID, TLogLevel ALogLevel,
                                     const std::string& ALogMsg)>;

// The message being delivered.
struct TLogInfo {
    TObject* Sender = nullptr;
    int ThreadID = 0;
    TLogLevel LogLevel = llQuiet;
    std::string LogMsg;
};

// The engine's one process-wide logger. It receives the engine's own messages (Log, LogFmt)
// and the media libraries' output, which the loader hands to it once avutil is loaded
// (HookLibraryLog) and which is reassembled into whole lines per thread, with repeated lines
// folded. Each accepted message goes to OnLog and, when switched on, to a log file.
//
// Threads: Log, LogFmt and LogLine may be called on any thread. With TriggerEventInMainThread
// (the default) OnLog runs on the GUI thread, in the order the messages were accepted: a
// message logged on another thread is queued and the logging thread never waits for the GUI
// thread (which may itself be waiting inside a media library for that thread). A queued message
// is dropped when its sender, or the logger, is freed before it runs (senders and loggers are
// freed on the GUI thread). Without
// TriggerEventInMainThread OnLog runs on the logging thread, one message at a time. Log file
// lines are written on the logging thread, in the same order. Properties are set on the GUI
// thread.
//
// Only one logger exists at a time. FFLoggerInstance() creates one on first use; a logger that
// the program creates itself replaces that internal one (create it before any worker logs) and
// a second one fails its construction.
class TFFLogger : public TFFBaseComponent {
public:
    TFFLogger();
    ~TFFLogger() override;
    TFFLogger(const TFFLogger&) = delete;
    TFFLogger& operator=(const TFFLogger&) = delete;

    bool Active() const { return fActive; }
    void SetActive(bool value);
    // Engine messages above this level are dropped; setting it also sets the media libraries'
    // level (when they are loaded), which filters their lines.
    TLogLevel LogLevel() const { return fLogLevel; }
    void SetLogLevel(TLogLevel value);
    // The log file and its switch are process-wide: they outlive a logger that is replaced.
    std::string LogFile() const;
    void SetLogFile(const std::string& value);
    bool LogToFile() const;
    void SetLogToFile(bool value);
    bool TriggerEventInMainThread() const { return fTriggerEventInMainThread; }
    void SetTriggerEventInMainThread(bool value) { fTriggerEventInMainThread = value; }
    // Exceptions that OnLog throws are dropped: logging never fails its caller.
    TLogEvent OnLog() const;
    void SetOnLog(TLogEvent value);

    // Delivers an engine message with the calling thread's id, unless muted or above LogLevel.
    void Log(TObject* Sender, TLogLevel Level, const std::string& Msg);
    // Formats with platform::Format first (only when the message will be delivered).
    template <typename... Args>
    void LogFmt(TObject* Sender, TLogLevel Level, std::string_view Fmt, const Args&... args) {
        if (Accepts(Level))
            Log(Sender, Level, platform::Format(Fmt, args...));
    }
    // Delivers one reassembled media-library line (library level avLevel) with the logger as
    // sender. Library lines are filtered only by the library level, not by LogLevel.
    void LogLine(int AThreadID, int avLevel, const std::string& Line);

    // Installs FFLogCallback as the media libraries' log callback and applies the level.
    // Called by the loader each time avutil is loaded; needs av_log_set_callback and
    // av_log_set_level resolved.
    void HookLibraryLog();
    // When av_log_set_level is resolved: the library level becomes LogLevelToAvLevel(LogLevel).
    void ApplyLibraryLogLevel();

    // True when nothing is delivered at all: not Active, or no OnLog and no log file.
    bool Muted() const { return fMuted; }

    // The messages waiting for the GUI thread (defined with the logger's code).
    struct TQueue;

private:
    bool Accepts(TLogLevel level) const { return !fMuted && level <= fLogLevel; }
    void UpdateMuted();
    void Deliver(const TLogInfo& info);

    std::atomic<bool> fActive{true};
    std::atomic<TLogLevel> fLogLevel{llInfo};
    std::atomic<bool> fTriggerEventInMainThread{true};
    std::atomic<bool> fMuted{true};
    std::shared_ptr<const TLogEvent> fOnLog;
    // Messages waiting for the GUI thread; shared with the calls posted to it.
    std::shared_ptr<TQueue> fQueue;
};

// The process-wide logger; creates one (owned by the engine) when there is none.
TFFLogger* FFLoggerInstance();

// The media libraries' log callback (av_log_set_callback): reassembles each thread's text into
// lines, prefixes a line that starts with a context by "[name @ address] ", folds repeated lines
// and hands complete lines to FFLoggerInstance()->LogLine. Text above the library level is
// ignored.
void FFLogCallback(void* context, int level, const char* format, va_list args);

// The library level that FFLogCallback filters by (32 until a logger applies its own).
int FFLibraryLogLevel();

} // namespace engine
