/*
 * Drives the main window as a user would, with clicks, keys and pointer moves, and checks which
 * fields, hints and windows respond. Events are sent straight to the widgets and handled before
 * the call returns, so the checks can follow at once. Modal windows block their caller, so a test
 * arranges the closing before it opens one. Clipboard, address handler and message handler are
 * shared by the whole process, so tests set them before use, and the handlers are put back
 * afterwards. The last test checks where the media libraries are looked for and that they load.
 */
#include "KeyInput.h"
#include "MainWindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QGroupBox>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "app/p_about.h"
#include "app/p_effects.h"
#include "app/p_main_engine.h"
#include "app/p_main_fields.h"
#include "app/p_showdragaudio.h"
#include "app/p_showdragvideo.h"
#include "app/p_windowdrag.h"
#include "controls/RXSlider.h"
#include "controls/RzPathBar.h"
#include "controls/RzTabs.h"

// The main window's layout, option controls, drop hints and menus.

namespace {

using test::MainWindowTest;

// Sends the focus event directly, so the field runs its leave handling even when the window is not
// active and never had the focus.
void Leave(QWidget* widget) {
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(widget, &out);
}

// A move with no button held, as when the pointer only passes over the widget. The real cursor
// stays where it is.
void MouseMove(QWidget* widget, QPoint at) {
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
}

// Closes the modal window that the next call opens, and tells which one it was.
std::shared_ptr<QWidget*> CloseNextModal() {
    // The timer fills this in after the function has returned, so the caller and the timer's
    // function share ownership of the slot.
    auto shown = std::make_shared<QWidget*>(nullptr);
    // A zero timer fires only when an event loop runs, which here is the loop of the modal window
    // itself. The call must therefore come before the action that opens the window.
    QTimer::singleShot(0, [shown] {
        *shown = QApplication::activeModalWidget();
        // Without a modal window the slot stays null, and the caller's comparison fails instead of
        // the test hanging or crashing here.
        if (*shown)
            (*shown)->close();
    });
    return shown;
}

} // namespace

TEST_F(MainWindowTest, WindowLayout) {
    EXPECT_EQ(Main().windowTitle(), "Vantrel V5.6.4");
    EXPECT_EQ(Main().Client()->size(), QSize(988, 681));
    EXPECT_EQ(Main().RzPageControl1->geometry(), QRect(1, 1, 987, 447));
    // Each rectangle is x, y, width, height, relative to the client area that is checked as the
    // parent below.
    const std::pair<QWidget*, QRect> places[] = {
        {Main().panel_sound, {51, 449, 262, 51}},    {Main().panel_volume, {51, 509, 262, 51}},
        {Main().panel_tempo, {51, 567, 262, 51}},    {Main().panel_size, {324, 449, 341, 117}},
        {Main().panel_effects, {324, 571, 341, 47}}, {Main().panel_sync, {674, 450, 268, 80}},
        {Main().panel_motion, {675, 535, 266, 52}},  {Main().BitBtn9, {430, 625, 166, 48}},
    };
    for (const auto& [widget, place] : places) {
        EXPECT_EQ(widget->geometry(), place) << widget->metaObject()->className();
        EXPECT_EQ(widget->parentWidget(), Main().Client());
    }
    EXPECT_EQ(Main().BitBtn9->text(), "  Mux");
    // Each page ends with its path bar, below the range sliders.
    ASSERT_EQ(Main().RzPageControl1->PageCount(), 2);
    const std::pair<QWidget*, QWidget*> pages[] = {{Main().TabSheet1, Main().label_videoname},
                                                   {Main().TabSheet2, Main().label_audioname}};
    for (const auto& [page, bar] : pages) {
        // QRect::bottom() is the last row inside the rectangle, one less than y plus height, so 1
        // is added to compare it with the page height.
        EXPECT_EQ(bar->geometry().bottom() + 1, page->height());
        EXPECT_LE(Main().split_end->geometry().bottom(), bar->y());
    }
    EXPECT_EQ(Main().audiolength, 100);
}

