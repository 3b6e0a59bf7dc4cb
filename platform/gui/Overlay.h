#pragma once

#include "platform/gui/Canvas.h"

#include <QWidget>
#include <memory>

namespace platform {

// A transparent layer over a widget on which a control draws outside its own area (the drop
// indicators of tab dragging): it covers the parent, stays above its other children, lets
// the mouse through, and shows what its canvas paints over the parent. Erased pixels show
// the parent again. The layer follows the parent's size (and is cleared when it changes).
// Owned by the parent; GUI thread only.
class TOverlay : public QWidget {
public:
    explicit TOverlay(QWidget* parent);
    ~TOverlay() override;

    // Paints on the layer in the parent's coordinates; what it paints shows at once.
    TCanvas& Canvas();
    // Makes the pixels of rect transparent again.
    void Erase(const TRect& rect);
    void Clear();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class LayerCanvas;
    void FitParent();

    QImage fLayer;
    std::unique_ptr<LayerCanvas> fCanvas;
};

} // namespace platform
