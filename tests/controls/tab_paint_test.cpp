// Painting of the tab control and the page control: the main window's look probed away from
// slanted edges, the card gap, the focus line, text colours, and hot tracking.
#include "controls/RzGrafx.h"
#include "controls/TabFixtures.h"
#include "support/TestSupport.h"

#include <QCursor>
#include <gtest/gtest.h>

using namespace controls;
using namespace tabtest;
using platform::TColor;

namespace {

TColor PixelAt(const QImage& image, int x, int y) {
    return platform::FromPixel(image.pixel(x, y));
}

// Within a step or two of a gradient's exact colour.
bool Near(TColor a, TColor b) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2)
            return false;
    return true;
}

TColor BackdropColor() {
    return platform::FromPixel(Backdrop::kColor);
}

} // namespace

TEST(TabPaint, MainWindowLook) {
    MainWindowPages pages;
    const QImage image = pages.control->PaintToImage();
    const TColor page = 16119543, flat = 10263441;
    // The selected tab (2..294 wide, 67 deep) is filled with its colour around its image,
    // which sits centred at (7, 4) in the content area.
    EXPECT_EQ(PixelAt(image, 5, 30), page);
    EXPECT_EQ(PixelAt(image, 100, 2), page);
    EXPECT_EQ(PixelAt(image, 7, 4), platform::RGB(10, 90, 160)); // image 0's first pixel
    EXPECT_EQ(PixelAt(image, 226, 62), platform::RGB(10, 90, 160));
    EXPECT_EQ(PixelAt(image, 227, 40), page);
    // Outline: the tab's left edge and the top edge in the flat colour.
    EXPECT_EQ(PixelAt(image, 2, 30), flat);
    EXPECT_EQ(PixelAt(image, 100, 0), flat);
    // Under the selected tab the card has no edge; beside it the card's top edge runs.
    EXPECT_EQ(PixelAt(image, 100, 67), page);
    EXPECT_EQ(PixelAt(image, 700, 67), flat);
    // The second tab: a gradient from the light colour at its top to button face at its base
    // (the light colour is too close to white for a darker shade).
    const TColor light = ShadeLighter(page, 20);
    EXPECT_TRUE(Near(PixelAt(image, 450, 1), light));
    EXPECT_EQ(PixelAt(image, 450, 66), platform::ColorToRGB(platform::clBtnFace));
    // The card in the active page's colour, framed, with a two-pixel shadow blended from the
    // window behind: 30 on the inner line, 15 on the outer.
    EXPECT_EQ(PixelAt(image, 500, 300), page);
    EXPECT_EQ(PixelAt(image, 984, 300), flat);
    EXPECT_EQ(PixelAt(image, 985, 300), MixColors(platform::clBlack, BackdropColor(), 30));
    EXPECT_EQ(PixelAt(image, 986, 300), MixColors(platform::clBlack, BackdropColor(), 15));
    EXPECT_EQ(PixelAt(image, 500, 445), MixColors(platform::clBlack, BackdropColor(), 30));
    EXPECT_EQ(PixelAt(image, 500, 446), MixColors(platform::clBlack, BackdropColor(), 15));
    // Behind the tabs: the background; no highlight bar anywhere.
    EXPECT_EQ(PixelAt(image, 800, 20), platform::ColorToRGB(platform::clBtnFace));
}

TEST(TabPaint, FocusLineUnderTheImageOnlyWithFocus) {
    MainWindowPages pages;
    pages.window.show();
    pages.window.activateWindow();
    pages.control->setFocus();
    if (!test::ProcessEventsUntil([&] { return pages.control->hasFocus(); },
                                  std::chrono::seconds(2)))
        GTEST_SKIP() << "no keyboard focus on this platform";
    const QImage focused = pages.control->PaintToImage();
    // The empty text rectangle under the image gives a one-pixel-high dotted line at y 65.
    int dots = 0;
    for (int x = 6; x < 228; ++x)
        dots += PixelAt(focused, x, 65) != 16119543;
    EXPECT_EQ(dots, 111);
    EXPECT_EQ(PixelAt(focused, 100, 64), 16119543);
    EXPECT_EQ(PixelAt(focused, 101, 66), 16119543);
}

