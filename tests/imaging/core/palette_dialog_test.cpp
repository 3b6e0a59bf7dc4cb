/*
 * Drives a palette dialog with synthetic Qt mouse and key events and checks hit testing, painting
 * and the result of each way of closing it. Moving the mouse sets the selected entry, a click
 * accepts whatever is selected, and Execute tells whether a colour was taken. Apart from the check
 * of a bare dialog, the tests call SetPalette first, since selection and colour come from it. The
 * widgets need a QApplication to exist before the first dialog is built.
 */
#include "imaging/core/iepaldlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <vector>

using namespace imaging;

namespace {

std::vector<TIERGBPixel> Ramp(int count) {
    std::vector<TIERGBPixel> palette;
    // The fields are stored blue, green, red, so entry 33 is blue 33, green 222, red 16. Green
    // differs for every i up to 255, so no two entries of a ramp of 256 look alike.
    for (int i = 0; i < count; ++i)
        palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
    return palette;
}

void Move(QWidget& w, int x, int y) {
    QMouseEvent e(QEvent::MouseMove, QPointF(x, y), w.mapToGlobal(QPointF(x, y)), Qt::NoButton,
                  Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

void Click(QWidget& w, int x, int y) {
    // Qt reports the buttons held after the event, so the left button is in the state for the
    // press and already gone from it for the release.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, QPointF(x, y), w.mapToGlobal(QPointF(x, y)), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(&w, &e);
    }
}

} // namespace

TEST(PaletteDialog, IsBuiltInCodeWithItsCaptionAndCancelButton) {
    TZazodEdPaletteDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Palette");
    EXPECT_GE(dialog.width(), 513);
    const auto* cancel = dialog.findChild<QPushButton*>();
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text(), "&Cancel");
    EXPECT_EQ(cancel->pos(), QPoint(4, 136));
    EXPECT_EQ(dialog.SelectedIndex(), -1);
}

TEST(PaletteDialog, PositionsMapToEntriesByColumnAndRowApart) {
    TZazodEdPaletteDialog dialog;
    const std::vector<TIERGBPixel> palette = Ramp(256);
    dialog.SetPalette(palette, 40);
    struct Case {
        int x, y, entry;
    };
    // Cells are 16 pixels wide after a one pixel border: x 120 gives (120 - 1) / 16 = column 7, y
    // 17 gives row 1, so entry 32 + 7 = 39. x 136 reaches entry 40, outside the count of 40, and x
    // 513 would be a column 32.
    for (const Case c : {Case{0, 0, 0}, Case{1, 1, 0}, Case{16, 16, 0}, Case{17, 1, 1},
                         Case{0, 17, 32}, Case{120, 17, 39}, Case{136, 17, -1}, Case{512, 1, 31},
                         Case{513, 1, -1}, Case{600, 1, -1}, Case{1, 40, -1}}) {
        EXPECT_EQ(dialog.EntryAt(c.x, c.y), c.entry) << c.x << "," << c.y;
    }
    // Count is cut to the palette given.
    const std::vector<TIERGBPixel> few = Ramp(3);
    dialog.SetPalette(few, 256);
    EXPECT_EQ(dialog.EntryAt(40, 1), 2);
    EXPECT_EQ(dialog.EntryAt(60, 1), -1);
}

TEST(PaletteDialog, MovingSelectsAndOutlinesInBlackBeyondTheLastEntryTheSelectionStays) {
    TZazodEdPaletteDialog dialog;
    const std::vector<TIERGBPixel> palette = Ramp(256);
    dialog.SetPalette(palette, 256);
    dialog.show();
    Move(dialog, 20, 20); // column 1, row 1: entry 33
    EXPECT_EQ(dialog.SelectedIndex(), 33);
    Move(dialog, 20, 150); // below the 8 rows
    EXPECT_EQ(dialog.SelectedIndex(), 33);
    const QImage shot = dialog.grab().toImage();
    // Cell (1, 1) starts at 1 + 16 = 17 on both axes, so this pixel is its corner and (24, 24)
    // lies in its filled interior.
    EXPECT_EQ(shot.pixelColor(17, 17), QColor(Qt::black)); // outline of the selected cell
    EXPECT_EQ(shot.pixelColor(1, 17), QColor(Qt::white));  // outline of another
    const TIERGBPixel& p = palette[33];
    EXPECT_EQ(shot.pixelColor(24, 24), QColor(p.r, p.g, p.b));
    const TIERGBPixel& last = palette[255];
    EXPECT_EQ(shot.pixelColor(31 * 16 + 8, 7 * 16 + 8), QColor(last.r, last.g, last.b));
}

TEST(PaletteDialog, AClickChoosesTheEntryCancelAndEscapeKeepTheColour) {
    const std::vector<TIERGBPixel> palette = Ramp(64);
    {
        TZazodEdPaletteDialog dialog;
        dialog.SetPalette(palette, 64);
        // Execute blocks in its own event loop, so the input is queued beforehand and runs once
        // that loop is turning and the dialog is visible.
        QTimer::singleShot(0, &dialog, [&] {
            Click(dialog, 5, 5); // nothing selected yet: nothing happens
            EXPECT_TRUE(dialog.isVisible());
            Move(dialog, 40, 5);
            Click(dialog, 40, 5);
        });
        EXPECT_TRUE(dialog.Execute());
        EXPECT_EQ(dialog.ChosenColor(), platform::RGB(palette[2].r, palette[2].g, palette[2].b));
    }
    for (const bool escape : {true, false}) {
        TZazodEdPaletteDialog dialog;
        dialog.SetPalette(palette, 64);
        QTimer::singleShot(0, &dialog, [&] {
            Move(dialog, 40, 5);
            if (escape) {
                QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(&dialog, &key);
            } else {
                dialog.findChild<QPushButton*>()->click();
            }
        });
        EXPECT_FALSE(dialog.Execute()) << escape;
        EXPECT_EQ(dialog.ChosenColor(), platform::clBlack) << escape;
    }
}
