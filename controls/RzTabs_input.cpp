// The tab control's input: hit-testing, selection by mouse press, keyboard and accelerator,
// hot tracking with its polling timer and per-tab hints.
#include "controls/DeletionGuard.h"
#include "controls/RzTabs.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>

namespace controls {

namespace {

// The accelerator character of a caption (after a single "&"), 0 for none.
QChar AcceleratorOf(const std::string& caption) {
    // The search runs on UTF-16 text, so an accented letter after the mark counts as one
    // character. A final "&" has nothing after it and gives 0. In "Save && E&xit" the doubled mark
    // is skipped as a pair and x is returned.
    const QString text = QString::fromStdString(caption);
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        if (text[i + 1] != u'&')
            return text[i + 1];
        ++i; // "&&" is a plain "&"
    }
    return QChar();
}

// TabRowRect names the last pixel of the row on the right and at the bottom (width() - 1, height()
// - 1), so one is added where that pixel must still count as inside.
TRect InclusiveToExclusive(const TRect& r) {
    return {r.Left, r.Top, r.Right + 1, r.Bottom + 1};
}

} // namespace

// ---- Hit test ----

int TRzCustomTabControl::TabAtPoint(int x, int y) {
    const int count = TabCount();
    if (count == 0 || fFirstVisibleTab < 0)
        return -1;
    // A tab scrolled out of view cannot be hit. The rectangle is a quick test ahead of the region,
    // which decides at slanted or cut edges.
    auto hits = [&](int i) {
        if (!TabInView(i))
            return false;
        const TRect r = TabDisplayRect(i);
        if (!r.Contains(x, y))
            return false;
        const TRegion* region = TabRegion(i, r);
        return region && region->Contains(x, y);
    };
    // The selected tab can overlap its neighbours, so it gets the first chance at the point.
    if (fTabIndex >= 0 && fTabIndex < count && hits(fTabIndex))
        return fTabIndex;
    const int start = std::min(fFirstVisibleTab, count - 1);
    for (int step = 0, i = start; step < count; ++step, i = (i + 1) % count)
        if (i != fTabIndex && hits(i))
            return i;
    return -1;
}

// ---- Mouse ----

void TRzCustomTabControl::mousePressEvent(QMouseEvent* event) {
    TCustomControl::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    const TDeletionGuard guard(this);
    FireEvent(OnMouseDown, this, event->button(), event->modifiers(), at.x(), at.y());
    // The handler may have deleted or disabled the control, so both are tested before the
    // selection is touched.
    if (guard.Gone() || !isEnabled())
        return;
    const int i = TabAtPoint(at.x(), at.y());
    if (i >= 0 && fTabs.Items(i).Enabled) {
        // A press on the tab already selected takes the focus. If the focus is refused the press
        // ends here: no click is reported and fMouseDownTab keeps its earlier value.
        if (TabStop() && i == fTabIndex) {
            setFocus(Qt::MouseFocusReason);
            if (!hasFocus())
                return;
        }
        // The selection may stay as it was, so the click is reported only if i really became the
        // selected tab.
        SetTabIndex(i);
        if (guard.Gone())
            return;
        if (i == fTabIndex)
            DoTabClick();
        if (guard.Gone())
            return;
    }
    // This may be -1 or a disabled tab; StartTabDrag rules out both before it begins a drag.
    fMouseDownTab = i;
}

void TRzCustomTabControl::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (fHotTrack || fTabHints) {
        const int i = TabAtPoint(at.x(), at.y());
        if (i < 0) {
            const bool inRow = InclusiveToExclusive(TabRowRect()).Contains(at.x(), at.y());
            std::string remembered;
            if (fTabHints) {
                if (fHotTab >= 0 || inRow)
                    QToolTip::hideText();
                // LeaveHotTab copies fSavedHint to the tool tip. Over the empty part of the row
                // the hint is swapped out for that call and put back afterwards, so the control's
                // own hint is not lost.
                if (inRow)
                    std::swap(remembered, fSavedHint);
            }
            // Over the empty part of the tab row no hint shows; outside it the control's own.
            LeaveHotTab();
            if (fTabHints && inRow)
                fSavedHint = remembered;
        } else if (i != fHotTab) {
            fHotTab = i;
            if (fHotTrack) {
                fPartialRepaint = true;
                update(platform::ToQRect(InclusiveToExclusive(TabRowRect())));
            }
            if (fTabHints) {
                QToolTip::hideText();
                setToolTip(QString::fromStdString(fTabs.Items(i).Hint));
            }
            // The timer also runs when only hints are on, because HotTrackTick takes a tab's hint
            // down as well.
            if (!fHotTrackRunning)
                StartHotTrackTimer();
        }
    }
    TCustomControl::mouseMoveEvent(event);
    const TDeletionGuard guard(this);
    FireEvent(OnMouseMove, this, event->button(), event->modifiers(), at.x(), at.y());
    if (!guard.Gone())
        StartTabDrag(*event);
}

void TRzCustomTabControl::mouseReleaseEvent(QMouseEvent* event) {
    TCustomControl::mouseReleaseEvent(event);
    const QPoint at = event->position().toPoint();
    FireEvent(OnMouseUp, this, event->button(), event->modifiers(), at.x(), at.y());
}