TEST_F(MainWindowTest, OptionButtonsEnableTheirFields) {
    struct Case {
        QRadioButton* click;
        QWidget* field;
        bool enabled;
    };
    app::Tmain& m = Main();
    // The rows run in order on one window. The delay field goes on, off and on again, so the
    // second and third rows each need a real change and cannot pass on a state left by the row
    // before.
    const Case cases[] = {
        {m.radio_delayvideo, m.edit_delaytime, true},
        {m.radio_delay, m.edit_delaytime, false},
        {m.radio_delayaudio, m.edit_delaytime, true},
        {m.radio_changevolume, m.spin_volume, true},
        {m.radio_originalvolume, m.spin_volume, false},
        {m.radio_changetempo, m.spin_tempo, true},
        {m.radio_changemotion, m.spin_motion, true},
        {m.radio_originalmotion, m.spin_motion, false},
    };
    for (const Case& c : cases) {
        c.click->click();
        EXPECT_EQ(c.field->isEnabled(), c.enabled) << c.click->text().toStdString();
    }

    // The video supplies the 160 x 120 size that "Original" must restore at the end.
    m.loadvideofile(test::MediaFixture(test::RedThenBlue(false)));
    QWidget* const sizeControls[] = {m.EdCustomWidth2, m.EdCustomHeight2, m.cb_proportion2,
                                     m.cb_pad, m.bt_setcrop};
    // The five flags follow the order of sizeControls: width, height, proportion, pad and the crop
    // button. Custom size and cropping enable opposite sets, and the original size enables none.
    const std::pair<QRadioButton*, std::array<bool, 5>> sizeCases[] = {
        {m.radio_custom2, {true, true, true, true, false}},
        {m.radio_crop, {false, false, false, false, true}},
        {m.radio_original2, {false, false, false, false, false}},
    };
    for (const auto& [radio, enabled] : sizeCases) {
        radio->click();
        for (size_t i = 0; i < enabled.size(); ++i)
            EXPECT_EQ(sizeControls[i]->isEnabled(), enabled[i]) << radio->text().toStdString() << i;
    }
    // "Original" puts the video's size back.
    m.radio_custom2->click();
    // With "Proportion" on, the width set next would also change the height.
    m.cb_proportion2->setChecked(false);
    m.EdCustomWidth2->setValue(50);
    m.radio_original2->click();
    EXPECT_EQ(m.EdCustomWidth2->value(), 160);
    EXPECT_EQ(m.EdCustomHeight2->value(), 120);
}

TEST_F(MainWindowTest, FieldsTakeDigitsAndRepairTheirText) {
    app::Tmain& m = Main();
    // The delay and volume fields are disabled until these options are chosen, and a disabled
    // widget takes no keys.
    m.radio_delayvideo->click();
    m.radio_changevolume->click();
    struct Case {
        QWidget* field;
        QString typed;
        QString left;
    };
    // "5a000" loses its letter while being typed and becomes 5000, which leaving the field lowers
    // to 3600. "9x" becomes 9, below the volume's minimum, and is raised to 20.
    const Case cases[] = {
        {m.edit_delaytime, "5a000", "3600"}, {m.edit_delaytime, "", "1"},
        {m.edit_delaytime, "12", "12"},      {m.spin_volume, "9x", "20"},
        {m.spin_volume, "", "20"},           {m.spin_volume, "150", "150"},
    };
    for (const Case& c : cases) {
        // A field is either a plain line edit or a spin edit that holds one. The keys and the
        // leave event go to the field itself, while the text is read from the line edit.
        auto* edit = qobject_cast<QLineEdit*>(c.field);
        auto* spin = dynamic_cast<app::TSpinEdit*>(c.field);
        QLineEdit* line = edit ? edit : spin->Edit();
        line->clear();
        test::Type(c.field, c.typed);
        Leave(c.field);
        EXPECT_EQ(line->text(), c.left) << c.typed.toStdString();
    }
}

TEST_F(MainWindowTest, FieldsTakeShortcutsButOnlyDigits) {
    app::Tmain& m = Main();
    // These clicks enable the fields used in the table. "Proportion" is turned off so that setting
    // the width does not rewrite the height.
    m.radio_delayvideo->click();
    m.radio_changevolume->click();
    m.radio_changemotion->click();
    m.radio_custom2->click();
    m.cb_proportion2->setChecked(false);
    using namespace test;
    struct Case {
        QWidget* field;
        QString start;
        QString clipboard;
        Keystrokes keys;
        QString text;
    };
    // The keys act in sequence on the start text. In the navigation row, "123" loses its first
    // digit to Home and Delete; End and Left then put the cursor between 2 and 3, and 9 gives
    // "293". In the cut row, "12" goes to the clipboard, 3 is typed and the paste gives "312".
    const Case cases[] = {
        // Select-all: the typed digits replace the text.
        {m.edit_delaytime, "1", "", {kSelectAll, "2"}, "2"},
        {m.EdCustomWidth2, "640", "", {kSelectAll, "320"}, "320"},
        {m.spin_volume, "150", "", {kSelectAll, "80"}, "80"},
        // Copy, cut and paste of digits.
        {m.EdCustomWidth2, "64", "", {kSelectAll, kCopy, kEnd, kPaste}, "6464"},
        {m.edit_delaytime, "12", "", {kSelectAll, kCut, "3", kPaste}, "312"},
        {m.spin_motion, "45", "0", {kEnd, kShiftInsert}, "450"},
        // A paste that holds anything but digits is refused.
        {m.edit_delaytime, "12", "4a", {kEnd, kPaste}, "12"},
        {m.EdCustomHeight2, "64", "1,5", {kEnd, kShiftInsert}, "64"},
        {m.spin_volume, "150", " 3", {kSelectAll, kPaste}, "150"},
        // Undo and redo.
        {m.edit_delaytime, "12", "", {kBackspace, kUndo}, "12"},
        {m.edit_delaytime, "12", "", {kBackspace, kUndo, kRedo}, "1"},
        // Navigation and editing keys; the spin edit's arrows step it.
        {m.edit_delaytime, "123", "", {kHome, kDelete, kEnd, kLeft, "9"}, "293"},
        {m.spin_motion, "100", "", {kUp}, "101"},
        // Letters, spaces and a Control shortcut with a letter as its text type nothing.
        {m.edit_delaytime, "12", "", {"a b", Key{Qt::Key_B, Qt::ControlModifier, "b"}}, "12"},
    };
    for (const Case& c : cases) {
        auto* spin = dynamic_cast<app::TSpinEdit*>(c.field);
        QLineEdit* line = spin ? spin->Edit() : qobject_cast<QLineEdit*>(c.field);
        if (spin)
            spin->setValue(c.start.toInt());
        else
            line->setText(c.start);
        // Set for each row, even to an empty text, so that digits copied or cut by an earlier row
        // cannot be pasted by a later one.
        QGuiApplication::clipboard()->setText(c.clipboard);
        Send(c.field, c.keys);
        // The row number is the distance of the reference from the start of the table, which works
        // because the loop does not copy the rows.
        EXPECT_EQ(line->text().toStdString(), c.text.toStdString()) << "case " << &c - cases;
    }
}

