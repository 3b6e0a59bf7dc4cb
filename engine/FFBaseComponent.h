#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace engine {

// The engine's time base: every time and duration it takes or gives is in microseconds, this
// many to the second (the media libraries' AV_TIME_BASE).
inline constexpr int64_t kTimeBase = 1000000;

// The root of every object that the engine names as the sender of an event or a log message.
// It carries a liveness token: a notice queued for the GUI thread keeps a weak reference to it
// and is dropped when the sender has been freed before the notice runs.
class TObject {
public:
    TObject() = default;
    // A copy is another object with a token of its own.
    TObject(const TObject&) : TObject() {}
    TObject& operator=(const TObject&) { return *this; }
    virtual ~TObject() = default;

    // Expires when this object is destroyed. Safe to read on any thread.
    std::weak_ptr<const void> Liveness() const { return fAlive; }

private:
    std::shared_ptr<const int> fAlive = std::make_shared<const int>(0);
};

// The base of every engine component (encoder, decoder, logger), with the two I/O time-outs
// that bound blocking opens, reads and writes inside the media libraries.
class TFFBaseComponent : public TObject {
public:
    // Free text for whoever places the component.
    std::string About;
    // Longest time in milliseconds that one blocking open or read of an input may take;
    // 0 or less means no limit.
    int32_t ReadTimeout = 30000;
    // The same for opening and writing an output.
    int32_t WriteTimeout = 30000;

    // The engine's version.
    std::string Version() const { return "5.3"; }
};

} // namespace engine
