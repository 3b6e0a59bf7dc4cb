#pragma once

#include <chrono>
#include <functional>

namespace platform {

// True on the thread that owns the application object (or when there is none yet).
bool IsGuiThread();

// Runs call on the GUI thread and waits until it has run. An exception that the call throws
// is rethrown in the waiting thread. On the GUI thread itself the call runs directly.
// Calls are served by the GUI thread's event loop, by modal dialogs' loops, and while the
// GUI thread waits in WaitServingGuiCalls, so a worker and a waiting GUI thread never deadlock.
// The caller must hold no lock that the GUI thread may need.
void CallInGuiThread(const std::function<void()>& call);

// Runs the calls that workers have queued; answers whether it ran any. GUI thread only; does
// nothing elsewhere.
bool ServeGuiCalls();

// How a thread waiting in WaitServingGuiCalls learns that its done() may have changed.
enum class TGuiWaitWake {
    Polled,   // nobody says so: done() is tested again every few milliseconds
    Announced // whoever changes what done() reads calls WakeGuiWaiters afterwards
};

// On the GUI thread: waits until done() answers true, serving workers' calls meanwhile; the
// thread sleeps until a call is queued, WakeGuiWaiters runs or (Polled) a few milliseconds
// pass. Answers false when timeout passed first. On another thread it serves nothing.
bool WaitServingGuiCalls(const std::function<bool()>& done,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds::max(),
                         TGuiWaitWake wake = TGuiWaitWake::Polled);

// Wakes every thread waiting in WaitServingGuiCalls to test its done() again. Any thread may
// call it, after the change that done() reads is made (and visible to done()).
void WakeGuiWaiters();

// Queues call for the GUI thread's event loop and returns at once, never waiting for it: for
// notices from threads that must not block (the GUI thread may be waiting for them). Calls
// posted from one thread run in the order posted. Without an application object the call
// runs at once on the calling thread.
void PostToGuiThread(std::function<void()> call);

} // namespace platform
