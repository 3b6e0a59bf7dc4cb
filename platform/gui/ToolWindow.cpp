/*
 * Shows a canvas in a small floating window while keeping the Qt widget out of the header.
 * TToolWindow forwards its calls to the nested Window, whose canvas draws into an image; each
 * change asks for a repaint, which copies that image to the screen. Nothing here gives the canvas
 * an image before SetClientSize(), so call that before drawing.
 */
#include "platform/gui/ToolWindow.h"

#include "platform/gui/Dialogs.h"
#include "platform/rtl/Event.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace platform {

class TToolWindow::Window : public QWidget {
public:
    explicit Window(TToolWindow& owner)
        : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                               Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
          fOwner(owner), fCanvas(*this) {}

    void Resize(int width, int height) {
        // The canvas holds a pointer to fBuffer and may have a painter open on it, so it lets go
        // before the assignment replaces the pixels.
        fCanvas.Detach();
        // A QImage with a zero side is null and cannot be painted on, hence at least 1 x 1.
        fBuffer = QImage(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
        fBuffer.fill(Qt::black);
        fCanvas.Attach(&fBuffer);
        setFixedSize(width, height);
    }

    void ShowFirstCentred() {
        if (!fPlaced) {
            // On a free area of 1920 x 1080 at the origin, a 200 x 100 window goes to (959 - 99,
            // 539 - 49) = (860, 490). Later calls keep the place the user chose.
            if (const QScreen* screen = QGuiApplication::primaryScreen())
                move(screen->availableGeometry().center() - rect().center());
            fPlaced = true;
        }
        show();
    }

    TCanvas& Canvas() { return fCanvas; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(0, 0, fBuffer);
    }
    // The window system moves the window while the button is held; where it refuses (the
    // offscreen platform, some X11 window managers) the window follows the mouse itself.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return;
        fDragging = !(windowHandle() && windowHandle()->startSystemMove());
        // The offset from the window's corner stays fixed during the drag: pressed at (510, 320)
        // with the window at (500, 300) it is (10, 20), so a mouse at (600, 400) puts the window
        // at (590, 380).
        fDragOffset = event->globalPosition().toPoint() - pos();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (fDragging && (event->buttons() & Qt::LeftButton))
            move(event->globalPosition().toPoint() - fDragOffset);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            fDragging = false;
    }
    void closeEvent(QCloseEvent* event) override {
        // Ignoring the event stops Qt from closing the widget itself. Hiding comes before the
        // handler, which therefore sees Visible() as false and may show the window again.
        event->ignore();
        hide();
        // Exceptions must not unwind through Qt's event dispatch.
        try {
            FireEvent(fOwner.OnClose);
        } catch (const std::exception& e) {
            HandleException(e);
        }
    }

private:
    class BufferCanvas : public TCanvas {
    public:
        explicit BufferCanvas(Window& window) : fWindow(window) {}
        ~BufferCanvas() override { EndPainting(); }
        void Attach(QImage* buffer) { SetSurface(buffer); }
        void Detach() { SetSurface(nullptr); }

    protected:
        // update() only schedules a paint, so several drawing calls in a row can share one.
        void Changed() override { fWindow.update(); }

    private:
        Window& fWindow;
    };

    TToolWindow& fOwner;
    QImage fBuffer;
    // Declared after fBuffer and so destroyed before it: the canvas ends its painting while the
    // image still exists.
    BufferCanvas fCanvas;
    bool fPlaced = false;
    bool fDragging = false;
    QPoint fDragOffset;
};

TToolWindow::TToolWindow() : fWindow(std::make_unique<Window>(*this)) {}

TToolWindow::~TToolWindow() = default;

void TToolWindow::SetCaption(const std::string& caption) {
    fWindow->setWindowTitle(QString::fromStdString(caption));
}

std::string TToolWindow::Caption() const {
    return fWindow->windowTitle().toStdString();
}

void TToolWindow::SetClientSize(int width, int height) {
    fWindow->Resize(width, height);
}

int TToolWindow::ClientWidth() const {
    return fWindow->width();
}

int TToolWindow::ClientHeight() const {
    return fWindow->height();
}

void TToolWindow::Show() {
    fWindow->ShowFirstCentred();
}

void TToolWindow::Hide() {
    fWindow->hide();
}

bool TToolWindow::Visible() const {
    return fWindow->isVisible();
}

TCanvas& TToolWindow::Canvas() {
    return fWindow->Canvas();
}

} // namespace platform
