#pragma once

#include <cstdint>

namespace platform {

// The priority of a worker thread, from idle to time-critical.
enum TThreadPriority : uint8_t {
    tpIdle = 0,
    tpLowest = 1,
    tpLower = 2,
    tpNormal = 3,
    tpHigher = 4,
    tpHighest = 5,
    tpTimeCritical = 6
};

// Gives the calling thread the priority as a nice value of its own (idle 19, lowest 10,
// lower 5, normal 0, higher -5, highest -10, time-critical -20). Raising a priority needs a
// privilege that programs seldom have: without it the thread keeps its priority. Answers
// whether the priority was applied.
bool SetCurrentThreadPriority(TThreadPriority priority);

} // namespace platform
