#include "platform/sys/GuiThread.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <cstdint>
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
    std::condition_variable wake;     // a call was queued, or WakeGuiWaiters ran
    std::condition_variable finished; // the GUI thread finished a call
    std::deque<PendingCall*> pending;
    uint64_t announcements = 0; // WakeGuiWaiters calls so far
    // The GUI thread sleeps in WaitServingGuiCalls: it serves a queued call as soon as it wakes.
    bool guiAsleep = false;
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
    bool guiWaiting = false;
    {
        std::lock_guard guard(queue.lock);
        queue.pending.push_back(&pending);
        guiWaiting = queue.guiAsleep;
    }
    queue.wake.notify_all();
    // A GUI thread asleep in WaitServingGuiCalls serves the call when it wakes; otherwise the
    // event loop (or a modal dialog's loop) is woken to serve the queue.
    if (!guiWaiting)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { ServeGuiCalls(); }, Qt::QueuedConnection);
    {
        std::unique_lock guard(queue.lock);
        queue.finished.wait(guard, [&] { return pending.done; });
    }
    if (pending.error)
        std::rethrow_exception(pending.error);
}

bool ServeGuiCalls() {
    if (!IsGuiThread())
        return false;
    CallQueue& queue = Queue();
    bool served = false;
    for (;;) {
        PendingCall* next = nullptr;
        {
            std::lock_guard guard(queue.lock);
            if (queue.pending.empty())
                return served;
            next = queue.pending.front();
            queue.pending.pop_front();
        }
        try {
            (*next->call)();
        } catch (...) {
            next->error = std::current_exception();
        }
        served = true;
        {
            std::lock_guard guard(queue.lock);
            next->done = true;
        }
        queue.finished.notify_all();
    }
}

bool WaitServingGuiCalls(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                         TGuiWaitWake wake) {
    using Clock = std::chrono::steady_clock;
    const bool unlimited = timeout == std::chrono::milliseconds::max();
    const Clock::time_point deadline =
        unlimited ? Clock::time_point::max() : Clock::now() + timeout;
    const bool gui = IsGuiThread();
    CallQueue& queue = Queue();
    for (;;) {
        // Read before done() is tested: an announcement made after the test ends the sleep.
        uint64_t seen = 0;
        {
            std::lock_guard guard(queue.lock);
            seen = queue.announcements;
        }
        if (gui)
            ServeGuiCalls();
        if (done())
            return true;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return false;
        const Clock::time_point until =
            wake == TGuiWaitWake::Polled ? std::min(deadline, now + kPollInterval) : deadline;
        const auto woken = [&] {
            return (gui && !queue.pending.empty()) || queue.announcements != seen;
        };
        std::unique_lock guard(queue.lock);
        if (gui)
            queue.guiAsleep = true;
        if (until == Clock::time_point::max())
            queue.wake.wait(guard, woken);
        else
            queue.wake.wait_until(guard, until, woken);
        if (gui)
            queue.guiAsleep = false;
    }
}

void WakeGuiWaiters() {
    CallQueue& queue = Queue();
    {
        std::lock_guard guard(queue.lock);
        ++queue.announcements;
    }
    queue.wake.notify_all();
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
