#pragma once

#include "platform/gui/Bitmap.h"

#include <QWidget>
#include <functional>

namespace platform {

// A widget that shows a bitmap (thumbnails, the splash picture, drop hints): at its top-left
// corner, centred, or stretched over the whole widget (nearest neighbour). Drawing on
// Canvas() draws on the picture, which first takes the widget's size when it is empty; every
// change of the picture repaints the widget. GUI thread only.
class TImage : public QWidget {
public:
    explicit TImage(QWidget* parent = nullptr);

    TBitmap& Picture() { return fPicture; }
    TCanvas& Canvas();
    bool Stretch() const { return fStretch; }
    void SetStretch(bool stretch);
    bool Center() const { return fCenter; }
    void SetCenter(bool center);

    // A left-button click (press and release inside the widget).
    std::function<void(TImage& sender)> OnClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TBitmap fPicture;
    bool fStretch = false;
    bool fCenter = false;
};

} // namespace platform