TEST_F(MainWindowTest, ProportionalSize) {
    app::Tmain& m = Main();
    m.loadvideofile(test::MediaFixture(test::RedThenBlue(false))); // 160 x 120
    m.radio_custom2->click();
    // Setting a value from code moves the partner just as typing does: 321 * 120 / 160 = 240.75
    // here, and below a height of 90 gives 90 * 160 / 120 = 120.
    m.EdCustomWidth2->setValue(321);
    EXPECT_EQ(m.EdCustomHeight2->value(), 241); // 240.75
    m.EdCustomHeight2->setValue(90);
    EXPECT_EQ(m.EdCustomWidth2->value(), 120);

    // Clicking "Proportion" on again makes the height follow the width.
    m.cb_proportion2->click();
    // "Proportion" is off after the first click, so the height keeps its 90 until the second click
    // recomputes it as 400 * 120 / 160 = 300.
    m.EdCustomWidth2->setValue(400);
    EXPECT_EQ(m.EdCustomHeight2->value(), 90);
    m.cb_proportion2->click();
    EXPECT_EQ(m.EdCustomHeight2->value(), 300);

    // A partner above 10000 is clamped and "Proportion" is unchecked.
    m.EdCustomHeight2->setValue(9000);
    // 9000 * 160 / 120 would be 12000.
    EXPECT_EQ(m.EdCustomWidth2->value(), 10000);
    EXPECT_FALSE(m.cb_proportion2->isChecked());
}

TEST_F(MainWindowTest, DropHintsWhileNothingIsLoaded) {
    app::Tmain& m = Main();
    // A position other than the origin makes the checks below tell screen coordinates from window
    // coordinates.
    m.move(40, 30);
    QWidget* video = app::Windows().showdragvideo;
    QWidget* audio = app::Windows().showdragaudio;
    const QPoint inVideoZone = app::Tmain::kVideoDropZone.center();
    const QPoint inAudioZone = app::Tmain::kAudioDropZone.center() + QPoint(60, 0);

    MouseMove(m.Client(), inVideoZone);
    EXPECT_TRUE(video->isVisible());
    EXPECT_FALSE(audio->isVisible());
    // The hint stands at a fixed offset from the window, not at the pointer.
    EXPECT_EQ(video->pos(), m.pos() + QPoint(100, 210));
    MouseMove(m.Client(), inAudioZone);
    EXPECT_FALSE(video->isVisible());
    EXPECT_TRUE(audio->isVisible());
    EXPECT_EQ(audio->pos(), m.pos() + QPoint(485, 210));
    // This point lies outside both zones, so the visible hint has to go.
    MouseMove(m.Client(), {5, 5});
    EXPECT_FALSE(audio->isVisible());

    // Once a video is loaded, the same pointer position no longer brings up the video hint.
    m.loadvideofile(test::MediaFixture(test::RedThenBlue(false)));
    MouseMove(m.Client(), inVideoZone);
    EXPECT_FALSE(video->isVisible());
}

// Stands in for the browser. QDesktopServices calls the handler's slot by its name, so the class
// needs Q_OBJECT and a slot that takes a QUrl; the moc include at the end of the file supplies the
// code for it.
class HelpPageCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

