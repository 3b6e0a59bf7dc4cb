/*
 * Fires repeating timers either from Qt's event loop or from a clock that is moved by hand, both
 * ending in Fire(). The flag, the clock and the list of live timers are shared by all timers
 * without a lock, so they belong to one thread. Restart() alone decides whether the Qt timer runs,
 * and every change of state goes through it.
 */
#include "platform/gui/Timer.h"

#include "platform/gui/Guard.h"
#include "platform/rtl/Event.h"

#include <QTimer>
#include <algorithm>
#include <vector>

namespace platform {
namespace {

bool manual = false;
long long manualNow = 0;
std::vector<TTimer*> liveTimers;

} // namespace

uint32_t TickCount() {
    if (manual)
        return uint32_t(manualNow);
    static const auto start = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

TTimer::TTimer(QObject* parent) : QObject(parent), fTimer(new QTimer(this)) {
    fTimer->setTimerType(Qt::PreciseTimer);
    connect(fTimer, &QTimer::timeout, this, [this] { Fire(); });
    liveTimers.push_back(this);
    Restart();
}

TTimer::~TTimer() {
    // Advance() and ManualTimers follow the pointers in this list, so a destroyed timer must not
    // stay in it.
    std::erase(liveTimers, this);
}

void TTimer::SetInterval(int milliseconds) {
    if (milliseconds == fInterval)
        return;
    fInterval = milliseconds;
    Restart();
}

void TTimer::SetEnabled(bool enabled) {
    if (enabled == fEnabled)
        return;
    fEnabled = enabled;
    Restart();
}

void TTimer::Restart() {
    fTimer->stop();
    const bool running = fEnabled && fInterval > 0;
    fDue = manualNow + fInterval;
    if (running && !manual)
        fTimer->start(fInterval);
}

void TTimer::Fire() {
    // Fired by Qt or by the manual clock: either way the handler's exceptions stop here.
    Guarded([this] { FireEvent(OnTimer, *this); })();
}

TTimer::ManualTimers::ManualTimers() {
    manual = true;
    // The clock is reset before the loop because Restart() counts fDue from it: an interval of
    // 1000 falls due at 1000.
    manualNow = 0;
    for (TTimer* timer : liveTimers)
        timer->Restart();
}

TTimer::ManualTimers::~ManualTimers() {
    manual = false;
    for (TTimer* timer : liveTimers)
        timer->Restart();
}

void TTimer::ManualTimers::Advance(std::chrono::milliseconds time) {
    const long long target = manualNow + time.count();
    while (true) {
        TTimer* next = nullptr;
        // The list is scanned anew for each tick, since a handler may create, destroy or disable
        // timers. On equal due times the timer created first wins.
        for (TTimer* timer : liveTimers)
            if (timer->fEnabled && timer->fInterval > 0 && timer->fDue <= target &&
                (!next || timer->fDue < next->fDue))
                next = timer;
        if (!next)
            break;
        // The next tick is set before firing, so a handler that restarts its timer wins.
        manualNow = next->fDue;
        // With interval 30, Advance(100) from 0 fires at 30, 60 and 90 and leaves 120 due.
        next->fDue += next->fInterval;
        next->Fire();
    }
    manualNow = target;
}

} // namespace platform
