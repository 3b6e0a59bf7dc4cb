/*
 * Paints the hint once into a picture and shows that through an image control filling the whole
 * widget. The window has no parent and never changes its size.
 */
#include "app/p_showdrag.h"

#include "platform/gui/Image.h"

#include <QPainter>

namespace app {

TDragHint::TDragHint(const std::string& text, int width, int height)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::WindowTransparentForInput) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The hint must not keep the application running once the real windows are closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(width, height);

    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(QColor(240, 155, 20));
    QPainter painter(&picture);
    painter.setPen(QColor(255, 255, 255));
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter, QString::fromStdString(text));
    // The painter has to let go of the picture before it is drawn onto the canvas.
    painter.end();

    auto* image = new platform::TImage(this);
    image->setGeometry(0, 0, width, height);
    image->Canvas().DrawQImage(0, 0, picture);
}

} // namespace app
