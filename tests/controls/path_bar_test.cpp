// The path bar: the main window's use (a full path as Text) and its items.
#include "controls/RzPathBar.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolTip>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace controls;
using platform::TRect;

namespace {

// As the main window places it: 983 x 20, Verdana 8 in green, no frame, centred text.
void MainWindowBar(TRzPathBar& bar) {
    bar.BeginSetup();
    bar.resize(983, 20);
    bar.SetAlign(alBottom);
    platform::TFont font;
    font.Name = "Verdana";
    font.SetSize(8);
    font.Color = platform::clGreen;
    bar.SetFont(font);
    bar.EndSetup();
}

// The rows holding pixels of the given colour.
std::vector<int> RowsWith(const QImage& image, TColor color) {
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (platform::FromPixel(image.pixel(x, y)) == color) {
                rows.push_back(y);
                break;
            }
    return rows;
}

void Mouse(QWidget& widget, QEvent::Type type, int x, int y, Qt::MouseButton button) {
    const QPointF local(x, y);
    QMouseEvent event(
        type, local, widget.mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : button,
        type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

} // namespace

TEST(PathBar, ShowsAFullPathAsTheMainWindowUsesIt) {
    TRzPathBar bar;
    MainWindowBar(bar);
    const std::string path = "/home/user/Videos/Tom & Jerry - the_chase-final.mp4";
    bar.SetText(path);
    EXPECT_EQ(bar.Text(), path);
    EXPECT_EQ(bar.Caption(), path);
    EXPECT_EQ(bar.BorderOuter(), fsNone);
    EXPECT_EQ(bar.BorderInner(), fsNone);

    const QImage image = bar.PaintToImage();
    EXPECT_EQ(platform::FromPixel(image.pixel(0, 0)), platform::ColorToRGB(platform::clBtnFace));
    // One line, centred both ways, with its "&" (no accelerator underline or loss of text).
    const QFontMetrics metrics(bar.Font().ToQFont());
    QImage probe(983, 20, QImage::Format_RGB32);
    platform::TCanvas canvas(&probe);
    canvas.Font() = bar.Font();
    uint32_t flags = 0;
    const TRect r = bar.CaptionRect(canvas, {0, 0, 983, 20}, flags);
    EXPECT_EQ(r.Top, (20 - metrics.height()) / 2);
    EXPECT_EQ(r.Height(), metrics.height());
    TRect measured{0, 0, 983, 20};
    canvas.DrawText(path, measured, flags | platform::DT_CALCRECT);
    EXPECT_EQ(measured.Width(), metrics.horizontalAdvance(QString::fromStdString(path)));
    const std::vector<int> rows = RowsWith(image, platform::clGreen);
    ASSERT_FALSE(rows.empty());
    EXPECT_GE(rows.front(), r.Top);
    EXPECT_LT(rows.back(), r.Bottom);
    int left = 983, right = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 983; ++x)
            if (platform::FromPixel(image.pixel(x, y)) == platform::clGreen) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    EXPECT_NEAR(left + right, 983, 12); // centred (ink, so only roughly)
}

TEST(PathBar, WrapsAtBlanksOnlyAndClipsASecondLine) {
    TRzPathBar bar;
    MainWindowBar(bar);
    const QFontMetrics metrics(bar.Font().ToQFont());
    QImage probe(983, 20, QImage::Format_RGB32);
    platform::TCanvas canvas(&probe);
    canvas.Font() = bar.Font();

    // A path without blanks never breaks, even after "/" or "-", however long.
    std::string longPath = "/media";
    while (metrics.horizontalAdvance(QString::fromStdString(longPath)) < 1200)
        longPath += "/a-very-long-folder-name";
    bar.SetText(longPath);
    uint32_t flags = 0;
    TRect r = bar.CaptionRect(canvas, {0, 0, 983, 20}, flags);
    EXPECT_EQ(r.Height(), metrics.height());

    // With blanks it breaks into two lines, 2h high in 20 pixels: the top moves above the
    // bar by (20 - 2h) div 2 and the bottom stays at 20.
    std::string words = "/media/My Videos/";
    while (metrics.horizontalAdvance(QString::fromStdString(words)) < 1200)
        words += "holiday clip ";
    words += "end.mp4";
    bar.SetText(words);
    r = bar.CaptionRect(canvas, {0, 0, 983, 20}, flags);
    const int h = 2 * metrics.height();
    ASSERT_GT(h, 20);
    EXPECT_EQ(r.Top, (20 - h) / 2);
    EXPECT_EQ(r.Bottom, 20);
    const QImage image = bar.PaintToImage();
    const std::vector<int> rows = RowsWith(image, platform::clGreen);
    ASSERT_FALSE(rows.empty());
    // Text on both lines: rows above the second line's top and rows below it.
    const int secondTop = r.Top + metrics.height();
    EXPECT_LT(rows.front(), secondTop);
    EXPECT_GE(rows.back(), secondTop);
}

TEST(PathBar, DisabledCaptionIsGrey) {
    TRzPathBar bar;
    MainWindowBar(bar);
    bar.SetText("clip.mp4");
    bar.setEnabled(false);
    const QImage image = bar.PaintToImage();
    EXPECT_TRUE(RowsWith(image, platform::clGreen).empty());
    EXPECT_FALSE(RowsWith(image, platform::ColorToRGB(platform::clGrayText)).empty());
}

TEST(PathBar, ItemsTrackTheMouseAndClick) {
    TRzPathBar bar;
    bar.resize(400, 24);
    std::vector<std::string> log;
    bar.OnClick = [&](QObject*) { log.push_back("bar"); };
    bar.OnMouseOverItem = [&](QObject*, TRzPathItem* item) {
        log.push_back(item ? "over:" + item->Caption() : "over:none");
    };
    for (const char* caption : {"home", "&user", "clip.mp4"}) {
        TRzPathItem& item = bar.AddItem();
        item.SetCaption(caption);
        item.OnClick = [&log, caption](TRzPathItem&) {
            log.push_back(std::string("click:") + caption);
        };
    }
    bar.PaintToImage(); // lays the items out
    const TRect first = bar.Item(0).DisplayRect;
    const TRect second = bar.Item(1).DisplayRect;
    const TRect last = bar.Item(2).DisplayRect;
    EXPECT_EQ(first.Left, 2);
    EXPECT_EQ(second.Left, first.Right + 20); // the separator's room
    EXPECT_EQ(last.Left, second.Right + 20);

    Mouse(bar, QEvent::MouseMove, first.Left + 3, 12, Qt::NoButton);
    EXPECT_EQ(bar.Item(0).State, TRzPathItem::stHot);
    // Straight into the next item: the first loses its hot state, the second waits a move.
    Mouse(bar, QEvent::MouseMove, second.Left + 3, 12, Qt::NoButton);
    EXPECT_EQ(bar.Item(0).State, TRzPathItem::stNormal);
    EXPECT_EQ(bar.Item(1).State, TRzPathItem::stNormal);
    Mouse(bar, QEvent::MouseMove, second.Left + 4, 12, Qt::NoButton);
    EXPECT_EQ(bar.Item(1).State, TRzPathItem::stHot);
    // The last item is never hot and never clickable.
    Mouse(bar, QEvent::MouseMove, last.Left + 3, 12, Qt::NoButton);
    Mouse(bar, QEvent::MouseMove, last.Left + 3, 12, Qt::NoButton);
    EXPECT_EQ(bar.Item(2).State, TRzPathItem::stNormal);
    Mouse(bar, QEvent::MouseButtonPress, last.Left + 3, 12, Qt::LeftButton);
    Mouse(bar, QEvent::MouseButtonRelease, last.Left + 3, 12, Qt::LeftButton);

    // Press and release on an item runs it; released elsewhere, the bar's click runs.
    Mouse(bar, QEvent::MouseButtonPress, first.Left + 3, 12, Qt::LeftButton);
    EXPECT_EQ(bar.Item(0).State, TRzPathItem::stDown);
    Mouse(bar, QEvent::MouseButtonRelease, first.Left + 3, 12, Qt::LeftButton);
    Mouse(bar, QEvent::MouseButtonPress, first.Left + 3, 12, Qt::LeftButton);
    Mouse(bar, QEvent::MouseButtonRelease, 390, 12, Qt::LeftButton);
    EXPECT_EQ(bar.Item(0).State, TRzPathItem::stHot);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&bar, &leave);
    EXPECT_EQ(bar.Item(0).State, TRzPathItem::stNormal);
    EXPECT_EQ(log,
              (std::vector<std::string>{"over:home", "over:&user", "over:&user", "over:clip.mp4",
                                        "over:clip.mp4", "bar", "click:home", "bar", "over:none"}));
}

