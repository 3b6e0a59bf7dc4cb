#pragma once

#include <cstdint>
#include <functional>
#include <pthread.h>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// File names are UTF-8 of any characters ("wide" names); the separator is "/" (Linux has no
// drive letters, so ":" is an ordinary character of a name).

// The path with "/" appended unless it already ends with one (an empty path gives "/").
std::string WidePathWithSeparator(const std::string& path);
// The text of name up to and including its last "/"; empty when it has none.
std::string WideFilePath(const std::string& name);
// The text of name after its last "/" (all of it when it has none; empty after a final "/").
std::string WideFileName(const std::string& name);
// True when name is an existing file system entry that is not a directory.
bool WideFileExists(const std::string& name);
// The process's current directory; empty when it cannot be read (it was removed).
std::string WideCurrentDir();
// Makes path the process's current directory; false when it cannot be entered.
bool WideSetCurrentDir(const std::string& path);
// The value of the environment variable name; empty when it is not set.
std::string WideEnvironmentVariable(const std::string& name);
// The size in bytes of an existing file; -1 when name is not an existing file.
int64_t WideFileSizeByName(const std::string& name);

// A file size for people: "%d Byte" up to 1024 bytes, then "%.2f KB" up to 1024 KB, "%.2f MB"
// up to 1024 MB, else "%.2f GB" (always with ".").
std::string FileSizeText(int64_t size);

// Answers the part of text before the first separator; with remove, text keeps only what
// follows that separator. Without a separator in text (an empty separator included) the answer
// is the whole text, and with remove text becomes empty.
std::string SplitAtSeparator(std::string& text, std::string_view separator, bool remove);

// Splits an option string into its arguments, by the C runtime's rules for a command line:
// blanks and tabs separate arguments; double quotes group and are removed; 2N backslashes
// before a quote give N backslashes and the quote groups, 2N+1 give N backslashes and a literal
// quote; other backslashes are kept. Inside a quoted part, two quotes that end the whole text
// give one literal quote, two quotes elsewhere give nothing. A quote never closed takes the
// rest of the text. The text ends at its first zero byte. UTF-8 passes unchanged (its
// multi-byte sequences never contain blanks, backslashes or quotes).
std::vector<std::string> SplitCommandLine(std::string_view text);

// Runs method on the GUI thread and waits until it has run (directly when called there); an
// exception it throws reaches the caller. The caller must hold no lock the GUI thread needs.
void FFCallInMainThread(const std::function<void()>& method);

// On the GUI thread: runs the calls of FFCallInMainThread that workers have queued, then
// handles the events pending for the thread in one pass, without waiting. Answers whether it
// ran or handled anything. Elsewhere it does nothing and answers false.
bool PumpOneMessage();
// Handles everything queued for the GUI thread when it is called (one PumpOneMessage pass).
void PumpMessages();

// The answers of THandleObjectX::WaitFor (ordinals fixed).
enum TWaitResult : uint8_t { wrSignaled = 0, wrTimeout = 1, wrAbandoned = 2, wrError = 3 };
// No time limit for THandleObjectX::WaitFor.
constexpr uint32_t kInfinite = 0xFFFFFFFF;

// A synchronisation object that owns one waitable primitive of the system and frees it with
// itself.
class THandleObjectX {
public:
    THandleObjectX() = default;
    virtual ~THandleObjectX() = default;
    THandleObjectX(const THandleObjectX&) = delete;
    THandleObjectX& operator=(const THandleObjectX&) = delete;

    // Waits up to timeout milliseconds (kInfinite: no limit; 0: only tries) to obtain the
    // object: wrSignaled; wrTimeout; wrAbandoned when it was obtained from a thread that ended
    // while holding it; wrError, with the system's error code kept in LastError.
    TWaitResult WaitFor(uint32_t timeout);
    int LastError() const { return fLastError; }

protected:
    // Waits until the CLOCK_REALTIME deadline (nullptr: no limit); answers 0, ETIMEDOUT,
    // EOWNERDEAD (obtained, abandoned by its owner) or another error code.
    virtual int Wait(const struct timespec* deadline) = 0;

private:
    int fLastError = 0;
};

// An unnamed mutex, not owned when created. The owning thread may obtain it again and must
// release it as often. A thread that ends while owning it abandons it: the next wait obtains it
// with wrAbandoned. Failures raise platform::Exception with the system's message.
class TMutex : public THandleObjectX {
public:
    TMutex();
    ~TMutex() override;

    // Waits without a time limit; raises when the wait fails.
    void Acquire();
    // Raises when the calling thread does not own the mutex.
    void Release();

protected:
    int Wait(const struct timespec* deadline) override;

private:
    pthread_mutex_t fMutex;
};

} // namespace engine
