/*
 * Shows one bitmap and turns mouse releases into clicks. A change of the bitmap arrives through
 * its OnChange and schedules a repaint, as a real change of either layout setting does. Painting
 * then reads the bitmap's pixels as they are at that moment.
 */
#include "platform/gui/Image.h"

#include "platform/gui/Dialogs.h"
#include "platform/rtl/Event.h"

#include <QMouseEvent>
#include <QPainter>

namespace platform {

TImage::TImage(QWidget* parent) : QWidget(parent) {
    fPicture.OnChange = [this](TBitmap&) { update(); };
}

TCanvas& TImage::Canvas() {
    if (fPicture.Empty())
        fPicture.SetSize(width(), height());
    return fPicture.Canvas();
}

void TImage::SetStretch(bool stretch) {
    if (stretch == fStretch)
        return;
    fStretch = stretch;
    update();
}

void TImage::SetCenter(bool center) {
    if (center == fCenter)
        return;
    fCenter = center;
    update();
}

void TImage::paintEvent(QPaintEvent*) {
    // Asks fPicture directly, since this class's Canvas() would give an empty picture a size, and
    // so change it, in the middle of painting.
    const QImage* pixels = fPicture.Canvas().SourceImage();
    if (!pixels || pixels->isNull())
        return;
    QPainter painter(this);
    // Stretching wins when both settings are on. A centred picture larger than the widget loses
    // both edges: 140 pixels in a width of 100 start at -20.
    if (fStretch)
        painter.drawImage(rect(), *pixels);
    else if (fCenter)
        painter.drawImage((width() - pixels->width()) / 2, (height() - pixels->height()) / 2,
                          *pixels);
    else
        painter.drawImage(0, 0, *pixels);
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // The click is the image's: accepted, so that Qt hands it to no parent, also from an image
    // that OnClick deleted.
    event->accept();
    // No member is touched after this call, because OnClick may have deleted the image.
    try {
        FireEvent(OnClick, *this);
    } catch (const std::exception& e) {
        HandleException(e);
    }
}

} // namespace platform
