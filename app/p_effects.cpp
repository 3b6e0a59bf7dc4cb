/*
 * Draws one sample letter and shows it plain above four transformed copies, each with a check box
 * beneath it, so that the user sees what a choice does. The constructor ties each check box member
 * to its caption and picture in a table, then lays out the row in one loop.
 */
#include "app/p_effects.h"

#include "platform/gui/Image.h"

#include <QCheckBox>
#include <QPainter>
#include <QPushButton>
#include <QTransform>

namespace app {

namespace {

constexpr int kPictureSize = 96;

// A letter "F" made of three bars, whose every flip and turn looks different.
QImage Letter() {
    QImage image(kPictureSize, kPictureSize, QImage::Format_RGB32);
    image.fill(QColor(247, 246, 245));
    QPainter painter(&image);
    const QColor ink(4, 44, 79);
    painter.fillRect(28, 14, 14, 68, ink);
    painter.fillRect(28, 14, 42, 14, ink);
    painter.fillRect(28, 42, 30, 12, ink);
    return image;
}

platform::TImage* Picture(QWidget* parent, const QImage& image, int x, int y) {
    auto* picture = new platform::TImage(parent);
    picture->setGeometry(x, y, kPictureSize, kPictureSize);
    picture->Canvas().DrawQImage(0, 0, image);
    return picture;
}

} // namespace

Teffects::Teffects() : TForm("Transform", 550, 391, TBorder::Dialog) {
    const QImage letter = Letter();
    Picture(this, letter, 227, 16);

    struct Choice {
        // A reference to the member pointer, so that the loop can set the window's own field even
        // through a const Choice.
        QCheckBox*& box;
        const char* caption;
        QImage picture;
    };
    // Positive angles turn clockwise on the screen because its y axis points down, hence 90 for CW
    // and -90 for CCW.
    const Choice choices[] = {
        {ck_hflip, "Flip Horizontal", letter.mirrored(true, false)},
        {ck_vflip, "Flip Vertical", letter.mirrored(false, true)},
        {ck_transpose1, "Rotate CW", letter.transformed(QTransform().rotate(90))},
        {ck_transpose2, "Rotate CCW", letter.transformed(QTransform().rotate(-90))},
    };
    int x = 22;
    for (const Choice& choice : choices) {
        Picture(this, choice.picture, x, 150);
        choice.box = new QCheckBox(QString::fromLatin1(choice.caption), this);
        choice.box->setGeometry(x, 256, 120, 22);
        // The columns start at 22, 154, 286 and 418; the last box ends at 538, inside the 550-wide
        // client area.
        x += 132;
    }

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setGeometry(238, 340, 75, 28);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace app
