#pragma once

// The length of a video whose container tells none (a file cut short, a raw stream), found by
// reading its packets once on a thread of its own.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>

namespace app {

// Reads fileName's packets from its start on a thread of its own, from construction, for the
// length of its first video stream in microseconds: from the file's start (or the stream's
// first time) to the end of its last picture. Packets without a time count by their duration,
// or by the frame rate when they have none. The destructor stops the read and waits for it.
class TVideoLengthRead {
public:
    explicit TVideoLengthRead(const std::string& fileName);
    ~TVideoLengthRead();
    TVideoLengthRead(const TVideoLengthRead&) = delete;
    TVideoLengthRead& operator=(const TVideoLengthRead&) = delete;

    // Waits at most `time` for the read to end; true when it has ended.
    bool WaitFor(std::chrono::milliseconds time) const;
    // The share of the file read so far, 0 to 100.
    int Percent() const { return fPercent; }
    // Ends the read at its next packet: it then finds no length.
    void Stop() { fStop = true; }
    // Waits for the read to end; the length, none when no packet tells it, the file cannot be
    // read or the read was stopped. Called once.
    std::optional<int64_t> Length();

private:
    std::optional<int64_t> Read(const std::string& fileName);

    std::atomic<bool> fStop{false};
    std::atomic<int> fPercent{0};
    // Last: its thread ends before the members it uses go.
    std::future<std::optional<int64_t>> fLength;
};

} // namespace app