void TRzCustomTabControl::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt hands the double click on as a press first, whose events may delete this control.
    const TDeletionGuard guard(this);
    TCustomControl::mouseDoubleClickEvent(event);
    if (!guard.Gone())
        FireEvent(OnDblClick, this);
}

// ---- Hot tracking ----

void TRzCustomTabControl::StartHotTrackTimer() {
    fHotTrackTimer->SetEnabled(true);
    fHotTrackRunning = true;
}

void TRzCustomTabControl::StopHotTrackTimer() {
    if (fHotTrackTimer)
        fHotTrackTimer->SetEnabled(false);
    fHotTrackRunning = false;
}

void TRzCustomTabControl::LeaveHotTab() {
    StopHotTrackTimer();
    fHotTab = -1;
    update(platform::ToQRect(InclusiveToExclusive(TabRowRect())));
    setToolTip(QString::fromStdString(fSavedHint));
}

void TRzCustomTabControl::HotTrackTick() {
    // Also ends hot tracking when the mouse left the control without another move.
    const QPoint at = mapFromGlobal(QCursor::pos());
    // A move from one tab to another is left to mouseMoveEvent; the tick acts only when the mouse
    // is over no tab.
    if (fHotTrackRunning && TabAtPoint(at.x(), at.y()) == -1)
        LeaveHotTab();
}

void TRzCustomTabControl::SetHint(const std::string& value) {
    // fSavedHint keeps the control's own hint while the tool tip shows a tab's; LeaveHotTab brings
    // it back.
    fSavedHint = value;
    setToolTip(QString::fromStdString(value));
}

// ---- Keyboard ----

int TRzCustomTabControl::KeyTarget(int key) {
    // OnChanging may delete this control: the search then ends at once (the caller checks).
    const TDeletionGuard guard(this);
    const int count = TabCount();
    const bool standard = fTabSequence == tsStandard;
    if (key == Qt::Key_Home || key == Qt::Key_End) {
        // Home means the left or top end of the row as seen. With toLeft and the standard sequence
        // tab 0 lies at the bottom, so Home starts its search at count - 1.
        const bool swapped = fTabOrientation == toLeft ? standard : !standard;
        const bool upward = (key == Qt::Key_Home) != swapped;
        // The search stops at the current tab if nothing nearer the end can be selected.
        // guard.Gone() is tested right after TabSelectable, so fTabIndex is not read again once
        // the control is gone.
        for (int i = upward ? 0 : count - 1; i >= 0 && i < count; i += upward ? 1 : -1)
            if (i == fTabIndex || TabSelectable(i) || guard.Gone())
                return i;
        return fTabIndex;
    }
    const bool rightDown = key == Qt::Key_Right || key == Qt::Key_Down;
    if (!rightDown && key != Qt::Key_Left && key != Qt::Key_Up)
        return -2; // not a selection key
    const bool rightDownIsNext = (fTabOrientation != toLeft) == standard;
    const bool next = rightDown == rightDownIsNext;
    int i = fTabIndex;
    for (int step = 0; step < count; ++step) {
        // With no selection (-1) a step forward gives 0 and a step back count - 1. A full round
        // comes back to the current tab, which the caller takes as no move.
        i = next ? (i + 1) % count : (i <= 0 ? count - 1 : i - 1);
        if (i == fTabIndex || TabSelectable(i) || guard.Gone())
            return i;
    }
    return fTabIndex;
}

void TRzCustomTabControl::keyPressEvent(QKeyEvent* event) {
    TCustomControl::keyPressEvent(event);
    if (TabCount() == 0)
        return;
    const TDeletionGuard guard(this);
    const int found = KeyTarget(event->key());
    if (guard.Gone() || found == -2)
        return;
    // The key is used up even when the selection stays, so it does not travel on to the parent.
    event->accept();
    if (found != fTabIndex) {
        // KeyTarget has already put this tab through TabSelectable.
        SetTabIndexInternally(found);
        if (!guard.Gone())
            DoTabClick();
    }
}

bool TRzCustomTabControl::DialogChar(int key) {
    if (!isVisible() || !isEnabled())
        return false;
    const QChar typed = QChar(key).toUpper();
    for (int i = 0; i < TabCount(); ++i) {
        const TRzTabData& tab = fTabs.Items(i);
        if (!tab.Enabled || !tab.Visible || AcceleratorOf(tab.Caption).toUpper() != typed)
            continue;
        setFocus(Qt::ShortcutFocusReason);
        // The tab is selected only if the focus could be taken; the key counts as handled either
        // way.
        if (hasFocus()) {
            const TDeletionGuard guard(this);
            SetTabIndex(i);
            if (!guard.Gone() && i == fTabIndex)
                DoTabClick();
        }
        return true;
    }
    return false;
}

bool TRzCustomTabControl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const auto* widget = qobject_cast<QWidget*>(watched);
        // Ctrl+Alt is left alone, since AltGr arrives as that pair on Windows. Returning true
        // keeps a matched key from the watched widget.
        if ((key->modifiers() & Qt::AltModifier) && !(key->modifiers() & Qt::ControlModifier) &&
            widget && widget->window() == window() && DialogChar(key->key()))
            return true;
    }
    return TCustomControl::eventFilter(watched, event);
}

} // namespace controls