TEST(PathBar, NoItemsNoItemEventsAndRightToLeftSeparator) {
    TRzPathBar bar;
    bar.resize(300, 24);
    int overs = 0;
    bar.OnMouseOverItem = [&](QObject*, TRzPathItem* item) {
        EXPECT_EQ(item, nullptr);
        ++overs;
    };
    Mouse(bar, QEvent::MouseMove, 10, 10, Qt::NoButton);
    EXPECT_EQ(overs, 0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&bar, &leave);
    EXPECT_EQ(overs, 1);

    bar.setLayoutDirection(Qt::RightToLeft);
    bar.AddItem().SetCaption("a");
    bar.AddItem().SetCaption("b");
    bar.PaintToImage();
    EXPECT_EQ(bar.Item(0).DisplayRect.Right, 300 - 2); // items run from the right edge
    EXPECT_LT(bar.Item(1).DisplayRect.Right, bar.Item(0).DisplayRect.Left);
}

TEST(PathBar, AcceptedDragMarksTheItemUnderThePoint) {
    TRzPathBar bar;
    bar.resize(300, 24);
    bar.setAcceptDrops(true);
    for (const char* caption : {"home", "user", "clip.mp4"})
        bar.AddItem().SetCaption(caption);
    bar.PaintToImage();
    bool accept = false;
    bar.OnDragOver = [&](QObject*, QDragMoveEvent* event) { event->setAccepted(accept); };
    QMimeData data;
    // Qt delivers moves to the widget that accepted the drag's entry.
    const auto dragTo = [&](int index, QEvent::Type type) {
        const TRect r = bar.Item(index).DisplayRect;
        const QPoint at(r.Left + 3, 12);
        if (type == QEvent::DragEnter) {
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&bar, &enter);
        } else {
            QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&bar, &move);
        }
    };
    dragTo(1, QEvent::DragEnter); // refused: nothing changes
    EXPECT_EQ(bar.Item(1).State, TRzPathItem::stNormal);
    accept = true;
    dragTo(1, QEvent::DragEnter);
    EXPECT_EQ(bar.Item(1).State, TRzPathItem::stHot);
    dragTo(2, QEvent::DragMove); // any item, the last one too, and only one at a time
    EXPECT_EQ(bar.Item(1).State, TRzPathItem::stNormal);
    EXPECT_EQ(bar.Item(2).State, TRzPathItem::stHot);
    QDragLeaveEvent leave;
    QApplication::sendEvent(&bar, &leave);
    EXPECT_EQ(bar.Item(2).State, TRzPathItem::stNormal);
}

