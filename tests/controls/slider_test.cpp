// The value slider: geometry, value maths, events and the user's mouse and keys.
#include "controls/RXSlider.h"
#include "platform/gui/Timer.h"
#include "platform/rtl/Exception.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace controls;
using platform::TRect;

namespace {

// Records the slider's events in order: "change:<value>" and "changed:<value>".
struct EventLog {
    std::vector<std::string> events;
    explicit EventLog(TRxSlider& slider) {
        slider.OnChange = [this, &slider](QObject*) {
            events.push_back("change:" + std::to_string(slider.Value()));
        };
        slider.OnChanged = [this, &slider](QObject*) {
            events.push_back("changed:" + std::to_string(slider.Value()));
        };
    }
};

void Mouse(QWidget& widget, QEvent::Type type, int x, int y,
           Qt::MouseButtons buttons = Qt::LeftButton) {
    const QPointF local(x, y);
    QMouseEvent event(type, local, widget.mapToGlobal(local),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

void Key(QWidget& widget, int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// The main window's range slider.
void MainWindowSlider(TRxSlider& slider) {
    slider.resize(967, 24);
    slider.SetIncrement(1);
}

} // namespace

TEST(Slider, MainWindowGeometryIsPinned) {
    TRxSlider slider;
    MainWindowSlider(slider);
    EXPECT_EQ(slider.RulerBitmap().Width(), 955);
    EXPECT_EQ(slider.RulerBitmap().Height(), 8);
    EXPECT_EQ(slider.RulerOrigin(), (platform::TPoint{6, 10}));
    EXPECT_EQ(slider.RulerLength(), 946);
    EXPECT_EQ(slider.ThumbRect(), (TRect{6, 6, 15, 23}));
    slider.SetValue(100);
    EXPECT_EQ(slider.ThumbRect(), (TRect{952, 6, 961, 23}));
    slider.SetValue(50);
    EXPECT_EQ(slider.ThumbRect().Left, 6 + 473);
    // Tick points would start below the control: none are visible.
    EXPECT_EQ(slider.PointsRect().Top, 24);

    // The focus rectangle runs along (2, 2, 965, 22).
    const QImage plain = slider.PaintToImage();
    QFocusEvent focusIn(QEvent::FocusIn);
    QApplication::sendEvent(&slider, &focusIn);
    const QImage focused = slider.PaintToImage();
    int changedOnFrame = 0, changedElsewhere = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 967; ++x) {
            if (plain.pixel(x, y) == focused.pixel(x, y))
                continue;
            const bool onFrame = ((y == 2 || y == 21) && x >= 2 && x < 965) ||
                                 ((x == 2 || x == 964) && y >= 2 && y < 22);
            ++(onFrame ? changedOnFrame : changedElsewhere);
        }
    EXPECT_GT(changedOnFrame, 500);
    EXPECT_EQ(changedElsewhere, 0);
}

TEST(Slider, ThumbAndRulerDrawKeyed) {
    TRxSlider slider;
    MainWindowSlider(slider);
    slider.SetColor(platform::clWhite);
    const QImage image = slider.PaintToImage();
    const auto at = [&](int x, int y) { return platform::FromPixel(image.pixel(x, y)); };
    EXPECT_EQ(at(3, 12), platform::clWhite);     // left of the ruler
    EXPECT_EQ(at(500, 9), platform::clWhite);    // above the ruler: its key colour
    EXPECT_NE(at(500, 12), platform::clWhite);   // the groove
    EXPECT_NE(at(500, 12), platform::clFuchsia); // never the key colour itself
    EXPECT_NE(at(10, 10), platform::clWhite);    // the thumb
    EXPECT_EQ(at(6, 22), platform::clWhite);     // the thumb's keyed corner

    // Disabled: the hatched thumb picture.
    slider.setEnabled(false);
    const QImage disabled = slider.PaintToImage();
    int differing = 0;
    for (int y = 6; y < 23; ++y)
        for (int x = 6; x < 15; ++x)
            differing += image.pixel(x, y) != disabled.pixel(x, y);
    EXPECT_GT(differing, 10);
}

TEST(Slider, ValueAndRangeRules) {
    TRxSlider slider;
    EventLog log(slider);
    slider.SetValue(0); // unchanged: nothing fires
    EXPECT_TRUE(log.events.empty());
    slider.SetValue(150); // clamped to the maximum
    slider.SetValue(-5);
    EXPECT_EQ(log.events, (std::vector<std::string>{"change:100", "change:0"}));

    log.events.clear();
    slider.SetValue(80);
    slider.SetMaxValue(50); // re-applies Value: clamped, so OnChange fires
    EXPECT_EQ(log.events, (std::vector<std::string>{"change:80", "change:50"}));
    EXPECT_EQ(slider.Value(), 50);

    log.events.clear();
    slider.SetMaxValue(0); // max <= min is ignored
    slider.SetMinValue(60);
    EXPECT_EQ(slider.MaxValue(), 50);
    EXPECT_EQ(slider.MinValue(), 0);
    EXPECT_TRUE(log.events.empty());

    // The increment shrinks to the range.
    EXPECT_EQ(slider.Increment(), 10);
    slider.SetMaxValue(5);
    EXPECT_EQ(slider.Increment(), 5);
    EXPECT_EQ(slider.Value(), 5);

    // Outside 1..max - min the increment is refused, with the old one kept.
    for (int bad : {0, -1, 6}) {
        try {
            slider.SetIncrement(bad);
            ADD_FAILURE() << bad;
        } catch (const platform::Exception& e) {
            EXPECT_STREQ(e.what(), "Value must be between 1 and 5");
        }
    }
    EXPECT_EQ(slider.Increment(), 5);

    // While setting up, the values may come in any order.
    slider.BeginSetup();
    slider.SetIncrement(20);
    slider.SetMaxValue(1000);
    slider.EndSetup();
    EXPECT_EQ(slider.Increment(), 20);
    EXPECT_EQ(slider.MaxValue(), 1000);
}

TEST(Slider, KeysStepFromMultiplesOfTheIncrement) {
    TRxSlider slider;
    EventLog log(slider);
    slider.SetMinValue(3);
    EXPECT_EQ(slider.Value(), 3);
    log.events.clear();
    Key(slider, Qt::Key_Right);
    EXPECT_EQ(slider.Value(), 10); // multiples of 10 counted from 0
    Key(slider, Qt::Key_Left);
    EXPECT_EQ(slider.Value(), 3); // 0, limited to the minimum
    Key(slider, Qt::Key_End);
    Key(slider, Qt::Key_End); // at the maximum: OnChanged alone
    Key(slider, Qt::Key_Home);
    Key(slider, Qt::Key_Up); // not an arrow of a horizontal slider
    EXPECT_EQ(log.events, (std::vector<std::string>{"change:10", "changed:10", "change:3",
                                                    "changed:3", "change:100", "changed:100",
                                                    "changed:100", "change:3", "changed:3"}));
}

TEST(Slider, DraggingSnapsUnlessSmooth) {
    TRxSlider slider;
    slider.resize(967, 24);
    slider.SetOptions({soShowFocus, soShowPoints});
    slider.SetMinValue(3);
    slider.SetMaxValue(103);
    EventLog log(slider);
    const int grab = slider.ThumbRect().Left + 4;
    Mouse(slider, QEvent::MouseButtonPress, grab, 12);
    for (int value : {4, 14, 16, 26}) // pixels of values near 3 + 1, 11, 13, 23
        Mouse(slider, QEvent::MouseMove, slider.ValueToPixel(value) + 4, 12);
    Mouse(slider, QEvent::MouseButtonRelease, slider.ThumbRect().Left + 4, 12, Qt::NoButton);
    EXPECT_EQ(log.events, (std::vector<std::string>{"change:13", "change:23", "changed:23"}));

    log.events.clear();
    slider.SetOptions({soSmooth});
    Mouse(slider, QEvent::MouseButtonPress, slider.ThumbRect().Left + 4, 12);
    Mouse(slider, QEvent::MouseMove, slider.ValueToPixel(57) + 4, 12);
    Mouse(slider, QEvent::MouseButtonRelease, 0, 0, Qt::NoButton);
    EXPECT_EQ(log.events, (std::vector<std::string>{"change:57", "changed:57"}));
}

TEST(Slider, AnArrowKeyWhileTheThumbIsHeldStepsOnce) {
    // A pixel spans some 250 values here: the key's step lies within the thumb's pixel.
    TRxSlider slider;
    slider.resize(400, 24);
    slider.SetMaxValue(100000);
    slider.SetIncrement(1);
    EventLog log(slider);
    Mouse(slider, QEvent::MouseButtonPress, slider.ThumbRect().Left + 4, 12);
    Mouse(slider, QEvent::MouseMove, slider.ValueToPixel(10554) + 4, 12);
    const int32_t dragged = slider.Value();
    ASSERT_GT(dragged, 0);
    Key(slider, Qt::Key_Right);
    EXPECT_EQ(slider.Value(), dragged + 1);
    Mouse(slider, QEvent::MouseButtonRelease, slider.ThumbRect().Left + 4, 12, Qt::NoButton);
    const std::string moved = std::to_string(dragged), stepped = std::to_string(dragged + 1);
    EXPECT_EQ(log.events, (std::vector<std::string>{"change:" + moved, "change:" + stepped,
                                                    "changed:" + stepped, "changed:" + stepped}));
}

TEST(Slider, HeldRulerClickStepsUntilTheThumbPassesTheMouse) {
    platform::TTimer::ManualTimers timers;
    TRxSlider slider;
    slider.resize(967, 24);
    EventLog log(slider);
    const int target = slider.ValueToPixel(30) + 4;
    Mouse(slider, QEvent::MouseButtonPress, target, 8); // 2 pixels above the ruler: a hit
    EXPECT_EQ(slider.Value(), 10);                      // one step at once
    timers.Advance(std::chrono::milliseconds(399));
    EXPECT_EQ(slider.Value(), 10);
    timers.Advance(std::chrono::milliseconds(1));
    EXPECT_EQ(slider.Value(), 20);
    timers.Advance(std::chrono::milliseconds(400));
    EXPECT_EQ(slider.Value(), 30); // the thumb now covers the mouse point
    timers.Advance(std::chrono::milliseconds(2000));
    EXPECT_EQ(slider.Value(), 30);
    Mouse(slider, QEvent::MouseButtonRelease, target, 8, Qt::NoButton);
    EXPECT_EQ(log.events,
              (std::vector<std::string>{"change:10", "change:20", "change:30", "changed:30"}));

    // A click that moves nothing still ends with OnChanged; a press below the hit band
    // (the ruler widened by 3 pixels across the axis) is no click at all.
    TRxSlider other;
    other.resize(967, 24);
    EventLog otherLog(other);
    const int thumb = other.ThumbRect().Left + 4;
    Mouse(other, QEvent::MouseButtonPress, thumb, 12);
    Mouse(other, QEvent::MouseButtonRelease, thumb, 12, Qt::NoButton);
    EXPECT_EQ(otherLog.events, (std::vector<std::string>{"changed:0"}));
    otherLog.events.clear();
    for (int y : {6, 21}) { // just outside the band
        Mouse(other, QEvent::MouseButtonPress, 500, y);
        Mouse(other, QEvent::MouseButtonRelease, 500, y, Qt::NoButton);
    }
    EXPECT_TRUE(otherLog.events.empty());
    Mouse(other, QEvent::MouseButtonPress, 500, 20); // inside it
    Mouse(other, QEvent::MouseButtonRelease, 500, 20, Qt::NoButton);
    EXPECT_EQ(otherLog.events, (std::vector<std::string>{"change:10", "changed:10"}));
}

TEST(Slider, DoubleClickIsNoSecondPress) {
    // Qt delivers a double click as press, release, double click, release; the slider acts
    // on the first press only, as for a single click.
    const struct {
        const char* where;
        int x;
        std::vector<std::string> events;
    } cases[] = {
        {"ruler", 500, {"change:10", "changed:10"}},
        {"thumb", 10, {"changed:0"}},
    };
    for (const auto& k : cases) {
        TRxSlider slider;
        MainWindowSlider(slider);
        slider.SetIncrement(10);
        EventLog log(slider);
        Mouse(slider, QEvent::MouseButtonPress, k.x, 12);
        Mouse(slider, QEvent::MouseButtonRelease, k.x, 12, Qt::NoButton);
        Mouse(slider, QEvent::MouseButtonDblClick, k.x, 12);
        Mouse(slider, QEvent::MouseButtonRelease, k.x, 12, Qt::NoButton);
        EXPECT_EQ(log.events, k.events) << k.where;
    }
}

TEST(Slider, VerticalCountsFromTheBottom) {
    TRxSlider slider;
    slider.resize(220, 24);
    slider.SetOrientation(soVertical);
    EXPECT_EQ(slider.width(), 24);
    EXPECT_EQ(slider.height(), 220);
    EXPECT_GT(slider.ValueToPixel(0), slider.ValueToPixel(100));
    EXPECT_EQ(slider.ValueToPixel(100), 6);
    EXPECT_EQ(slider.PixelToValue(slider.ValueToPixel(40)), 40);
    Key(slider, Qt::Key_Up);
    EXPECT_EQ(slider.Value(), 10);
    Key(slider, Qt::Key_Down);
    EXPECT_EQ(slider.Value(), 0);
    EXPECT_EQ(slider.ThumbRect().Top, slider.ValueToPixel(0));
}

TEST(Slider, DegenerateRangesAndSizesStaySound) {
    // Equal bounds (possible while setting up) and a ruler without length.
    TRxSlider slider;
    slider.BeginSetup();
    slider.SetMinValue(5);
    slider.SetMaxValue(5);
    slider.EndSetup();
    EXPECT_EQ(slider.ValueToPixel(5), 6);
    EXPECT_EQ(slider.PixelToValue(100), 5);
    slider.PaintToImage();

    TRxSlider tiny;
    tiny.resize(20, 24);
    EXPECT_LE(tiny.RulerLength(), 0);
    Mouse(tiny, QEvent::MouseButtonPress, tiny.ThumbRect().Left, 10);
    Mouse(tiny, QEvent::MouseMove, 15, 10);
    Mouse(tiny, QEvent::MouseButtonRelease, 15, 10, Qt::NoButton);
    EXPECT_EQ(tiny.Value(), 0);
    tiny.PaintToImage();

    // A range wider than 32 bits.
    TRxSlider wide;
    wide.resize(967, 24);
    wide.SetMinValue(-2000000000);
    wide.SetMaxValue(2000000000);
    wide.SetValue(0);
    EXPECT_EQ(wide.ValueToPixel(0), 6 + 473);
    EXPECT_EQ(wide.PixelToValue(6 + 946), 2000000000);
    Key(wide, Qt::Key_End);
    EXPECT_EQ(wide.Value(), 2000000000);
    wide.SetOptions({soShowPoints, soSmooth}); // tick points over 4e9 values
    wide.PaintToImage();
}

TEST(Slider, RulerKeepsBothCapsForAnyImage) {
    // A 10-pixel image with 2-pixel caps: columns 0-1 and 8-9 are the caps.
    platform::TBitmap ruler(10, 8);
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 8; ++y)
            ruler.Canvas().SetPixel(x, y, platform::RGB(x * 20, y, 0));
    for (int width : {21, 22, 30, 200}) { // middles shorter and longer than a segment
        TRxSlider slider;
        slider.resize(width, 24);
        slider.SetImage(siHRuler, &ruler);
        const platform::TBitmap& built = slider.RulerBitmap();
        const int n = built.Width();
        ASSERT_EQ(n, width - 12);
        const platform::TCanvas& c = built.Canvas();
        EXPECT_EQ(c.Pixel(0, 3), ruler.Canvas().Pixel(0, 3)) << width;
        EXPECT_EQ(c.Pixel(1, 3), ruler.Canvas().Pixel(1, 3)) << width;
        EXPECT_EQ(c.Pixel(n - 2, 3), ruler.Canvas().Pixel(8, 3)) << width;
        EXPECT_EQ(c.Pixel(n - 1, 3), ruler.Canvas().Pixel(9, 3)) << width;
        // The middle tiles columns 2..7, its last piece joining the right cap.
        EXPECT_EQ(c.Pixel(n - 3, 3), ruler.Canvas().Pixel(7, 3)) << width;
    }
    // An image too short for its caps still draws.
    platform::TBitmap tiny(4, 8);
    TRxSlider slider;
    slider.resize(100, 24);
    slider.SetImage(siHRuler, &tiny);
    EXPECT_EQ(slider.RulerBitmap().Width(), 88);
    EXPECT_TRUE(slider.IsUserImage(siHRuler));
    slider.SetImage(siHRuler, nullptr);
    EXPECT_FALSE(slider.IsUserImage(siHRuler));
    EXPECT_EQ(slider.Image(siHRuler).Width(), 10);
    // EdgeSize must leave the image a middle.
    slider.SetEdgeSize(5);
    EXPECT_EQ(slider.EdgeSize(), 2);
    slider.SetEdgeSize(4);
    EXPECT_EQ(slider.EdgeSize(), 4);
}
