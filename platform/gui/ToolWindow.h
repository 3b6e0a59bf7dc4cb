#pragma once

#include "platform/gui/Canvas.h"

#include <functional>
#include <memory>
#include <string>

namespace platform {

// A small window that stays on top of the others, with a tool-window border and only a close
// button, placed in the centre of the screen when first shown; pressing the left button
// anywhere in it moves it. Its client area shows what its canvas paints (kept in a buffer
// of the client size). For callers that include no widget header (the engine's previewer);
// GUI thread only: workers reach it through CallInGuiThread.
class TToolWindow {
public:
    TToolWindow();
    ~TToolWindow();
    TToolWindow(const TToolWindow&) = delete;
    TToolWindow& operator=(const TToolWindow&) = delete;

    void SetCaption(const std::string& caption);
    std::string Caption() const;
    // Sizes the client area (and the canvas's buffer, cleared to black).
    void SetClientSize(int width, int height);
    int ClientWidth() const;
    int ClientHeight() const;
    void Show();
    void Hide();
    bool Visible() const;
    // Draws on the client area; the window repaints after each drawing call.
    TCanvas& Canvas();

    // The user closed the window (it is hidden, not destroyed).
    std::function<void()> OnClose;

private:
    class Window;
    std::unique_ptr<Window> fWindow;
};

} // namespace platform
