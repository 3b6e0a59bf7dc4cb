#pragma once

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>

#include "imaging/core/iebitmap.h"
#include "imaging/core/ielibrary.h"
#include "imaging/view/zazodedvect.h"

namespace test {

// A vector view of Width x Height client pixels in a shown parent window, holding a white
// 24-bit image of the same size (so bitmap and client pixels coincide at zoom 100), with the
// library up. The mouse goes through the window as the platform delivers it.
class VectSceneTest : public testing::Test {
protected:
    void SetUp() override { imaging::IEInitialize(); }
    void TearDown() override {
        fParent.reset();
        imaging::IEFinalize();
    }
    // View: TZazodEdVect or a class derived from it.
    template <typename View = imaging::TZazodEdVect>
    imaging::TZazodEdVect& MakeVect(int Width, int Height) {
        fParent = std::make_unique<QWidget>();
        fVect = new View(fParent.get());
        fVect->SetScrollBars(imaging::ssNone);
        fVect->resize(Width + 4, Height + 4);
        fParent->resize(Width + 4, Height + 4);
        fParent->show();
        imaging::TIEBitmap* image = fVect->GetImageBitmap();
        image->Allocate(Width, Height, imaging::ie24RGB);
        image->Fill(0xFFFFFF);
        fVect->Update();
        return *fVect;
    }
    // A new object of Kind over the box, from the template as Setup leaves it.
    template <typename Setup>
    int32_t Add(imaging::TIEVObjectKind Kind, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                Setup setup) {
        imaging::TIEVObject& t = *fVect->GetObjectRecord(imaging::IEV_TEMPLATE);
        const imaging::TIEVObjectValues saved = t;
        t.Kind = Kind;
        t.X1 = X1;
        t.Y1 = Y1;
        t.X2 = X2;
        t.Y2 = Y2;
        setup(t);
        const int32_t h = fVect->AddObjectFromTemplate(t);
        static_cast<imaging::TIEVObjectValues&>(t) = saved;
        return h;
    }
    // The view painted as the screen gets it.
    QImage Screen() {
        QImage screen(fVect->GetDrawAreaWidth(), fVect->GetDrawAreaHeight(), QImage::Format_RGB32);
        QPainter painter(&screen);
        fVect->PaintTo(painter, screen.rect());
        return screen;
    }
    QWindow* Window() { return fParent->windowHandle(); }
    QPoint At(int X, int Y) { return fVect->viewport()->mapTo(fParent.get(), QPoint(X, Y)); }
    void Press(int X, int Y, Qt::KeyboardModifiers Mods = {}) {
        QTest::mousePress(Window(), Qt::LeftButton, Mods, At(X, Y));
    }
    void Release(int X, int Y, Qt::KeyboardModifiers Mods = {}) {
        QTest::mouseRelease(Window(), Qt::LeftButton, Mods, At(X, Y));
    }
    // A move with the button held and the modifiers (which the test's mouse moves lack), sent
    // to the viewport.
    void Move(int X, int Y, Qt::KeyboardModifiers Mods = {}) {
        QWidget* target = fVect->viewport();
        const QPointF local(X, Y);
        QMouseEvent event(QEvent::MouseMove, local, target->mapToGlobal(local), Qt::NoButton,
                          QGuiApplication::mouseButtons(), Mods);
        QCoreApplication::sendEvent(target, &event);
    }
    void DoubleClick(int X, int Y) { QTest::mouseDClick(Window(), Qt::LeftButton, {}, At(X, Y)); }
    void Click(int X, int Y, Qt::KeyboardModifiers Mods = {}) {
        Press(X, Y, Mods);
        Release(X, Y, Mods);
    }
    void Drag(int X1, int Y1, int X2, int Y2, Qt::KeyboardModifiers Mods = {}) {
        Press(X1, Y1, Mods);
        Move((X1 + X2) / 2, (Y1 + Y2) / 2, Mods);
        Move(X2, Y2, Mods);
        Release(X2, Y2, Mods);
    }

    std::unique_ptr<QWidget> fParent;
    imaging::TZazodEdVect* fVect = nullptr; // owned by fParent
};

// Dark: every channel below 128.
inline bool Dark(QRgb P) {
    return qRed(P) < 128 && qGreen(P) < 128 && qBlue(P) < 128;
}

} // namespace test
