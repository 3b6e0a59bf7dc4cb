/*
 * Collects a widget's drawing in an image and paints it on the widget at destruction.
 */
#include "platform/gui/ControlCanvas.h"

#include <QWidget>

namespace platform {

TControlCanvas::TControlCanvas(QWidget* widget)
    : fWidget(widget), fBuffer(widget->size(), QImage::Format_RGB32) {
    fBuffer.fill(widget->palette().color(widget->backgroundRole()));
    SetSurface(&fBuffer);
}

TControlCanvas::~TControlCanvas() {
    // The buffer is destroyed before the base class, so its painter must end here.
    EndPainting();
    QPainter painter(fWidget);
    painter.drawImage(0, 0, fBuffer);
}

} // namespace platform