TEST(TabPaint, TextColoursAndTheirOverride) {
    Backdrop window;
    window.resize(300, 120);
    auto* control = new TRzCustomTabControl(&window);
    control->resize(300, 120);
    for (const char* caption : {"MMMM", "MMMM"}) {
        auto tab = std::make_unique<TRzTabData>();
        tab->Caption = caption;
        control->Tabs().Add(std::move(tab));
    }
    control->TabColors().SetUnselected(platform::clWhite);
    control->TabColors().SetShadow(platform::clWhite);
    control->SetUseGradients(false);
    control->TextColors().SetUnselected(platform::RGB(255, 0, 0));
    // Pixels of the text, smoothed or not, where one channel clearly leads.
    auto count = [](const QImage& image, const platform::TRect& r, TColor color) {
        int n = 0;
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x) {
                const QColor c = image.pixelColor(x, y);
                const int lead = color == platform::RGB(255, 0, 0) ? c.red() : c.blue();
                const int other = color == platform::RGB(255, 0, 0) ? c.blue() : c.red();
                n += lead > 200 && other < 150 && c.green() < 150;
            }
        return n;
    };
    control->UpdateLayout();
    const platform::TRect second = control->TabDisplayRect(1);
    EXPECT_GT(count(control->PaintToImage(), second, platform::RGB(255, 0, 0)), 10);
    control->OnGetTextColor = [](QObject*, int index, TRzTextStyle style, TColor& color,
                                 bool& handled) {
        if (index == 1 && style == tsUnselected) {
            color = platform::RGB(0, 0, 255);
            handled = true;
        }
    };
    control->RepaintTabs();
    const QImage image = control->PaintToImage();
    EXPECT_EQ(count(image, second, platform::RGB(255, 0, 0)), 0);
    EXPECT_GT(count(image, second, platform::RGB(0, 0, 255)), 10);
}

TEST(TabPaint, CardGapForTabsOnTheBottomWithoutFullFrame) {
    Backdrop window;
    auto* control = new TRzCustomTabControl(&window);
    control->resize(200, 100);
    for (int i = 0; i < 2; ++i)
        control->Tabs().Add(std::make_unique<TRzTabData>());
    control->SetTabOrientation(toBottom);
    control->SetShowFullFrame(false);
    EXPECT_FALSE(control->ShowShadow());
    control->SetFlatColor(platform::RGB(1, 2, 3));
    control->SetTabIndex(0);
    control->UpdateLayout();
    const QImage image = control->PaintToImage();
    const platform::TRect card = control->CardRect(0);
    const platform::TRect tab = control->TabDisplayRect(0);
    // Only the tab-side edge, one pixel below the card, with a gap under the selected tab.
    EXPECT_EQ(PixelAt(image, 150, card.Bottom + 1), platform::RGB(1, 2, 3));
    EXPECT_NE(PixelAt(image, (tab.Left + tab.Right) / 2, card.Bottom + 1), platform::RGB(1, 2, 3));
    EXPECT_NE(PixelAt(image, 150, card.Top), platform::RGB(1, 2, 3));
    EXPECT_NE(PixelAt(image, card.Left, 30), platform::RGB(1, 2, 3));
}

