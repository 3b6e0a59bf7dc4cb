// The tab control's auxiliary buttons: the scroller's halves and auto-repeat, the two close
// buttons, and the tab menu's order and items.
#include "controls/TabFixtures.h"
#include "platform/gui/Timer.h"
#include "support/TestSupport.h"

#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace controls;
using namespace tabtest;
using namespace std::chrono_literals;

namespace {

// A move with the left button held (a move without a button reaches only widgets that track
// the mouse).
void HeldMove(QWidget& widget, QPoint at) {
    QMouseEvent event(QEvent::MouseMove, QPointF(at), QPointF(widget.mapToGlobal(at)), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

void Click(QWidget& widget, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    Mouse(widget, QEvent::MouseButtonPress, at, button);
    Mouse(widget, QEvent::MouseButtonRelease, at, button);
}

QPoint Middle(const QWidget& widget) {
    return {widget.width() / 2, widget.height() / 2};
}

// A shown tab control with captioned tabs, laid out and painted once (which places the
// auxiliary buttons).
struct ShownTabs {
    Backdrop window;
    TRzCustomTabControl* control;

    explicit ShownTabs(const std::vector<std::string>& captions, int width = 400) {
        window.resize(width + 20, 150);
        control = new TRzCustomTabControl(&window);
        control->setGeometry(10, 10, width, 120);
        for (const std::string& caption : captions) {
            auto tab = std::make_unique<TRzTabData>();
            tab->Caption = caption;
            control->Tabs().Add(std::move(tab));
        }
        control->TabsChanged();
        control->SetTabIndex(0);
        window.show();
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return window.isVisible(); }));
        Place();
    }
    void Place() {
        control->UpdateLayout();
        control->PaintToImage();
    }
};

std::vector<std::string> Numbered(int count) {
    std::vector<std::string> captions;
    for (int i = 0; i < count; ++i)
        captions.push_back("Tab number " + std::to_string(i));
    return captions;
}

} // namespace

TEST(TabScroller, HeldHalfRepeatsAfter400ThenEvery100MsWhileTheMouseStaysInIt) {
    platform::TTimer::ManualTimers timers;
    ShownTabs t(Numbered(10), 200);
    TRzCustomTabControl& c = *t.control;
    ASSERT_TRUE(c.ScrollingNeeded());
    TRzTabScroller& scroller = *c.Scroller();
    ASSERT_TRUE(scroller.isVisible());
    int scrolled = 0;
    c.OnScrolledTabs = [&](QObject*) { ++scrolled; };
    const QPoint back(scroller.width() / 4, scroller.height() / 2);
    const QPoint forward(scroller.width() * 3 / 4, scroller.height() / 2);

    // At the row's start the backward half is greyed; pressing it still scrolls (nothing).
    const QImage face = scroller.PaintToImage();
    EXPECT_EQ(platform::FromPixel(face.pixel(2, 2)), ShadeLighter(platform::clBtnShadow, 30));
    EXPECT_NE(platform::FromPixel(face.pixel(scroller.width() - 3, 2)),
              ShadeLighter(platform::clBtnShadow, 30));
    Click(scroller, back);
    EXPECT_EQ(scrolled, 1);
    EXPECT_EQ(c.FirstVisibleTab(), 0);

    // A quick click scrolls once, at the release.
    Mouse(scroller, QEvent::MouseButtonPress, forward);
    EXPECT_EQ(scrolled, 1);
    Mouse(scroller, QEvent::MouseButtonRelease, forward);
    EXPECT_EQ(scrolled, 2);
    EXPECT_EQ(c.FirstVisibleTab(), 1);

    // Held: after 400 ms, then every 100 ms.
    Mouse(scroller, QEvent::MouseButtonPress, forward);
    timers.Advance(399ms);
    EXPECT_EQ(scrolled, 2);
    timers.Advance(1ms);
    EXPECT_EQ(scrolled, 3);
    timers.Advance(100ms);
    EXPECT_EQ(scrolled, 4);
    EXPECT_EQ(c.FirstVisibleTab(), 3);
    // Outside the pressed half the repeats pause without releasing.
    HeldMove(scroller, back);
    EXPECT_FALSE(scroller.PressedInside());
    timers.Advance(300ms);
    EXPECT_EQ(scrolled, 4);
    HeldMove(scroller, forward);
    timers.Advance(100ms);
    EXPECT_EQ(scrolled, 5);
    // A release inside fires once more; then the repeats are over.
    Mouse(scroller, QEvent::MouseButtonRelease, forward);
    EXPECT_EQ(scrolled, 6);
    timers.Advance(1000ms);
    EXPECT_EQ(scrolled, 6);
    EXPECT_EQ(c.FirstVisibleTab(), 5);
}

