#include "engine/Previewer.h"

#include "engine/FFDecode.h"
#include "platform/gui/ToolWindow.h"
#include "platform/sys/GuiThread.h"

#include <QCoreApplication>

#include <atomic>
#include <mutex>
#include <vector>

namespace engine {

// Shared by the previewer and the calls it queues, so that those may run after it is gone.
struct TPreviewer::TState {
    std::atomic<bool> Closed{false};
    std::unique_ptr<platform::TToolWindow> Form; // GUI thread only

    std::mutex PendingLock;
    QImage PendingBitmap;
    int32_t PendingFrameNumber = 0;
    int64_t PendingTime = AV_NOPTS_VALUE;
    bool Posted = false; // an update is queued and has not taken the pending frame yet

    // GUI thread: shows the newest pending frame.
    void Update() {
        QImage bitmap;
        int64_t time = AV_NOPTS_VALUE;
        {
            std::lock_guard guard(PendingLock);
            bitmap.swap(PendingBitmap);
            time = PendingTime;
            Posted = false;
        }
        if (Closed || bitmap.isNull() || !QCoreApplication::instance())
            return;
        if (!Form) {
            Form = std::make_unique<platform::TToolWindow>();
            Form->OnClose = [this] { Closed = true; };
            Form->SetClientSize(bitmap.width(), bitmap.height());
            Form->Show();
        }
        Form->SetCaption(FFTimeText(time));
        Form->Canvas().DrawQImage(0, 0, bitmap);
    }
};

namespace {

// States of previewers freed on other threads, whose windows the GUI thread frees. Queued calls
// never own a state: one dropped unrun while the application closes would free a window inside
// Qt's event-queue clean-up.
std::mutex gRetiredLock;
std::vector<std::shared_ptr<void>> gRetired;

} // namespace

void FreeEndedPreviews() {
    if (!platform::IsGuiThread())
        return;
    std::vector<std::shared_ptr<void>> retired; // freed after the lock is left
    {
        std::lock_guard guard(gRetiredLock);
        retired.swap(gRetired);
    }
}

TPreviewer::TPreviewer() : fState(std::make_shared<TState>()) {}

TPreviewer::~TPreviewer() {
    if (platform::IsGuiThread())
        return;
    static std::once_flag registered;
    std::call_once(registered, [] { qAddPostRoutine(FreeEndedPreviews); });
    {
        std::lock_guard guard(gRetiredLock);
        gRetired.push_back(std::move(fState));
    }
    platform::PostToGuiThread(FreeEndedPreviews);
}

bool TPreviewer::ShowFrame(const QImage& bitmap, int32_t frameNumber, int64_t time) {
    if (fState->Closed)
        return false;
    // A deep copy: the task goes on converting into its own bitmap while this one waits.
    QImage own = bitmap.copy();
    std::lock_guard guard(fState->PendingLock);
    fState->PendingBitmap.swap(own);
    fState->PendingFrameNumber = frameNumber;
    fState->PendingTime = time;
    if (!fState->Posted) {
        fState->Posted = true;
        platform::PostToGuiThread([weak = std::weak_ptr(fState)] {
            if (const std::shared_ptr<TState> state = weak.lock())
                state->Update();
        });
    }
    return true;
}

bool TPreviewer::Closed() const {
    return fState->Closed;
}

platform::TToolWindow* TPreviewer::Window() const {
    return fState->Form.get();
}

} // namespace engine