TEST(TabPaint, HotTrackingDarkensTheHotTabAndEndsByThePoll) {
    platform::TTimer::ManualTimers timers;
    MainWindowPages pages;
    pages.window.show();
    TRzPageControl& control = *pages.control;
    control.UpdateLayout();
    const QPoint overSecond(450, 30);
    const TColor before = PixelAt(control.PaintToImage(), 450, 66);
    Mouse(control, QEvent::MouseMove, overSecond);
    EXPECT_EQ(control.HotTab(), 1);
    const QImage hotImage = control.PaintToImage();
    const TColor hot = PixelAt(hotImage, 450, 66);
    EXPECT_EQ(hot, ShadeDarker(platform::clBtnFace, 30));
    EXPECT_NE(hot, before);
    // The default style draws no highlight bar: the configured bar colour shows nowhere.
    int barPixels = 0;
    for (int y = 0; y < hotImage.height(); ++y)
        for (int x = 0; x < hotImage.width(); ++x)
            barPixels += PixelAt(hotImage, x, y) == 1350640;
    EXPECT_EQ(barPixels, 0);
    // The mouse leaves the control without another move: the 60 ms poll ends hot tracking.
    QCursor::setPos(control.mapToGlobal(QPoint(800, 300)));
    timers.Advance(std::chrono::milliseconds(60));
    EXPECT_EQ(control.HotTab(), -1);
    EXPECT_EQ(PixelAt(control.PaintToImage(), 450, 66), before);

    // With the bar style the configured bar colour shows on the hot tab.
    control.SetHotTrackStyle(htsTabBar);
    Mouse(control, QEvent::MouseMove, overSecond);
    EXPECT_EQ(PixelAt(control.PaintToImage(), 450, 3), ShadeDarker(16119543, 40));
    EXPECT_EQ(PixelAt(control.PaintToImage(), 100, 3), 1350640); // the selected tab's bar
}

TEST(TabPaint, ImagesOfDisabledTabsAndRotatedText) {
    Backdrop window;
    auto* control = new TRzCustomTabControl(&window);
    control->resize(400, 100);
    control->SetImages(MakeImages(20, 12, 2, &window));
    const struct {
        bool enabled;
        int disabledIndex;
    } tabs[] = {{true, -1}, {false, -1}, {false, 1}};
    for (const auto& t : tabs) {
        auto tab = std::make_unique<TRzTabData>();
        tab->ImageIndex = 0;
        tab->Enabled = t.enabled;
        tab->DisabledIndex = t.disabledIndex;
        control->Tabs().Add(std::move(tab));
    }
    control->UpdateLayout();
    const QImage image = control->PaintToImage();
    auto imageCentre = [&](int index) {
        const platform::TRect c = control->ContentRect(control->TabDisplayRect(index));
        return QPoint(c.Left + 10, c.Top + (c.Height() - 12) / 2 + 6);
    };
    const TColor first = platform::RGB(10, 90, 160), second = platform::RGB(20, 90, 160);
    EXPECT_EQ(PixelAt(image, imageCentre(0).x(), imageCentre(0).y()), first);
    const TColor greyed = PixelAt(image, imageCentre(1).x(), imageCentre(1).y());
    EXPECT_NE(greyed, first); // its own image in the disabled look
    EXPECT_EQ(platform::GetRValue(greyed), platform::GetGValue(greyed));
    EXPECT_EQ(PixelAt(image, imageCentre(2).x(), imageCentre(2).y()), second); // in colour

    // Vertical text on tabs at the left reads upward: its ink runs down the tab.
    auto* side = new TRzCustomTabControl(&window);
    side->resize(200, 300);
    auto tab = std::make_unique<TRzTabData>();
    tab->Caption = "MMMMMMMM";
    side->Tabs().Add(std::move(tab));
    side->SetTabOrientation(toLeft);
    side->SetTextOrientation(orVertical);
    side->TextColors().SetUnselected(platform::clBlack);
    side->SetUseGradients(false);
    side->TabColors().SetUnselected(platform::clWhite);
    side->UpdateLayout();
    const platform::TRect r = side->TabDisplayRect(0);
    EXPECT_GT(r.Height(), r.Width());
    const QImage sideImage = side->PaintToImage();
    QRect ink;
    for (int y = r.Top + 1; y < r.Bottom - 1; ++y)
        for (int x = r.Left + 1; x < r.Right - 1; ++x)
            if (qGray(sideImage.pixel(x, y)) < 100)
                ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GT(ink.height(), 2 * ink.width());
}