TEST(PathBar, HotItemsHintAndRightClickedItemsMenu) {
    TRzPathBar bar;
    bar.resize(300, 24);
    bar.setToolTip("the bar's own hint");
    for (const char* caption : {"home", "user", "clip.mp4"}) {
        TRzPathItem& item = bar.AddItem();
        item.SetCaption(caption);
        item.SetHint(std::string("to ") + caption + "|the long part");
        item.OnClick = [](TRzPathItem&) {};
    }
    bar.PaintToImage();
    const auto at = [&](int index) {
        const TRect r = bar.Item(index).DisplayRect;
        return QPoint(r.Left + 3, 12);
    };
    const auto askHint = [&](QPoint point) {
        QHelpEvent help(QEvent::ToolTip, point, bar.mapToGlobal(point));
        QApplication::sendEvent(&bar, &help);
    };
    Mouse(bar, QEvent::MouseMove, at(1).x(), at(1).y(), Qt::NoButton);
    askHint(at(1));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text().toStdString(), "to user"); // the short part only
    QToolTip::hideText();
    Mouse(bar, QEvent::MouseMove, 290, 12, Qt::NoButton);
    askHint(QPoint(290, 12));
    EXPECT_NE(QToolTip::text().toStdString(), "the bar's own hint");

    // A right press marks the item; the context menu that follows is that item's.
    QMenu menu;
    menu.addAction("Open");
    bar.SetItemPopupMenu(&menu);
    std::vector<TRzPathItem*> asked;
    bar.OnItemPopupMenu = [&](QObject*, TRzPathItem* item) { asked.push_back(item); };
    const auto rightClick = [&](QPoint point) {
        Mouse(bar, QEvent::MouseButtonPress, point.x(), point.y(), Qt::RightButton);
        QContextMenuEvent context(QContextMenuEvent::Mouse, point, bar.mapToGlobal(point));
        QApplication::sendEvent(&bar, &context);
    };
    rightClick(at(2)); // the last item too
    EXPECT_EQ(asked, (std::vector<TRzPathItem*>{&bar.Item(2)}));
    EXPECT_EQ(bar.PopupItem(), &bar.Item(2));
    EXPECT_TRUE(menu.isVisible());
    EXPECT_FALSE(bar.Item(2).Pressed);
    menu.hide();
    rightClick(QPoint(290, 12)); // beside the items: no item's menu
    EXPECT_EQ(asked.size(), 1u);
}

