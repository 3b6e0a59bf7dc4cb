#pragma once

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

#include "imaging/core/iebitmap.h"
#include "imaging/core/ielibrary.h"
#include "imaging/view/zazodedview.h"

namespace test {

// A view inside a parent window whose client area is Width x Height (the frame adds 2 pixels
// on each side), with the library up.
class ViewTest : public testing::Test {
protected:
    void SetUp() override { imaging::IEInitialize(); }
    void TearDown() override {
        fView.reset();
        fParent.reset();
        imaging::IEFinalize();
    }
    imaging::TZazodEdView& MakeView(int Width, int Height) {
        fParent = std::make_unique<QWidget>();
        fView = std::make_unique<imaging::TZazodEdView>(fParent.get());
        fView->SetScrollBars(imaging::ssNone);
        fView->resize(Width + 4, Height + 4);
        // Shown, so that the scroll area lays out its viewport.
        fParent->resize(Width + 40, Height + 40);
        fParent->show();
        return *fView;
    }
    // A 24-bit image whose pixel (x, y) holds blue x, green y, red x ^ y (bytes wrap).
    static void FillPattern(imaging::TIEBitmap& Bitmap, int Width, int Height) {
        Bitmap.Allocate(Width, Height, imaging::ie24RGB);
        for (int y = 0; y < Height; ++y) {
            uint8_t* row = Bitmap.GetScanline(y);
            for (int x = 0; x < Width; ++x) {
                row[x * 3] = uint8_t(x);
                row[x * 3 + 1] = uint8_t(y);
                row[x * 3 + 2] = uint8_t(x ^ y);
            }
        }
    }
    void Press(int X, int Y, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
        Send(QEvent::MouseButtonPress, X, Y, Qt::LeftButton, Qt::LeftButton, Mods);
    }
    void Move(int X, int Y, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
        Send(QEvent::MouseMove, X, Y, Qt::NoButton, Qt::LeftButton, Mods);
    }
    void Hover(int X, int Y) { Send(QEvent::MouseMove, X, Y, Qt::NoButton, Qt::NoButton, {}); }
    void Release(int X, int Y, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
        Send(QEvent::MouseButtonRelease, X, Y, Qt::LeftButton, Qt::NoButton, Mods);
    }

    std::unique_ptr<QWidget> fParent;
    std::unique_ptr<imaging::TZazodEdView> fView;

private:
    void Send(QEvent::Type Type, int X, int Y, Qt::MouseButton Button, Qt::MouseButtons Buttons,
              Qt::KeyboardModifiers Mods) {
        QWidget* target = fView->viewport();
        const QPointF local(X, Y);
        QMouseEvent event(Type, local, target->mapToGlobal(local), Button, Buttons, Mods);
        QCoreApplication::sendEvent(target, &event);
    }
};

} // namespace test