TEST(TabCloseButtons, CloseTheActiveTabAndItsPage) {
    Backdrop window;
    window.resize(420, 220);
    auto* control = new TRzPageControl(&window);
    control->setGeometry(10, 10, 400, 200);
    std::vector<QPointer<TRzTabSheet>> pages;
    for (int i = 0; i < 3; ++i) {
        pages.emplace_back(new TRzTabSheet(control));
        pages.back()->SetCaption("Page " + std::to_string(i));
    }
    control->SetActivePage(pages[0]);
    control->SetShowCloseButton(true);
    window.show();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return window.isVisible(); }));
    control->UpdateLayout();
    control->PaintToImage();
    TRzTabControlCloseButton& close = *control->CloseButton();
    ASSERT_TRUE(close.isVisible());

    // Without an OnClose that allows it, nothing closes.
    Click(close, Middle(close));
    EXPECT_EQ(control->PageCount(), 3);
    int asked = 0;
    control->OnClose = [&](QObject*, bool& allow) {
        ++asked;
        allow = true;
    };
    // Pressed, then released outside: nothing.
    Mouse(close, QEvent::MouseButtonPress, Middle(close));
    EXPECT_TRUE(close.PressedInside());
    HeldMove(close, QPoint(-5, -5));
    EXPECT_FALSE(close.PressedInside());
    Mouse(close, QEvent::MouseButtonRelease, QPoint(-5, -5));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(control->PageCount(), 3);

    Click(close, Middle(close));
    EXPECT_EQ(asked, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pages[0].isNull());
    EXPECT_EQ(control->PageCount(), 2);
    EXPECT_EQ(control->TabCount(), 2);
    EXPECT_EQ(control->ActivePage(), pages[1]);

    // The button on the active tab: the left button only.
    control->SetActivePage(pages[2]);
    control->SetShowCloseButtonOnActiveTab(true);
    control->UpdateLayout();
    control->PaintToImage(); // moves it onto the selected tab
    TRzActiveTabCloseButton& onTab = *control->ActiveTabCloseButton();
    ASSERT_TRUE(onTab.isVisible());
    const TRect tab = control->TabDisplayRect(control->TabIndex());
    EXPECT_TRUE(tab.Contains(onTab.x(), onTab.y()));
    Click(onTab, Middle(onTab), Qt::RightButton);
    EXPECT_EQ(control->PageCount(), 2);
    Click(onTab, Middle(onTab));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pages[2].isNull());
    EXPECT_EQ(control->PageCount(), 1);
    EXPECT_EQ(control->TabCount(), 1);
    EXPECT_EQ(control->ActivePage(), pages[1]);
}

TEST(TabMenu, ListsTheVisibleTabsByCaptionKeepingDuplicatesInTabOrder) {
    ShownTabs t({"beta", "Alpha", "charlie", "alpha", "hidden", "Beta"});
    TRzCustomTabControl& c = *t.control;
    c.SetImages(MakeImages(8, 8, 3, &t.window));
    c.Tabs().Items(4).Visible = false;
    c.Tabs().Items(2).Enabled = false;
    c.Tabs().Items(2).DisabledIndex = 2;
    c.TabsChanged();
    c.SetTabIndex(3);
    c.SetShowMenuButton(true);
    t.Place();
    TRzTabMenuButton& button = *c.MenuButton();
    ASSERT_TRUE(button.isVisible());

    struct Item {
        std::string caption;
        int tab;
        bool enabled;
        bool checked;
        bool operator==(const Item&) const = default;
    };
    auto listed = [&] {
        Click(button, Middle(button));
        std::vector<Item> items;
        for (QAction* action : button.PopupMenu()->actions())
            items.push_back({action->text().toStdString(), action->data().toInt(),
                             action->isEnabled(), action->isChecked()});
        button.PopupMenu()->hide();
        return items;
    };
    // Captions equal but for case keep their tab order; the order is the same whatever the
    // locale (the C locale alone would put capitals first).
    const std::vector<Item> sorted = {{"Alpha", 1, true, false},
                                      {"alpha", 3, true, true},
                                      {"beta", 0, true, false},
                                      {"Beta", 5, true, false},
                                      {"charlie", 2, false, false}};
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        EXPECT_EQ(listed(), sorted) << locale.name().toStdString();
    }
    QLocale::setDefault(QLocale::c());
    EXPECT_FALSE(button.PopupMenu()->actions()[4]->icon().isNull()); // the disabled image

    c.SetSortTabMenu(false);
    const std::vector<Item> inTabOrder = {{"beta", 0, true, false},
                                          {"Alpha", 1, true, false},
                                          {"charlie", 2, false, false},
                                          {"alpha", 3, true, true},
                                          {"Beta", 5, true, false}};
    EXPECT_EQ(listed(), inTabOrder);

    // Choosing an item selects its tab.
    button.PopupMenu()->actions()[4]->trigger();
    EXPECT_EQ(c.TabIndex(), 5);
}
