// The main window's option controls, window dragging, drop hints and menus.
#include "app/p_main.h"

#include "app/p_about.h"
#include "app/p_effects.h"
#include "app/p_main_fields.h"
#include "app/p_main_rules.h"
#include "app/p_showdragaudio.h"
#include "app/p_showdragvideo.h"
#include "app/p_videolength.h"
#include "app/p_windowdrag.h"
#include "app/p_windows.h"
#include "audioeditor/AudioEditor2.h"
#include "controls/RzPathBar.h"
#include "controls/RzTabs.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Guard.h"
#include "platform/gui/Image.h"
#include "platform/rtl/FileUtils.h"

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QUrl>
#include <QWindow>

namespace app {

// Wires signals to handlers, so the option widgets and both pages must exist before it runs. The
// handlers that use the window as context are dropped by Qt when it is destroyed, so their
// captured pointers to it are not used after that.
void Tmain::ConnectOptionControls() {
    // A "Change To" enables its field, "Original" disables it.
    const std::pair<QRadioButton*, QWidget*> enabling[] = {
        {radio_changevolume, spin_volume},
        {radio_changetempo, spin_tempo},
        {radio_changemotion, spin_motion},
    };
    // toggled fires both when a button becomes checked and when another choice in its group
    // unchecks it, so a single connection enables and disables the field. It also follows
    // setChecked from code.
    for (const auto& [change, field] : enabling)
        connect(change, &QRadioButton::toggled, field, &QWidget::setEnabled);
    // Either delay enables the delay field, "Original" disables it.
    for (QRadioButton* delay : {radio_delayvideo, radio_delayaudio})
        connect(delay, &QRadioButton::clicked, this, platform::Guarded([this, delay] {
                    edit_delaytime->setEnabled(delay->isChecked());
                }));
    // clicked, unlike toggled, comes only from a click and not from setChecked, so code that
    // selects a delay choice itself must also set the enabled state of edit_delaytime.
    connect(radio_delay, &QRadioButton::clicked, this,
            platform::Guarded([this] { edit_delaytime->setEnabled(!radio_delay->isChecked()); }));

    AcceptDigitsOnly(edit_delaytime);
    edit_delaytime->Repair = [](std::string_view text) { return RepairDelayText(text); };

    connect(radio_original2, &QRadioButton::clicked, this,
            platform::Guarded([this] { radio_original2Click(); }));
    connect(radio_custom2, &QRadioButton::clicked, this,
            platform::Guarded([this] { radio_custom2Click(); }));
    connect(radio_crop, &QRadioButton::clicked, this,
            platform::Guarded([this] { radio_cropClick(); }));
    connect(bt_setcrop, &QPushButton::clicked, this,
            platform::Guarded([this] { bt_setcropClick(); }));
    // Both size fields share one handler, which tells them apart by address. textChanged also
    // fires on setValue, so values written by code reach SizeFieldChanged too unless the field's
    // signals are blocked.
    for (TSpinEdit* size : {EdCustomWidth2, EdCustomHeight2})
        connect(size, &QSpinBox::textChanged, this,
                platform::Guarded([this, size] { SizeFieldChanged(*size); }));
    // clicked stays silent on setChecked, so the handlers can uncheck this box without running
    // cb_proportion2Click again.
    connect(cb_proportion2, &QCheckBox::clicked, this,
            platform::Guarded([this] { cb_proportion2Click(); }));

    connect(Button3, &QPushButton::clicked, this,
            platform::Guarded([] { Windows().effects->exec(); }));
    connect(HelpContents, &QAction::triggered, this, platform::Guarded([] {
                // Without a browser the desktop only logs a line: the user is told where help is.
                if (!QDesktopServices::openUrl(QUrl(QString::fromLatin1(kHelpPage))))
                    platform::MessageBox(std::string("Cannot open a browser. The help is at ") +
                                             kHelpPage,
                                         "Help", platform::MB_ICONWARNING);
            }));
    connect(About1, &QAction::triggered, this, platform::Guarded([] { Windows().about->exec(); }));

    // The window drags from its background, the page control, the pages and every option
    // panel but "Image Effects"; the drop hints follow the mouse over the pages.
    auto* drag = new TWindowDrag(this, [this] {
        // The window handle is null until the native window has been created; a drag before that
        // is ignored.
        if (windowHandle())
            windowHandle()->startSystemMove();
    });
    for (QWidget* area : std::initializer_list<QWidget*>{
             fClient, RzPageControl1, TabSheet1, TabSheet2, panel_sound, panel_sync, panel_volume,
             panel_tempo, panel_motion, panel_size})
        drag->AddArea(area);
    for (QWidget* area : std::initializer_list<QWidget*>{
             fClient, RzPageControl1, TabSheet1, TabSheet2, Image_start, Image_end, AudioEditor1}) {
        // Without tracking, Qt sends mouse moves only while a button is held, and the drop hints
        // would not follow a plain hover.
        area->setMouseTracking(true);
        area->installEventFilter(this);
    }
}

// Locks every size control, the crop button included, and puts the source's own frame size back
// into the fields.
void Tmain::radio_original2Click() {
    for (QWidget* control : std::initializer_list<QWidget*>{EdCustomWidth2, EdCustomHeight2,
                                                            cb_proportion2, cb_pad, bt_setcrop})
        control->setEnabled(false);
    // Disabled fields still emit textChanged on setValue. With the proportion box checked, writing
    // the width therefore also writes the height through SizeFieldChanged; the explicit height
    // that follows makes the source's height the last one written.
    EdCustomWidth2->setValue(fVideoInfo.Video.Width);
    EdCustomHeight2->setValue(fVideoInfo.Video.Height);
}

void Tmain::radio_custom2Click() {
    for (QWidget* control :
         std::initializer_list<QWidget*>{EdCustomWidth2, EdCustomHeight2, cb_proportion2, cb_pad})
        control->setEnabled(true);
    bt_setcrop->setEnabled(false);
}

// Cropping takes its size from elsewhere than the two fields, so they are locked together with the
// proportion and padding boxes, and only the crop button opens.
void Tmain::radio_cropClick() {
    for (QWidget* control :
         std::initializer_list<QWidget*>{EdCustomWidth2, EdCustomHeight2, cb_proportion2, cb_pad})
        control->setEnabled(false);
    bt_setcrop->setEnabled(true);
}

// Keeps the other size field in proportion to the one just changed, and does nothing while the
// proportion box is unchecked.
void Tmain::SizeFieldChanged(TSpinEdit& changed) {
    if (!cb_proportion2->isChecked())
        return;
    const bool width = &changed == EdCustomWidth2;
    TSpinEdit& partner = width ? *EdCustomHeight2 : *EdCustomWidth2;
    const int64_t videoWidth = fVideoInfo.Video.Width;
    const int64_t videoHeight = fVideoInfo.Video.Height;
    // The changed field's source extent goes first and its partner's second: a new width passes
    // video width then height, a new height passes them swapped. The partner's maximum is handed
    // over as the limit for the result.
    const auto size =
        ProportionalPartner(changed.text().toStdString(), width ? videoWidth : videoHeight,
                            width ? videoHeight : videoWidth, partner.maximum());
    // No result means the partner keeps its present value and the box stays checked.
    if (!size)
        return;
    {
        // The partner's own change handler stays out while its text is written.
        const QSignalBlocker suspended(partner);
        partner.setValue(static_cast<int>(size->Partner));
    }
    if (size->Uncheck)
        cb_proportion2->setChecked(false);
}

void Tmain::cb_proportion2Click() {
    // The width leads here: a click on the box may rewrite the height but leaves the width as it
    // is.
    const ProportionClick click =
        ProportionClicked(cb_proportion2->isChecked(), EdCustomWidth2->text().toStdString(),
                          EdCustomHeight2->text().toStdString(), fVideoInfo.Video.Width,
                          fVideoInfo.Video.Height, EdCustomHeight2->maximum());
    if (click.Height) {
        // Blocked so that the new height does not come back through SizeFieldChanged and rewrite
        // the width it was derived from.
        const QSignalBlocker suspended(EdCustomHeight2);
        EdCustomHeight2->setValue(static_cast<int>(*click.Height));
    }
    if (click.Uncheck)
        cb_proportion2->setChecked(false);
}

// Shows or hides both drop hints for a mouse position given in fClient's coordinates. A hint
// appears only while the mouse is in its zone and its path bar names no existing file, so a page
// that has its file loaded shows none. The file check is repeated on every mouse move.
void Tmain::MouseOverClient(QPoint client) {
    const struct {
        QRect zone;
        QWidget* hint;
        const controls::TRzPathBar* loaded;
        QPoint offset;
    } hints[] = {
        {kVideoDropZone, Windows().showdragvideo, label_videoname, {100, 210}},
        {kAudioDropZone, Windows().showdragaudio, label_audioname, {485, 210}},
    };
    for (const auto& h : hints) {
        if (!h.hint)
            continue;
        // A hint stays only while the mouse is over its zone, so none is left on the screen.
        if (h.zone.contains(client) && !platform::FileExists(h.loaded->Text())) {
            // The offset counts from the window's top-left corner, not from the mouse: with the
            // window at (300, 200) the video hint goes to (400, 410) and the audio hint to (785,
            // 410).
            h.hint->move(pos() + h.offset);
            h.hint->show();
        } else {
            h.hint->hide();
        }
    }
}

// Needed wherever the hints must go without a mouse move to trigger MouseOverClient, such as on a
// resize or when the mouse leaves. A hint window that does not exist yet is skipped.
void Tmain::HideDropHints() {
    for (QWidget* hint : {static_cast<QWidget*>(Windows().showdragvideo),
                          static_cast<QWidget*>(Windows().showdragaudio)})
        if (hint)
            hint->hide();
}

// Only observes the watched widgets: each path ends in the base filter, so moves and resizes still
// reach the widget itself.
bool Tmain::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Resize:
        // Only the two pages carry a path bar; a resize of the other watched widgets needs no new
        // layout.
        if (widget == TabSheet1 || widget == TabSheet2)
            PlacePathBars();
        break;
    case QEvent::MouseMove:
        // The event's position is local to the widget under the mouse, while the drop zones are in
        // fClient's coordinates. mapTo requires fClient to be that widget or one of its ancestors,
        // so a newly watched area must lie inside fClient.
        MouseOverClient(
            widget->mapTo(fClient, static_cast<QMouseEvent*>(event)->position().toPoint()));
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void Tmain::PlacePathBars() {
    // Each page ends with its path bar.
    const std::pair<QWidget*, controls::TRzPathBar*> bars[] = {{TabSheet1, label_videoname},
                                                               {TabSheet2, label_audioname}};
    // The bar keeps its height and takes the page's full width: on a page 400 high, a bar 20 high
    // starts at y = 380.
    for (const auto& [page, bar] : bars)
        bar->setGeometry(0, page->height() - bar->height(), page->width(), bar->height());
}

void Tmain::resizeEvent(QResizeEvent* event) {
    HideDropHints();
    QWidget::resizeEvent(event);
}

void Tmain::leaveEvent(QEvent* event) {
    HideDropHints();
    QWidget::leaveEvent(event);
}

// Cancels whichever job runningjob names. The jobs' values are distinct, so at most one of them is
// stopped; when none matches, only the flag is set.
void Tmain::CancelRunningJob() {
    // Set before any stop, so code that runs while the job is being stopped already sees the
    // cancellation.
    jobcancelled = true;
    // The length reader is held by a pointer that may be null, unlike the three encoders, which
    // are members of the window.
    if (runningjob == MainJob::VideoLength && fLengthRead)
        fLengthRead->Stop();
    const std::pair<MainJob, engine::TFFEncoder*> jobs[] = {
        {MainJob::Cut, &FFvideo}, {MainJob::Prepare, &FFprepare}, {MainJob::Mux, &FFmux}};
    for (const auto& [job, encoder] : jobs)
        if (job == runningjob) {
            // A failed stop is reported to the user here and does not travel on to the caller,
            // which can carry on with its own work.
            try {
                encoder->Stop(true);
            } catch (const std::exception& e) {
                platform::HandleException(e);
            }
        }
}

} // namespace app