TEST(PathBar, DoubleClickOnAnItemRunsItOnce) {
    TRzPathBar bar;
    bar.resize(300, 24);
    std::vector<std::string> log;
    bar.OnClick = [&](QObject*) { log.push_back("bar"); };
    for (const char* caption : {"home", "clip.mp4"})
        bar.AddItem().SetCaption(caption);
    bar.Item(0).OnClick = [&](TRzPathItem&) { log.push_back("click"); };
    bar.PaintToImage();
    const TRect r = bar.Item(0).DisplayRect;
    // Qt delivers a double click as press, release, double click, release.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                              QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease})
        Mouse(bar, type, r.Left + 3, 12, Qt::LeftButton);
    EXPECT_EQ(log, (std::vector<std::string>{"click"}));
    EXPECT_FALSE(bar.Item(0).Pressed);
    // The next single click is a click again.
    Mouse(bar, QEvent::MouseButtonPress, r.Left + 3, 12, Qt::LeftButton);
    Mouse(bar, QEvent::MouseButtonRelease, r.Left + 3, 12, Qt::LeftButton);
    EXPECT_EQ(log, (std::vector<std::string>{"click", "click"}));
}

TEST(PathBar, ItemsAndActionsGiveEachOtherTheirValues) {
    TRzPathBar bar;
    std::vector<std::string> log;
    QAction theirs("Theirs");
    theirs.setToolTip("their hint");
    theirs.setProperty("ImageIndex", 3);
    QObject::connect(&theirs, &QAction::triggered, [&] { log.push_back("theirs"); });
    bar.AddItem();
    bar.AddItem().SetCaption("end");
    TRzPathItem& item = bar.Item(0);
    item.SetCaption("Mine");
    item.SetHint("my hint");
    item.SetImageIndex(1);
    item.OnClick = [&](TRzPathItem&) { log.push_back("mine"); };

    // Set at run time, the action's values and handler replace the item's.
    item.SetAction(&theirs);
    EXPECT_EQ(item.Caption(), "Theirs");
    EXPECT_EQ(item.Hint(), "their hint");
    EXPECT_EQ(item.ImageIndex(), 3);
    item.Click();
    EXPECT_EQ(log, (std::vector<std::string>{"theirs"}));
    theirs.setText("Renamed"); // and follow its changes
    EXPECT_EQ(item.Caption(), "Renamed");

    // While the bar is set up, an item keeps what it has of its own.
    TRzPathBar loading;
    loading.BeginSetup();
    TRzPathItem& kept = loading.AddItem();
    kept.SetCaption("Mine");
    kept.SetHint("my hint");
    kept.SetAction(&theirs);
    loading.EndSetup();
    EXPECT_EQ(kept.Caption(), "Mine");
    EXPECT_EQ(kept.Hint(), "my hint");

    // Assigned to an action, an item gives it its caption, hint, image and handler; the next
    // assignment replaces that handler.
    QAction made;
    kept.OnClick = [&](TRzPathItem& sender) { log.push_back("kept:" + sender.Caption()); };
    kept.AssignTo(made);
    EXPECT_EQ(made.text().toStdString(), "Mine");
    EXPECT_EQ(made.toolTip().toStdString(), "my hint");
    EXPECT_EQ(made.property("ImageIndex").toInt(), 3); // taken from the action: it had none
    made.trigger();
    kept.AssignTo(made);
    made.trigger();
    EXPECT_EQ(log, (std::vector<std::string>{"theirs", "kept:Mine", "kept:Mine"}));
}

TEST(PathBar, AnItemAssignedToItsOwnActionAfterACaptionChangeKeepsItsClick) {
    TRzPathBar bar;
    std::vector<std::string> log;
    QAction action("Theirs");
    TRzPathItem& item = bar.AddItem();
    bar.AddItem().SetCaption("end");
    item.SetAction(&action);
    item.OnClick = [&](TRzPathItem& sender) { log.push_back("mine:" + sender.Caption()); };
    item.SetCaption("Renamed");
    item.AssignTo(action);
    EXPECT_EQ(action.text().toStdString(), "Renamed");
    ASSERT_TRUE(item.OnClick);
    item.Click();
    action.trigger();
    EXPECT_EQ(log, (std::vector<std::string>{"mine:Renamed", "mine:Renamed"}));
}