// A press only arms the window move; it starts when the pointer moves with the button held.
TEST(WindowDrag, AClickIsNotAMove) {
    QWidget area;
    area.resize(200, 100);
    auto* control = new QWidget(&area);
    control->setGeometry(150, 0, 50, 50);
    int moves = 0;
    app::TWindowDrag drag(nullptr, [&] { ++moves; });
    drag.AddArea(&area);
    // As Qt reports them, a move carries no button of its own, only the buttons held; a press or
    // release names the left button, and the held state is the one after the event.
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, area.mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&area, &event);
    };
    // One pixel beyond the platform's drag distance, whatever that is set to.
    const int far = QApplication::startDragDistance() + 1;

    send(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    EXPECT_EQ(moves, 0); // a press alone
    send(QEvent::MouseButtonRelease, {10, 10}, Qt::NoButton);
    send(QEvent::MouseMove, {10 + far, 10}, Qt::NoButton);
    EXPECT_EQ(moves, 0); // a click, then the pointer moves without a button

    send(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    send(QEvent::MouseMove, {11, 10}, Qt::LeftButton);
    EXPECT_EQ(moves, 0); // within the drag distance
    send(QEvent::MouseMove, {10 + far, 10}, Qt::LeftButton);
    EXPECT_EQ(moves, 1);
    send(QEvent::MouseMove, {20 + far, 10}, Qt::LeftButton);
    EXPECT_EQ(moves, 1); // one move per press

    // A press that a control inside passed on does not arm.
    send(QEvent::MouseButtonRelease, {20 + far, 10}, Qt::NoButton);
    // The point is inside the control, which covers columns 150 to 199, but the event goes to the
    // area, as Qt passes on a press that a child ignores. The long move that follows must not
    // start a window move.
    send(QEvent::MouseButtonPress, {160, 10}, Qt::LeftButton);
    send(QEvent::MouseMove, {100, 10}, Qt::LeftButton);
    EXPECT_EQ(moves, 1);
}

TEST_F(MainWindowTest, Menus) {
    HelpPageCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    Main().HelpContents->trigger();
    // Removed before the second trigger, which has to reach the platform, and before the catcher
    // goes out of scope.
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0].toString().toStdString(), app::Tmain::kHelpPage);
    EXPECT_EQ(Main().HelpContents->shortcut(), QKeySequence(Qt::Key_F1));

    // With no browser (the offscreen platform opens no address), a message gives the address.
    std::vector<platform::TMessageBoxRequest> messages;
    const platform::TMessageBoxHandler previous =
        platform::SetMessageBoxHandler([&](const platform::TMessageBoxRequest& request) {
            messages.push_back(request);
            return platform::IDOK;
        });
    Main().HelpContents->trigger();
    // The handler refers to the local list of messages, so it must not stay installed after this
    // test.
    platform::SetMessageBoxHandler(previous);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].Text.find(app::Tmain::kHelpPage), std::string::npos);

    // Armed first, because the trigger below does not return until the About window is closed.
    const auto shown = CloseNextModal();
    Main().About1->trigger();
    EXPECT_EQ(*shown, app::Windows().about);

    // Shown first, so that the hidden state after Exit proves that the action closed the window.
    Main().show();
    Main().Exit1->trigger();
    EXPECT_FALSE(Main().isVisible());
}

TEST_F(MainWindowTest, TransformWindowKeepsItsChoices) {
    const auto shown = CloseNextModal();
    // Both transpose boxes are checked together: opening and closing the window must neither clear
    // them nor treat them as exclusive.
    app::Windows().effects->ck_transpose1->setChecked(true);
    app::Windows().effects->ck_transpose2->setChecked(true);
    Main().Button3->click();
    EXPECT_EQ(*shown, app::Windows().effects);
    EXPECT_TRUE(app::Windows().effects->ck_transpose1->isChecked());
    EXPECT_TRUE(app::Windows().effects->ck_transpose2->isChecked());
    EXPECT_FALSE(app::Windows().effects->ck_hflip->isChecked());
}

TEST(EngineFolder, BesideTheCLibrary) {
    const std::string system = app::getsystemfolder();
    ASSERT_FALSE(system.empty());
    EXPECT_EQ(system.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(system + "libc.so.6")) << system;
    // The folder name is appended without a separator, so it relies on the system folder ending in
    // a slash, as checked above.
    EXPECT_EQ(app::enginefolder(), system + "vntl/ff");
    // The folder is not there: the loader finds the system's libraries by their sonames, so
    // the first attempt loads them.
    engine::TFFEncoder encoder;
    EXPECT_TRUE(encoder.LoadLibraries(app::enginefolder())) << encoder.LastErrMsg;
    // A second load on an encoder that already has its libraries must succeed too.
    EXPECT_TRUE(app::LoadEngineLibraries(encoder));
}

#include "main_window_controls_test.moc"
