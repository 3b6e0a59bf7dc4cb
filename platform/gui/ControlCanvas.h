#pragma once

#include "platform/gui/Canvas.h"

class QWidget;

namespace platform {

// The canvas of a widget during its paint event: everything is drawn into a 32-bit buffer of
// the widget's size, first filled with the widget's window colour, and the buffer is copied
// to the widget in one step when the canvas goes out of scope. Create it only inside the
// widget's paintEvent, on the GUI thread.
class TControlCanvas : public TCanvas {
public:
    explicit TControlCanvas(QWidget* widget);
    ~TControlCanvas() override;

private:
    QWidget* fWidget;
    QImage fBuffer;
};

} // namespace platform
