// Worker thread priorities as nice values of the thread alone.
#include "platform/sys/ThreadPriority.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

int ThreadNice() {
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

TEST(ThreadPriority, LowerPrioritiesApplyToTheCallingThreadOnly) {
    const int mainNice = ThreadNice();
    const struct {
        platform::TThreadPriority Priority;
        int Nice;
    } kCases[] = {{platform::tpIdle, 19}, {platform::tpLowest, 10}, {platform::tpLower, 5}};
    for (const auto& c : kCases) {
        if (c.Nice < mainNice)
            continue; // a raise: the test itself may run at a lowered priority
        int seen = -100;
        bool applied = false;
        // A thread of its own: a lowered priority cannot be raised again without a privilege.
        std::thread([&] {
            applied = platform::SetCurrentThreadPriority(c.Priority);
            seen = ThreadNice();
        }).join();
        EXPECT_TRUE(applied);
        EXPECT_EQ(seen, c.Nice);
    }
    EXPECT_EQ(ThreadNice(), mainNice);
}

} // namespace
