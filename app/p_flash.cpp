#include "app/p_flash.h"

#include "platform/gui/Image.h"

#include <QPainter>

namespace app {

namespace {

// The program's name on the page colour, over a band in the highlight colour.
QImage SplashPicture() {
    QImage picture(Tflash::kWidth, Tflash::kHeight, QImage::Format_RGB32);
    picture.fill(QColor(247, 246, 245));
    QPainter painter(&picture);
    painter.fillRect(0, 150, Tflash::kWidth, 8, QColor(240, 155, 20));
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(44);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(4, 44, 79));
    painter.drawText(QRect(0, 40, Tflash::kWidth, 100), Qt::AlignCenter, QStringLiteral("Vantrel"));
    return picture;
}

} // namespace

Tflash::Tflash() : TForm("Flash", kWidth, kHeight, TBorder::None) {
    Image1 = new platform::TImage(this);
    Image1->setGeometry(0, 0, kWidth, kHeight);
    Image1->Canvas().DrawQImage(0, 0, SplashPicture());
}

} // namespace app
