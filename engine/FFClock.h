#pragma once

#include <cstdint>

namespace engine {

// The clock a transcode paces itself by: the preview's rate, the interval and the frame rate of
// the progress reports, and reading an input at its own rate ("-re"). Microseconds of the wall
// clock, as the media libraries count it.
int64_t FFClockNow();
// Sleeps for the time given on that clock.
void FFClockSleep(int64_t microseconds);

// Tests drive that clock by hand: while a TFFManualClock lives, the clock stands still but for
// Advance and for sleeps, which return at once with their time passed. What the clock paces
// then follows the media's time and the test's steps, however fast the machine runs. It starts
// at the time of day, as the real clock would answer.
class TFFManualClock {
public:
    TFFManualClock();
    ~TFFManualClock();
    TFFManualClock(const TFFManualClock&) = delete;
    TFFManualClock& operator=(const TFFManualClock&) = delete;
    void Advance(int64_t microseconds);
};

} // namespace engine
