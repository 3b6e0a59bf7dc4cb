#include "platform/sys/GuiThread.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

namespace platform {
namespace {

struct PendingCall {
    const std::function<void()>* call;
    std::exception_ptr error;
    bool done = false;
};

// Calls queued by workers for the GUI thread. A worker waits on its own call's done flag.
struct CallQueue {
    std::mutex lock;
    std::condition_variable queued;   // a worker queued a call
    std::condition_variable finished; // the GUI thread finished a call
    std::deque<PendingCall*> pending;
};

CallQueue& Queue() {
    static CallQueue queue;
    return queue;
}

constexpr std::chrono::milliseconds kPollInterval{2};

} // namespace

bool IsGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void CallInGuiThread(const std::function<void()>& call) {
    if (IsGuiThread()) {
        call();
        return;
    }
    CallQueue& queue = Queue();
    PendingCall pending{&call, nullptr, false};
    {
        std::lock_guard guard(queue.lock);
        queue.pending.push_back(&pending);
    }
    queue.queued.notify_all();
    // Wakes the event loop (or a modal dialog's loop) to serve the queue.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { ServeGuiCalls(); }, Qt::QueuedConnection);
    {
        std::unique_lock guard(queue.lock);
        queue.finished.wait(guard, [&] { return pending.done; });
    }
    if (pending.error)
        std::rethrow_exception(pending.error);
}

void ServeGuiCalls() {
    if (!IsGuiThread())
        return;
    CallQueue& queue = Queue();
    for (;;) {
        PendingCall* next = nullptr;
        {
            std::lock_guard guard(queue.lock);
            if (queue.pending.empty())
                return;
            next = queue.pending.front();
            queue.pending.pop_front();
        }
        try {
            (*next->call)();
        } catch (...) {
            next->error = std::current_exception();
        }
        {
            std::lock_guard guard(queue.lock);
            next->done = true;
        }
        queue.finished.notify_all();
    }
}

bool WaitServingGuiCalls(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const bool unlimited = timeout == std::chrono::milliseconds::max();
    const Clock::time_point deadline =
        unlimited ? Clock::time_point::max() : Clock::now() + timeout;
    const bool gui = IsGuiThread();
    CallQueue& queue = Queue();
    for (;;) {
        if (gui)
            ServeGuiCalls();
        if (done())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::unique_lock guard(queue.lock);
        queue.queued.wait_for(guard, kPollInterval, [&] { return gui && !queue.pending.empty(); });
    }
}

void PostToGuiThread(std::function<void()> call) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        call();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

} // namespace platform
