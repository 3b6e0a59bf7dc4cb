/*
 * Draws a palette as a grid of coloured cells in a modal dialog of fixed size and reports the
 * colour of the entry the user clicks. Mouse moves turn a position into an index held in
 * fSelected, painting frames that entry in black, and a left release copies its colour and accepts
 * the dialog. SetPalette has to come before Execute, because painting and clicking both read the
 * caller's entries directly.
 */
#include "imaging/core/iepaldlg.h"

#include "imaging/core/hyieutils_numeric.h"

#include "platform/gui/ControlCanvas.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

namespace imaging {

namespace {

constexpr int32_t kCell = 16;
constexpr int32_t kColumns = 32;
// The client area of a 520 x 199 dialog window (3-pixel frame, 21-pixel caption): the
// 513-pixel grid of 8 rows and the Cancel button below it.
constexpr int kClientWidth = 514;
constexpr int kClientHeight = 172;

} // namespace

TZazodEdPaletteDialog::TZazodEdPaletteDialog(QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint) {
    setWindowTitle("Palette");
    setFixedSize(kClientWidth, kClientHeight);
    // Without tracking, Qt sends move events only while a button is held, and hovering would
    // select nothing.
    setMouseTracking(true);
    fCancel = new QPushButton("&Cancel", this);
    fCancel->setGeometry(4, 136, 75, 25);
    // Keeps Enter from pressing Cancel, which a push button in a QDialog would otherwise allow.
    fCancel->setAutoDefault(false);
    connect(fCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TZazodEdPaletteDialog::SetPalette(std::span<const TIERGBPixel> Palette, int32_t Count) {
    fPalette = Palette.first(size_t(std::clamp<int64_t>(Count, 0, int64_t(Palette.size()))));
    // An index kept from a longer palette would read past the end of the new one on release.
    if (fSelected >= int32_t(fPalette.size()))
        fSelected = -1;
    update();
}

void TZazodEdPaletteDialog::SetCancelCaption(const std::string& Caption) {
    fCancel->setText(QString::fromStdString(Caption));
}

bool TZazodEdPaletteDialog::Execute() {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    return exec() == QDialog::Accepted;
}

// Inverse of the layout in paintEvent: (40, 20) gives column 39 / 16 = 2 and row 19 / 16 = 1, so
// entry 34.
int32_t TZazodEdPaletteDialog::EntryAt(int32_t X, int32_t Y) const {
    // Column and row apart, so that a position right of the grid selects nothing.
    const int32_t column = (X - 1) / kCell, row = (Y - 1) / kCell;
    if (column < 0 || column >= kColumns || row < 0)
        return -1;
    const int64_t entry = int64_t(row) * kColumns + column;
    return entry < int64_t(fPalette.size()) ? int32_t(entry) : -1;
}

void TZazodEdPaletteDialog::paintEvent(QPaintEvent*) {
    platform::TControlCanvas canvas(this);
    for (int32_t i = 0; i < int32_t(fPalette.size()); ++i) {
        const int32_t column = i % kColumns, row = i / kColumns;
        canvas.Pen().Color = i == fSelected ? platform::clBlack : platform::clWhite;
        canvas.Brush().Color = IERGB2TColor(fPalette[i]);
        canvas.Brush().Style = platform::bsSolid;
        canvas.Rectangle(column * kCell + 1, row * kCell + 1, column * kCell + kCell,
                         row * kCell + kCell);
    }
}

void TZazodEdPaletteDialog::mouseMoveEvent(QMouseEvent* Event) {
    const QPoint p = Event->position().toPoint();
    const int32_t entry = EntryAt(p.x(), p.y());
    // Leaving the grid keeps the last selection.
    if (entry >= 0 && entry != fSelected) {
        fSelected = entry;
        repaint();
    }
}

void TZazodEdPaletteDialog::mouseReleaseEvent(QMouseEvent* Event) {
    if (Event->button() != Qt::LeftButton || fSelected < 0)
        return;
    fChosenColor = IERGB2TColor(fPalette[fSelected]);
    accept();
}

} // namespace imaging
