/*
 * Gives the engine one process-wide time that is either the media library's wall clock or, while
 * the manual switch is on, a shared atomic counter that sleeps and Advance move forward.
 */
#include "engine/FFClock.h"

#include "engine/FFEntries.h"

#include <atomic>
#include <chrono>

namespace engine {

namespace {

std::atomic<bool> gManual{false};
std::atomic<int64_t> gManualNow{0};

} // namespace

int64_t FFClockNow() {
    return gManual ? gManualNow.load() : FFAVUtil.av_gettime();
}

void FFClockSleep(int64_t microseconds) {
    if (gManual)
        gManualNow += microseconds;
    else
        FFAVUtil.av_usleep(static_cast<unsigned>(microseconds));
}

TFFManualClock::TFFManualClock() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    // The time is stored before the switch goes on, so no thread reads a stale count.
    gManualNow = std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count();
    gManual = true;
}

TFFManualClock::~TFFManualClock() {
    gManual = false;
}

void TFFManualClock::Advance(int64_t microseconds) {
    gManualNow += microseconds;
}

} // namespace engine
