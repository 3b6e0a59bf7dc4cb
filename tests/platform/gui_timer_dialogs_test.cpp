/*
 * Checks system colours, timers, the guard around signal handlers, message boxes and file dialogs
 * with no user present. Two helpers install a replacement handler while they live: one answers
 * message boxes, the other file dialogs, and both record what was requested. Code under test then
 * runs its normal path up to that handler, and the test examines the record and the result. Timers
 * are driven by a manual clock in one test and by the real event loop in another.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <stdexcept>

#include "platform/gui/Color.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Guard.h"
#include "platform/gui/Timer.h"
#include "platform/rtl/Exception.h"
#include "support/TestSupport.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Answers every message box with a fixed button and records what was asked.
struct MessageBoxes {
    std::vector<TMessageBoxRequest> shown;
    int answer = IDOK;
    TMessageBoxHandler previous;
    MessageBoxes() {
        // The handler captures this, so the object must stay where it was built for as long as the
        // handler is installed.
        previous = SetMessageBoxHandler([this](const TMessageBoxRequest& r) {
            shown.push_back(r);
            return answer;
        });
    }
    // Puts back the handler found at construction, so nested helpers have to end in reverse order,
    // as local variables do.
    ~MessageBoxes() { SetMessageBoxHandler(previous); }
};

// Chooses a file name and a filter in place of the user.
struct FileChoice {
    std::string name;
    int filter = 0;
    bool cancel = false;
    TFileDialogRequest asked;
    TFileDialogRunner previous;
    FileChoice() {
        previous = SetFileDialogRunner([this](TFileDialogRequest& r) {
            // Copied before the answer is filled in, so the record holds what the dialog sent.
            asked = r;
            if (cancel)
                return false;
            r.FileName = name;
            r.FilterIndex = filter;
            return true;
        });
    }
    ~FileChoice() { SetFileDialogRunner(previous); }
};

} // namespace

TEST(SystemColours, ResolveThroughTheTableThatTestsCanSet) {
    EXPECT_EQ(ColorToRGB(clBtnFace), RGB(240, 240, 240));
    EXPECT_EQ(ColorToRGB(clBtnShadow), RGB(160, 160, 160));
    EXPECT_EQ(ColorToRGB(cl3DDkShadow), RGB(105, 105, 105));
    EXPECT_EQ(ColorToRGB(cl3DLight), RGB(227, 227, 227));
    EXPECT_EQ(ColorToRGB(clGrayText), RGB(109, 109, 109));
    EXPECT_EQ(ColorToRGB(RGB(1, 2, 3)), RGB(1, 2, 3));
    EXPECT_EQ(ColorToRGB(0x02123456), 0x123456u); // flag bits above the colour drop
    // Index 15 is the entry behind clBtnFace, as the next check shows.
    SetSysColor(15, RGB(10, 20, 30));
    EXPECT_EQ(ColorToRGB(clBtnFace), RGB(10, 20, 30));
    // The pixel has red in the high byte below the opaque alpha: 10, 20, 30 become 0A, 14, 1E.
    EXPECT_EQ(ToPixel(clBtnFace), 0xFF0A141Eu);
    // The table is shared by the whole program, so a changed entry would carry over into later
    // tests.
    ResetSysColors();
    EXPECT_EQ(ColorToRGB(clBtnFace), RGB(240, 240, 240));
}

TEST(Timer, TicksDrivenByATestInTimeOrder) {
    // While this object lives, time for the timers moves only through Advance.
    TTimer::ManualTimers manual;
    std::vector<std::string> ticks;
    TTimer repeat;
    repeat.SetInterval(400);
    repeat.OnTimer = [&](TTimer& t) {
        ticks.push_back("repeat");
        t.SetInterval(300); // later ticks come faster, as the tab scroller's do
    };
    TTimer once;
    // A new timer is already enabled, as the one above shows by ticking without being switched on,
    // so this one is stopped while it is set up.
    once.SetEnabled(false);
    once.SetInterval(2);
    once.OnTimer = [&](TTimer& t) {
        t.SetEnabled(false); // a one-shot timer stops itself
        ticks.push_back("once");
    };
    once.SetEnabled(true);
    // The one-shot timer is due at 2 ms and the repeating one at 400, so one millisecond short of
    // that only the first has ticked.
    manual.Advance(399ms);
    EXPECT_EQ(ticks, std::vector<std::string>{"once"});
    manual.Advance(1ms);
    manual.Advance(600ms); // 700 and 1000
    EXPECT_EQ(ticks, (std::vector<std::string>{"once", "repeat", "repeat", "repeat"}));
    repeat.SetEnabled(false);
    manual.Advance(5s);
    EXPECT_EQ(ticks.size(), 4u);
}

TEST(Timer, RunsOnTheEventLoopAndReportsExceptions) {
    MessageBoxes boxes;
    TTimer timer;
    timer.SetInterval(1);
    int ticks = 0;
    // The count goes up before the throw, so the wait for a third tick shows that the timer keeps
    // running after a failed one.
    timer.OnTimer = [&](TTimer&) {
        if (++ticks == 2)
            throw std::runtime_error("tick failed");
    };
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return ticks >= 3; }));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].Text, "tick failed");
    EXPECT_EQ(boxes.shown[0].Flags, MB_OK | MB_ICONERROR);
}

// A connected handler's exception stops at the guard and its message is shown as the windows
// show it; a handler may take fewer arguments than the signal gives.
TEST(HandlerGuard, ShowsWhatAHandlerRaises) {
    MessageBoxes boxes;
    QAction action(nullptr);
    // Triggering a checkable action switches it on, which gives the first handler a true to
    // receive.
    action.setCheckable(true);
    bool checked = false;
    QObject::connect(&action, &QAction::triggered, Guarded([&](bool on) { checked = on; }));
    QObject::connect(&action, &QAction::triggered,
                     Guarded([] { throw Exception("The handler failed."); }));
    // The value thrown is no exception object and has no message, so the guard shows a fixed text.
    // This box also shows that the exception of the handler before did not keep later handlers
    // from running.
    QObject::connect(&action, &QAction::triggered, Guarded([] { throw 42; }));
    action.trigger();
    EXPECT_TRUE(checked);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].Text, "The handler failed.");
    EXPECT_EQ(boxes.shown[0].Caption, QApplication::applicationDisplayName().toStdString());
    EXPECT_EQ(boxes.shown[0].Flags, MB_OK | MB_ICONERROR);
    EXPECT_EQ(boxes.shown[1].Text, "An unknown error occurred.");
}

TEST(MessageBox, GoesThroughTheReplaceableHandler) {
    MessageBoxes boxes;
    boxes.answer = IDNO;
    EXPECT_EQ(MessageBox("x.avi already exists. Do you want to replace it?", "",
                         MB_YESNO | MB_ICONQUESTION),
              IDNO);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].Caption, "");
    EXPECT_EQ(boxes.shown[0].Flags, MB_YESNO | MB_ICONQUESTION);
}

TEST(FileDialogs, SystemFilterStringsBecomeCaseBlindQtFilters) {
    // Each letter becomes a pair of both cases while the digit stays as it is, and the semicolon
    // at the end adds no empty pattern.
    EXPECT_EQ(FilterToQt("Video Files|*.AVI;*.mp4;|"),
              (std::vector<std::string>{"Video Files (*.[aA][vV][iI] *.[mM][pP]4)"}));
    EXPECT_EQ(FilterToQt("*.MPG|*.mpg|*.AVI|*.avi|"),
              (std::vector<std::string>{"*.MPG (*.[mM][pP][gG])", "*.AVI (*.[aA][vV][iI])"}));
    EXPECT_EQ(FilterToQt("All|*.*"), (std::vector<std::string>{"All (*.*)"}));
    EXPECT_TRUE(FilterToQt("").empty());
    // A description whose pattern is empty yields no filter.
    EXPECT_TRUE(FilterToQt("No patterns||").empty());
}

TEST(FileDialogs, FilterIndexAndDefaultExtension) {
    struct Case {
        std::string typed;
        int chosenFilter;
        std::string expected;
    };
    // In the last case the dot belongs to a directory, so the name still counts as having no
    // extension.
    const Case cases[] = {
        {"/tmp/out", 0, "/tmp/out.mpg"},     // the first filter's type, which is the default
        {"/tmp/out", 1, "/tmp/out.avi"},     // the type the user switched to
        {"/tmp/out", 2, "/tmp/out.mpg"},     // a pattern without a type: the default
        {"/tmp/out.MKV", 0, "/tmp/out.MKV"}, // a typed extension stays
        {"/tmp/v1.2/out", 0, "/tmp/v1.2/out.mpg"},
    };
    for (const Case& c : cases) {
        // Built anew for each case; its destructor restores the runner at the end of the pass.
        FileChoice choice;
        choice.name = c.typed;
        choice.filter = c.chosenFilter;
        TSaveDialog dialog;
        dialog.Filter = "*.MPG|*.mpg|*.AVI|*.avi|Any|*.*|";
        dialog.FilterIndex = 0;
        dialog.DefaultExt = "mpg";
        ASSERT_TRUE(dialog.Execute());
        EXPECT_EQ(choice.asked.Kind, TFileDialogKind::Save);
        EXPECT_EQ(choice.asked.FilterIndex, 0); // index 0 asks for the first filter
        EXPECT_EQ(choice.asked.Filters.size(), 3u);
        EXPECT_EQ(dialog.FileName, c.expected) << c.typed;
        // The request counts filters from 0 and the dialog from 1, so choosing 1 leaves 2 in the
        // dialog.
        EXPECT_EQ(dialog.FilterIndex, c.chosenFilter + 1);
    }
    FileChoice open;
    open.name = "/tmp/clip";
    TOpenDialog dialog;
    dialog.Filter = "Video Files|*.AVI;*.MKV|";
    dialog.FilterIndex = 1;
    dialog.DefaultExt = "avi";
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, "/tmp/clip"); // an open dialog takes the name as it is
    // The runner now returns false before it writes a name, as if the user had cancelled, and the
    // dialog must leave FileName alone.
    open.cancel = true;
    dialog.FileName = "kept";
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, "kept");
}
