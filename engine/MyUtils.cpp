/*
 * Gathers thin wrappers over POSIX, the C++ library and Qt for paths, text, message pumping and
 * locking. The path and text helpers hold no state and report failure through their results.
 * FFCallInMainThread hands work to the GUI thread, and PumpOneMessage serves such calls there.
 * THandleObjectX::WaitFor turns a relative timeout into a deadline, lets the virtual Wait do the
 * blocking and maps its error code to a TWaitResult; TMutex supplies that Wait and turns failures
 * into exceptions.
 */
#include "engine/MyUtils.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Format.h"
#include "platform/sys/GuiThread.h"

namespace engine {

std::string WidePathWithSeparator(const std::string& path) {
    return !path.empty() && path.back() == '/' ? path : path + "/";
}

std::string WideFilePath(const std::string& name) {
    const size_t separator = name.rfind('/');
    return separator == std::string::npos ? std::string() : name.substr(0, separator + 1);
}

std::string WideFileName(const std::string& name) {
    const size_t separator = name.rfind('/');
    return separator == std::string::npos ? name : name.substr(separator + 1);
}

bool WideFileExists(const std::string& name) {
    return platform::FileExists(name);
}

std::string WideCurrentDir() {
    std::error_code error;
    return std::filesystem::current_path(error).string();
}

bool WideSetCurrentDir(const std::string& path) {
    return ::chdir(path.c_str()) == 0;
}

std::string WideEnvironmentVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

int64_t WideFileSizeByName(const std::string& name) {
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return -1;
    return info.st_size;
}

std::string FileSizeText(int64_t size) {
    constexpr int64_t kKB = 1024;
    constexpr int64_t kMB = kKB * 1024;
    constexpr int64_t kGB = kMB * 1024;
    // The limits belong to the smaller unit: 1024 gives "1024 Byte", 1025 gives "1.00 KB" and 1536
    // gives "1.50 KB".
    if (size <= kKB)
        return platform::Format("%d Byte", size);
    if (size <= kMB)
        return platform::Format("%.2f KB", static_cast<double>(size) / kKB);
    if (size <= kGB)
        return platform::Format("%.2f MB", static_cast<double>(size) / kMB);
    return platform::Format("%.2f GB", static_cast<double>(size) / kGB);
}

std::string SplitAtSeparator(std::string& text, std::string_view separator, bool remove) {
    // find would match an empty separator at 0, so that case is turned into not found. With "a=b"
    // and "=", at is 1, the head is "a" and remove leaves "b".
    const size_t at = separator.empty() ? std::string::npos : text.find(separator);
    std::string head = text.substr(0, at);
    if (remove)
        text.erase(0, at == std::string::npos ? std::string::npos : at + separator.size());
    return head;
}

std::vector<std::string> SplitCommandLine(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    // Reads past the end give zero, so the look-ahead below needs no bounds checks; a zero inside
    // the text was cut off above.
    auto at = [&](size_t index) { return index < text.size() ? text[index] : '\0'; };
    std::vector<std::string> arguments;
    bool quoted = false;
    size_t i = 0;
    for (;;) {
        while (at(i) == ' ' || at(i) == '\t')
            ++i;
        if (at(i) == '\0')
            return arguments;
        // Added before any character is read, so that "" yields an empty argument.
        std::string& argument = arguments.emplace_back();
        while (at(i) != '\0' && (quoted || (at(i) != ' ' && at(i) != '\t'))) {
            size_t backslashes = 0;
            while (at(i) == '\\') {
                ++backslashes;
                ++i;
            }
            if (at(i) != '"') {
                // Backslashes not before a quote are literal. After some were read, the outer loop
                // tests the next character afresh, as it may be a blank that ends the argument.
                argument.append(backslashes, '\\');
                if (backslashes == 0)
                    argument += text[i++];
                continue;
            }
            // Three backslashes and a quote give one backslash and a literal quote; four give two
            // backslashes and a quote that toggles grouping.
            argument.append(backslashes / 2, '\\');
            if (backslashes % 2 == 1) {
                argument += '"';
                ++i;
                continue;
            }
            // In the text "a"" the quote at index 2 is followed by the last character, so a
            // literal quote is added and the argument is a".
            if (quoted && at(i + 1) == '"' && i + 2 == text.size()) {
                argument += '"';
                i += 2;
            } else {
                ++i;
            }
            quoted = !quoted;
        }
    }
}

void FFCallInMainThread(const std::function<void()>& method) {
    platform::CallInGuiThread(method);
}

bool PumpOneMessage() {
    if (!platform::IsGuiThread() || !QCoreApplication::instance())
        return false;
    const bool served = platform::ServeGuiCalls();
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    // Both steps run before their results are joined, so having served queued calls does not keep
    // the events from being handled.
    const bool handled = dispatcher && dispatcher->processEvents(QEventLoop::AllEvents);
    return served || handled;
}

void PumpMessages() {
    // One pass handles everything queued when it starts. Not repeated until a pass finds
    // nothing: a repeating zero-interval timer would keep every pass busy, and a waiting caller
    // would never get back to what it waits for.
    PumpOneMessage();
}

// ---- Synchronisation objects -----------------------------------------------------------------

TWaitResult THandleObjectX::WaitFor(uint32_t timeout) {
    int result = 0;
    if (timeout == kInfinite) {
        result = Wait(nullptr);
    } else {
        timespec deadline{};
        ::clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += timeout / 1000;
        // 1500 ms adds 1 s and 500000000 ns. Both nanosecond parts are below one second, so a
        // single carry is enough; pthread_mutex_timedlock refuses a value of 1000000000 or more.
        deadline.tv_nsec += long(timeout % 1000) * 1000000;
        if (deadline.tv_nsec >= 1000000000) {
            ++deadline.tv_sec;
            deadline.tv_nsec -= 1000000000;
        }
        result = Wait(&deadline);
    }
    switch (result) {
    case 0:
        return wrSignaled;
    case ETIMEDOUT:
        return wrTimeout;
    case EOWNERDEAD:
        return wrAbandoned;
    default:
        // Kept only here: a later successful wait leaves the old code in place, so LastError has
        // meaning only after wrError.
        fLastError = result;
        return wrError;
    }
}

namespace {

[[noreturn]] void RaiseSystemError(int code) {
    throw platform::Exception(std::strerror(code));
}

} // namespace

TMutex::TMutex() {
    pthread_mutexattr_t attributes;
    int result = ::pthread_mutexattr_init(&attributes);
    if (result == 0) {
        // Recursive: the owner may take it again. Robust: a thread that ends owning it leaves
        // it to the next waiter, marked abandoned, instead of blocking everyone for ever.
        ::pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
        ::pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
        result = ::pthread_mutex_init(&fMutex, &attributes);
        ::pthread_mutexattr_destroy(&attributes);
    }
    if (result != 0)
        RaiseSystemError(result);
}

TMutex::~TMutex() {
    ::pthread_mutex_destroy(&fMutex);
}

int TMutex::Wait(const timespec* deadline) {
    // A deadline already past still obtains a free mutex.
    const int result =
        deadline ? ::pthread_mutex_timedlock(&fMutex, deadline) : ::pthread_mutex_lock(&fMutex);
    // The waiter owns an abandoned mutex now; it is made usable again for those after it.
    if (result == EOWNERDEAD)
        ::pthread_mutex_consistent(&fMutex);
    return result;
}

void TMutex::Acquire() {
    // wrAbandoned counts as success, since the mutex is owned then too.
    if (WaitFor(kInfinite) == wrError)
        RaiseSystemError(LastError());
}

void TMutex::Release() {
    // A recursive mutex checks its owner, so unlocking from another thread gives EPERM.
    if (const int result = ::pthread_mutex_unlock(&fMutex); result != 0)
        RaiseSystemError(result);
}

} // namespace engine
