#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>

class QTimer;

namespace platform {

// A timer on the GUI thread in the system's manner: it ticks every Interval() milliseconds
// while enabled (a handler that disables its own timer makes it one-shot); enabling or
// changing the interval of a running timer starts the period afresh. Owned by its Qt parent.
// OnTimer runs on the GUI thread; an exception it raises goes to the application's
// exception handler (HandleException) and does not stop the timer.
class TTimer : public QObject {
public:
    explicit TTimer(QObject* parent = nullptr);
    ~TTimer() override;

    int Interval() const { return fInterval; }
    void SetInterval(int milliseconds);
    bool Enabled() const { return fEnabled; }
    void SetEnabled(bool enabled);

    std::function<void(TTimer& sender)> OnTimer;

    // Tests drive timers by hand: while a ManualTimers object lives, no timer runs by itself,
    // and Advance moves a shared clock forward, firing every tick that falls due in time order
    // (a repeating timer as often as its interval fits).
    class ManualTimers {
    public:
        ManualTimers();
        ~ManualTimers();
        ManualTimers(const ManualTimers&) = delete;
        ManualTimers& operator=(const ManualTimers&) = delete;
        void Advance(std::chrono::milliseconds time);
    };

private:
    void Restart();
    void Fire();

    int fInterval = 1000;
    bool fEnabled = true;
    QTimer* fTimer;
    // Under manual timers: when the next tick falls due on the manual clock.
    long long fDue = 0;
};

// Milliseconds since an arbitrary start, wrapping at 32 bits, like the system's tick count.
// While ManualTimers lives it answers the manual clock, so that tests drive time and timers
// together.
uint32_t TickCount();

} // namespace platform
