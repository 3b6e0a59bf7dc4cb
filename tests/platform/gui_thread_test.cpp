/*
 * Checks how worker threads get code run on the GUI thread, which is the thread the tests run on.
 * CallInGuiThread blocks the worker until its function has run, PostToGuiThread only queues it,
 * and WaitServingGuiCalls lets the GUI thread wait for a condition while it runs the calls that
 * arrive. A test whose worker makes blocking calls must serve them before it joins the worker, or
 * both threads would wait for each other.
 */
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/sys/GuiThread.h"
#include "support/TestSupport.h"

using namespace platform;

TEST(GuiThread, WorkerCallRunsOnTheGuiThreadWhileItWaitsForTheWorker) {
    std::atomic<bool> workerDone{false};
    // These two need no atomics: they are written in the calls on the GUI thread and read on that
    // same thread.
    QThread* ranOn = nullptr;
    int calls = 0;
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            CallInGuiThread([&] {
                ranOn = QThread::currentThread();
                ++calls;
            });
        // Set after the last blocking call has returned, so a true flag means that all 50 calls
        // have run.
        workerDone = true;
    });
    EXPECT_TRUE(WaitServingGuiCalls([&] { return workerDone.load(); }, std::chrono::seconds(20)));
    worker.join();
    EXPECT_EQ(calls, 50);
    EXPECT_EQ(ranOn, QThread::currentThread());
}

TEST(GuiThread, AnAnnouncedWaitServesCallsAndEndsWhenWoken) {
    // Calls queued while the GUI thread sleeps are served by the waiter itself, with no event
    // loop running; the wait ends on the worker's announcement, long before its timeout.
    std::atomic<bool> workerDone{false};
    int calls = 0;
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            CallInGuiThread([&] { ++calls; });
        workerDone = true;
        // The flag has to be set before the wake, or the waiter could wake, find it still false
        // and sleep on.
        WakeGuiWaiters();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitServingGuiCalls([&] { return workerDone.load(); }, std::chrono::seconds(20),
                                    TGuiWaitWake::Announced));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    worker.join();
    EXPECT_EQ(calls, 50);
}

TEST(GuiThread, AnAnnouncedWaitOnAWorkerEndsWhenWoken) {
    std::atomic<bool> ready{false};
    std::atomic<bool> waited{false};
    // Here the waiting side is not the GUI thread. The flag may be set before or after the wait
    // begins, and the wait must succeed either way.
    std::thread waiter([&] {
        waited = WaitServingGuiCalls([&] { return ready.load(); }, std::chrono::seconds(20),
                                     TGuiWaitWake::Announced);
    });
    ready = true;
    WakeGuiWaiters();
    waiter.join();
    EXPECT_TRUE(waited);
}

TEST(GuiThread, AnExceptionReachesTheWaitingWorker) {
    std::string caught;
    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        try {
            CallInGuiThread([] { throw Exception("handler failed"); });
        } catch (const Exception& error) {
            caught = error.what();
        }
        workerDone = true;
    });
    EXPECT_TRUE(WaitServingGuiCalls([&] { return workerDone.load(); }, std::chrono::seconds(20)));
    worker.join();
    EXPECT_EQ(caught, "handler failed");
}

TEST(GuiThread, CallsAreServedByANestedEventLoop) {
    QEventLoop modal;
    // The call cannot run before exec() serves it, so quit() reaches a loop that is already
    // running.
    std::thread worker([&] { CallInGuiThread([&] { modal.quit(); }); });
    // If the call is not served within 20 seconds, the loop ends with 1 and the comparison fails.
    QTimer::singleShot(20000, &modal, [&] { modal.exit(1); });
    EXPECT_EQ(modal.exec(), 0);
    worker.join();
}

TEST(GuiThread, OnTheGuiThreadTheCallRunsDirectly) {
    EXPECT_TRUE(IsGuiThread());
    bool ran = false;
    CallInGuiThread([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_THROW(CallInGuiThread([] { throw Exception("x"); }), Exception);
}

TEST(GuiThread, WaitTimesOut) {
    for (const TGuiWaitWake wake : {TGuiWaitWake::Polled, TGuiWaitWake::Announced}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(
            WaitServingGuiCalls([] { return false; }, std::chrono::milliseconds(30), wake));
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    }
}

TEST(GuiThread, PostedCallsRunLaterInOrderWithoutBlockingThePoster) {
    std::vector<int> order;
    std::thread worker([&] {
        // The index is captured by value because the function runs after the loop has moved on.
        for (int i = 0; i < 100; ++i)
            PostToGuiThread([&order, i] { order.push_back(i); });
    });
    worker.join(); // the GUI thread serves nothing meanwhile: posting must not wait for it
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return order.size() == 100; }));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
}
