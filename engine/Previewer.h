#pragma once

// The preview window of one task: a small stay-on-top tool window that shows the frames the
// task is encoding, captioned with each frame's time. It is sized by the first frame and
// placed in the centre of the screen; pressing the left button anywhere in it moves it.
//
// Threads: ShowFrame and the destructor may be called on any thread and never wait for the GUI
// thread: the window is created, painted and freed there, from calls they queue. Only the
// newest frame waits to be shown; a slow GUI thread skips frames rather than piling them up.

#include <QImage>

#include <cstdint>
#include <memory>

namespace platform {
class TToolWindow;
}

namespace engine {

class TPreviewer {
public:
    TPreviewer();
    // Frees the window: at once on the GUI thread, else later there.
    ~TPreviewer();
    TPreviewer(const TPreviewer&) = delete;
    TPreviewer& operator=(const TPreviewer&) = delete;

    // Shows bitmap (the previewer keeps its own copy) with time (microseconds, AV_NOPTS_VALUE
    // for none). Answers false, doing nothing, once the user has closed the window.
    bool ShowFrame(const QImage& bitmap, int32_t frameNumber, int64_t time);
    bool Closed() const;

    // The window, once the first frame has been shown (GUI thread only).
    platform::TToolWindow* Window() const;

private:
    struct TState;
    std::shared_ptr<TState> fState;
};

// GUI thread: frees now the windows of the previewers freed on other threads, which the GUI
// thread's event loop would free later. Whoever tells of a task's end calls it first, so that
// a window is gone by the report of its task also when the reports come one after another
// without a turn of the event loop. Does nothing on another thread.
void FreeEndedPreviews();

} // namespace engine
