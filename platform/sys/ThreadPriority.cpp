#include "platform/sys/ThreadPriority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace platform {

bool SetCurrentThreadPriority(TThreadPriority priority) {
    static constexpr int kNice[] = {19, 10, 5, 0, -5, -10, -20};
    if (priority > tpTimeCritical)
        return false;
    // On Linux a nice value set for a thread id applies to that thread alone.
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kNice[priority]) == 0;
}

} // namespace platform
