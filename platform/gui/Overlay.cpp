/*
 * Keeps a transparent image the size of the parent and paints it above the parent's other
 * children. Drawing on the canvas alters the image and schedules a repaint; erasing paints on the
 * image directly and then does the same. An event filter on the parent tracks its size and new
 * children. Canvas painting is ended before the image is erased, replaced or destroyed, since Qt
 * allows one active painter per image.
 */
#include "platform/gui/Overlay.h"

#include <QEvent>
#include <QPainter>

namespace platform {

class TOverlay::LayerCanvas : public TCanvas {
public:
    LayerCanvas(TOverlay& owner, QImage* layer) : TCanvas(layer), fOwner(owner) {}
    using TCanvas::EndPainting;

protected:
    void Changed() override { fOwner.update(); }

private:
    TOverlay& fOwner;
};

TOverlay::TOverlay(QWidget* parent)
    : QWidget(parent), fCanvas(std::make_unique<LayerCanvas>(*this, &fLayer)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // The parent is used unchecked here and in FitParent, so it must not be null.
    parent->installEventFilter(this);
    FitParent();
    show();
}

TOverlay::~TOverlay() {
    fCanvas->EndPainting();
}

TCanvas& TOverlay::Canvas() {
    return *fCanvas;
}

void TOverlay::Erase(const TRect& rect) {
    fCanvas->EndPainting();
    QPainter painter(&fLayer);
    // Under the default mode, filling with a transparent colour would leave the old pixels in
    // place.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(ToQRect(rect.Normalized()), Qt::transparent);
    update(ToQRect(rect.Normalized()));
}

void TOverlay::Clear() {
    Erase(Bounds(0, 0, fLayer.width(), fLayer.height()));
}

void TOverlay::FitParent() {
    fCanvas->EndPainting();
    const QSize size = parentWidget()->size();
    setGeometry(0, 0, size.width(), size.height());
    // The canvas was given the address of fLayer, so a new image is assigned into the same object.
    // At least 1x1, as a null image cannot be painted on.
    fLayer = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    fLayer.fill(Qt::transparent);
    raise();
}

bool TOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        FitParent();
    else if (watched == parentWidget() && event->type() == QEvent::ChildAdded)
        raise();
    return QWidget::eventFilter(watched, event);
}

void TOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, fLayer);
}

} // namespace platform
