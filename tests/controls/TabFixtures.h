#pragma once

// Small fixtures for the tab control tests: image lists made by code, a backdrop with a known
// colour, mouse and key events, and the main window's page control.

#include "controls/RzTabs.h"
#include "platform/gui/Bitmap.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <memory>

namespace tabtest {

using namespace controls;

// An image list of count images, each filled with its own colour (red 10, 20, ...).
inline platform::TImageList* MakeImages(int width, int height, int count, QObject* parent) {
    auto* images = new platform::TImageList(width, height, parent);
    platform::TBitmap strip(width * count, height);
    for (int i = 0; i < count; ++i) {
        strip.Canvas().Brush().Color = platform::RGB(uint8_t(10 * (i + 1)), 90, 160);
        strip.Canvas().FillRect(platform::Bounds(i * width, 0, width, height));
    }
    images->Add(strip);
    return images;
}

// A window whose background is one known colour.
class Backdrop : public QWidget {
public:
    static constexpr QRgb kColor = qRgb(40, 180, 90);
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(kColor)); }
};

inline void Mouse(QWidget& widget, QEvent::Type type, QPoint at,
                  Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)), button,
                      type == QEvent::MouseButtonRelease || type == QEvent::MouseMove
                          ? Qt::NoButton
                          : Qt::MouseButtons(button),
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

inline void Key(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&widget, &event);
}

inline QPoint Centre(const platform::TRect& r) {
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
}

// The main window's page control: 987 x 447 at (1, 1) with two image-only pages, set up
// between BeginSetup and EndSetup as the window does.
struct MainWindowPages {
    Backdrop window;
    TRzPageControl* control;
    TRzTabSheet* video;
    TRzTabSheet* audio;

    MainWindowPages() {
        window.resize(1000, 460);
        control = new TRzPageControl(&window);
        control->BeginSetup();
        control->setGeometry(1, 1, 987, 447);
        video = new TRzTabSheet(control);
        audio = new TRzTabSheet(control);
        for (TRzTabSheet* page : {video, audio})
            page->SetColor(16119543);
        video->SetImageIndex(0);
        audio->SetImageIndex(1);
        control->SetActivePage(video);
        control->SetColor(16119543);
        control->SetUseColoredTabs(true);
        control->SetFlatColor(10263441);
        control->SetImagePosition(ipTop);
        control->SetImages(MakeImages(220, 59, 2, &window));
        control->SetMargin(2);
        control->TabColors().SetHighlightBar(1350640);
        control->SetTabIndex(0);
        control->SetFixedDimension(67);
        control->EndSetup();
    }
};

} // namespace tabtest
