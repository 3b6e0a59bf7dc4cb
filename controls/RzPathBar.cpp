/*
 * Lays out and paints a row of path items with separators between them, and turns mouse, drag and
 * tooltip events into item states, clicks and menus. Painting stores each item's screen rectangle,
 * and the hit tests read those rectangles, so the mouse code works on the layout as last painted.
 * A press marks an item, moves change its look, and the release or the context menu event takes
 * the mark off and runs the item. An item can be linked to a QAction, whose text, tooltip and
 * image index flow into it and can be written back. Event handlers may delete the bar, so code
 * that goes on after one checks a deletion guard first.
 */
#include "controls/RzPathBar.h"

#include "controls/DeletionGuard.h"
#include "controls/RzGrafx.h"
#include "platform/gui/Guard.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QToolTip>
#include <QVariant>
#include <memory>
#include <utility>

namespace controls {

namespace {

// Pixels kept free between two items; painting advances by this much whatever the width of the
// separator text.
constexpr int kSeparatorWidth = 20;
// The child of an action that holds the handler an item assigned to it.
constexpr const char* kExecuteHandlerName = "RzPathItemExecute";

std::string ActionText(const QAction& action) {
    return action.text().toStdString();
}

} // namespace

// ---- Items ----

TRzPathItem::~TRzPathItem() {
    // Unlinking here is required, not just tidy: the link to the action captures this item and has
    // no context object that would end it.
    SetAction(nullptr);
}

// Replacing one action by another reports -1 and then +1 to the bar, so its count of linked items
// comes out unchanged. Setting the same action again returns early and leaves the item's values
// and OnClick alone.
void TRzPathItem::SetAction(QAction* action) {
    if (action == fAction)
        return;
    if (fAction) {
        QObject::disconnect(fActionLink);
        fAction = nullptr;
        if (fBar)
            fBar->ActionCountChanged(-1);
    }
    if (!action)
        return;
    fAction = action;
    if (fBar)
        fBar->ActionCountChanged(1);
    // The slot skips changes that AssignTo itself is making. All others are taken in full, so a
    // later change of the action overwrites the item's caption, hint and image index.
    fActionLink = QObject::connect(action, &QAction::changed, platform::Guarded([this] {
                                       if (!fAssigningToAction)
                                           ActionChange(false);
                                   }));
    // While the bar is being set up the item keeps what it was given; later the action's
    // values replace the item's.
    ActionChange(fBar && fBar->Loading());
}

void TRzPathItem::SetCaption(const std::string& value) {
    // Marked before the comparison, so that assigning the text the item already has still counts
    // as a caption of its own.
    fCaptionSet = true;
    if (value == fCaption)
        return;
    fCaption = value;
    if (fBar)
        fBar->ItemChanged();
}

void TRzPathItem::SetHighlightColor(TColor value) {
    if (value == fHighlightColor)
        return;
    fHighlightColor = value;
    if (fBar)
        fBar->ItemChanged();
}

void TRzPathItem::SetImageIndex(int value) {
    if (value == fImageIndex)
        return;
    fImageIndex = value;
    if (fBar)
        fBar->ItemChanged();
}

// Copies the action's values into the item. With checkDefaults only values the item lacks are
// taken: an item given the caption "Home" keeps it although the action says "Start". Without it
// the caption becomes "Start" and OnClick is dropped.
void TRzPathItem::ActionChange(bool checkDefaults) {
    if (!fAction)
        return;
    if (!checkDefaults || fCaption.empty() || !fCaptionSet) {
        // SetCaption marks the caption as the item's own. The old mark is put back, so that a text
        // that came from the action can still be replaced by the action later.
        const bool wasSet = fCaptionSet;
        SetCaption(ActionText(*fAction));
        fCaptionSet = wasSet;
    }
    if (!checkDefaults || fHint.empty())
        fHint = fAction->toolTip().toStdString();
    // The image index travels as a dynamic property of the action, under the same name AssignTo
    // writes. An action without it gives -1, which means no image.
    const QVariant image = fAction->property("ImageIndex");
    if (!checkDefaults || fImageIndex == -1)
        SetImageIndex(image.isValid() ? image.toInt() : -1);
    // The action's handler takes the place of the item's: without OnClick a click triggers
    // the action.
    if (!checkDefaults)
        OnClick = nullptr;
}

void TRzPathItem::Assign(const TRzPathItem& source) {
    // The action comes first because linking it may overwrite the caption, hint and image index
    // and clear OnClick. The lines below then put the source's values in place.
    SetAction(source.fAction);
    // The fields are written directly rather than through the setters, so that the bar is told
    // once, at the end, and the caption mark is copied as it is.
    fCaption = source.fCaption;
    fCaptionSet = source.fCaptionSet;
    fHint = source.fHint;
    fImageIndex = source.fImageIndex;
    OnClick = source.OnClick;
    if (fBar)
        fBar->ItemChanged();
}

void TRzPathItem::AssignTo(QAction& action) const {
    // When action is this item's own, the values set here come back as its changes: they are
    // the item's values already, and taking them would drop the item's OnClick.
    const QScopedValueRollback assigning(fAssigningToAction, true);
    action.setText(QString::fromStdString(fCaption));
    action.setToolTip(QString::fromStdString(fHint));
    action.setProperty("ImageIndex", fImageIndex);
    // The action's handler runs the item's: one handler, replaced by the next assignment. It
    // gets a copy of this item as sender, so it outlives the item.
    delete action.findChild<QObject*>(kExecuteHandlerName, Qt::FindDirectChildrenOnly);
    // Without OnClick the action is left with no handler from here, since the earlier one has just
    // been deleted.
    if (!OnClick)
        return;
    auto* handler = new QObject(&action);
    handler->setObjectName(kExecuteHandlerName);
    // The copy has no bar and no link to the action, so it can live as long as the connection
    // does. Later changes to the item do not reach it until the next AssignTo.
    auto sender = std::make_shared<TRzPathItem>(nullptr);
    sender->fCaption = fCaption;
    sender->fHint = fHint;
    sender->fImageIndex = fImageIndex;
    sender->LinkInfo = LinkInfo;
    sender->Tag = Tag;
    sender->OnClick = OnClick;
    // The handler object is the connection's context: deleting it ends the connection, which is
    // how the next assignment replaces this one.
    QObject::connect(&action, &QAction::triggered, handler,
                     platform::Guarded([sender] { sender->OnClick(*sender); }));
}

// The item's own handler wins and the action is then not triggered; with neither, a click does
// nothing.
void TRzPathItem::Click() {
    if (OnClick)
        FireEvent(OnClick, *this);
    else if (fAction)
        fAction->trigger();
}

// ---- The bar ----

void TRzPathBar::Loaded() {
    // Items that were linked during set-up now fill the values they still lack from their actions,
    // and keep those they were given.
    TRzCustomPanel::Loaded();
    for (const auto& item : fItems)
        item->ActionChange(true);
}

TRzPathBar::TRzPathBar(QWidget* parent) : TRzCustomPanel(parent) {
    // Without tracking, Qt reports moves only while a button is held, and items would not turn hot
    // under a free pointer.
    setMouseTracking(true);
    SetBorderOuter(fsNone);
    SetAlign(alTop);
    resize(width(), 24);
    fHotDownColor = MixColors(platform::clBtnShadow, fItemHotColor, 128);
}

TRzPathBar::~TRzPathBar() {
    // Done in the destructor body, while the bar is still whole, because each item with an action
    // reports its unlinking to the bar as it goes.
    ClearItems();
}

void TRzPathBar::SetBoldLastItem(bool value) {
    if (value != fBoldLastItem) {
        fBoldLastItem = value;
        update();
    }
}

void TRzPathBar::SetItemHotColor(TColor value) {
    if (value == fItemHotColor)
        return;
    fItemHotColor = value;
    // The pressed colour is derived from the hot colour and has to be mixed again whenever that
    // changes, as in the constructor.
    fHotDownColor = MixColors(platform::clBtnShadow, fItemHotColor, 128);
    update();
}

void TRzPathBar::SetHighlightColor(TColor value) {
    if (value != fHighlightColor) {
        fHighlightColor = value;
        update();
    }
}

void TRzPathBar::SetItemHotStyle(TRzItemHotStyle value) {
    if (value != fItemHotStyle) {
        fItemHotStyle = value;
        update();
    }
}

void TRzPathBar::SetSeparator(const std::string& value) {
    if (value != fSeparator) {
        fSeparator = value;
        update();
    }
}

void TRzPathBar::SetSeparatorFont(const platform::TFont& value) {
    if (!(value == fSeparatorFont)) {
        fSeparatorFont = value;
        update();
    }
}

void TRzPathBar::SetImages(platform::TImageList* value) {
    if (value == fImages)
        return;
    // Cuts both links made below, so that a list no longer in use can neither repaint the bar nor,
    // when destroyed, reset the list that replaced it.
    if (fImages)
        disconnect(fImages, nullptr, this, nullptr);
    fImages = value;
    if (value) {
        // A change of the images shows at once; a list that goes is forgotten.
        connect(value, &platform::TImageList::Changed, this,
                platform::Guarded([this] { repaint(); }));
        connect(value, &QObject::destroyed, this,
                platform::Guarded([this] { SetImages(nullptr); }));
    }
    repaint();
}

// Items are held by pointer, so the returned reference stays valid as further items are added,
// until the items are cleared.
TRzPathItem& TRzPathBar::AddItem() {
    fItems.push_back(std::make_unique<TRzPathItem>(this));
    update();
    return *fItems.back();
}

void TRzPathBar::ClearItems() {
    // The popup item points into the list, so it is reset before the items are destroyed.
    fPopupItem = nullptr;
    fItems.clear();
    update();
}

void TRzPathBar::AssignItems(const TRzPathBar& source) {
    ClearItems();
    for (const auto& item : source.fItems)
        AddItem().Assign(*item);
}

// The index must be valid, as the item is read before the range is compared. With three items,
// only 0 and 1 can be clickable, and only with a handler or an action.
bool TRzPathBar::Clickable(int index) const {
    // The last item is where the path ends: never clickable.
    const TRzPathItem& item = *fItems[index];
    return index < ItemCount() - 1 && (item.OnClick || item.Action());
}

int TRzPathBar::ClickableItemAt(int x, int y) const {
    for (int i = 0; i + 1 < ItemCount(); ++i)
        if (Clickable(i) && fItems[i]->DisplayRect.Contains(x, y))
            return i;
    return -1;
}

// Unlike ClickableItemAt, this also finds the last item and items without a handler or action;
// right presses, hover reports and drags use it.
int TRzPathBar::AnyItemAt(int x, int y) const {
    for (int i = 0; i < ItemCount(); ++i)
        if (fItems[i]->DisplayRect.Contains(x, y))
            return i;
    return -1;
}

// ---- Painting ----

void TRzPathBar::Paint(TCanvas& canvas) {
    TRzCustomPanel::Paint(canvas);
    DrawItems(canvas);
}

// Items are placed along x from the left edge, and each rectangle is mirrored when reading right
// to left. With no border, a text 30 wide takes 2 to 36 and the next item starts at 56, after the
// separator. In a bar 200 wide the mirrored rectangle is 164 to 198.
void TRzPathBar::DrawItems(TCanvas& canvas) {
    if (fItems.empty())
        return;
    const int saved = canvas.SaveDC();
    canvas.Brush().Style = platform::bsClear;
    canvas.Font() = Font();
    const int border = BorderWidth();
    int x = border + 2;
    // One line height, measured with the bar's plain font, serves all items, so a bold or
    // underlined one stays on the same line. With height 24, no border and a text height of 16,
    // the text starts at 4.
    const int h = canvas.TextHeight("Pp");
    const int textTop = border + (height() - 2 * border - h) / 2;
    int imageTop = 0, imageWidth = 0, imageHeight = 0;
    if (fImages) {
        imageWidth = fImages->Width();
        imageHeight = fImages->Height();
        imageTop = border + (height() - 2 * border - imageHeight) / 2;
    }
    // Items that do not fit are cut off inside the frame; they are still laid out and keep their
    // rectangles.
    canvas.IntersectClipRect(ShrinkByBorders({0, 0, width(), height()}, true));
    const bool rtl = RightToLeft();

    for (int i = 0; i < ItemCount(); ++i) {
        TRzPathItem& item = *fItems[i];
        const bool last = i == ItemCount() - 1;
        platform::TFont font = Font();
        platform::TFontStyles style = font.Style;
        if (item.State == TRzPathItem::stNormal) {
            if (last && fBoldLastItem)
                style.Include(platform::fsBold);
        } else {
            font.Color = item.State == TRzPathItem::stHot ? fItemHotColor : fHotDownColor;
            if (fItemHotStyle == ihsUnderline)
                style.Include(platform::fsUnderline);
        }
        font.Style = style;
        // The styled font must be set before the caption is measured, since bold text may need
        // more width than plain.
        canvas.Font() = font;

        // Accelerator marks are taken out here because the text is drawn with DT_NOPREFIX, which
        // would show them as characters.
        const std::string caption = StripAccelerators(item.Caption());
        const int w = caption.empty() ? 0 : canvas.TextWidth(caption);
        const bool hasImage = fImages && item.ImageIndex() != -1;
        // With an image 16 wide and a text 30 wide the item is 54 wide: 2 before the image, 16 for
        // it, a gap of 4, 30 for the text and 2 after it.
        TRect r = hasImage
                      ? TRect{x, imageTop - 2, x + imageWidth + w + 8, imageTop + imageHeight + 2}
                      : TRect{x, textTop - 2, x + w + 4, textTop + h + 2};
        if (rtl)
            r = {width() - r.Right, r.Top, width() - r.Left, r.Bottom};

        if (fItemHotStyle == ihsBox && item.State != TRzPathItem::stNormal) {
            TColor frame, start, stop;
            // In the custom style the item's own highlight colour comes before the bar's, and
            // clNone means it has none. The other styles get their colours from the selection
            // scheme.
            if (GradientColorStyle() == gcsCustom) {
                const TColor base = item.HighlightColor() != platform::clNone
                                        ? item.HighlightColor()
                                        : fHighlightColor;
                frame = base;
                start = ShadeLighter(base, 80);
                stop = ShadeLighter(base, 40);
            } else {
                SelectionColorsFor(GradientColorStyle(), frame, start, stop);
            }
            const TRect inside = PaintBoxOutline(canvas, r, frame);
            // A pressed item gets the same two colours as a hot one, in reverse order.
            const bool hot = item.State == TRzPathItem::stHot;
            DrawGradient(canvas, inside, gdHorizontalEnd, hot ? start : stop, hot ? stop : start,
                         1);
        }
        if (hasImage)
            fImages->Draw(canvas, rtl ? r.Right - imageWidth - 2 : r.Left + 2, imageTop,
                          item.ImageIndex(), true);
        if (!caption.empty()) {
            int textLeft = r.Left + 2;
            if (hasImage && imageWidth >= 1)
                textLeft += imageWidth + 4;
            canvas.Brush().Style = platform::bsClear;
            if (!rtl) {
                TRect tr{textLeft, textTop, r.Right, textTop + h};
                canvas.DrawText(caption, tr, platform::DT_NOPREFIX | platform::DT_EXPANDTABS);
            } else {
                // Mirrors the text's left offset to the right side. For an item from 100 to 154
                // with an image 16 wide, textLeft is 122, so the text ends at 132, 4 short of the
                // image at 136.
                TRect tr{r.Left, textTop, r.Left + r.Right - textLeft, textTop + h};
                canvas.DrawText(caption, tr,
                                platform::DT_RTLREADING | platform::DT_NOPREFIX |
                                    platform::DT_EXPANDTABS | platform::DT_RIGHT);
            }
            canvas.Brush().Style = platform::bsClear;
        }
        // Stored for the hit tests and the tooltip. The separator is left out, so a pointer over
        // it is over no item.
        item.DisplayRect = r;
        // x runs left to right in both reading directions; mirroring changes an item's place but
        // not its width.
        x += r.Width();

        if (!last) {
            canvas.Font() = fSeparatorFont;
            const uint32_t flags = platform::DT_CENTER | platform::DT_VCENTER |
                                   platform::DT_SINGLELINE | platform::DT_NOPREFIX;
            if (!rtl) {
                TRect sr{r.Right, r.Top, r.Right + kSeparatorWidth, r.Bottom};
                canvas.DrawText(fSeparator, sr, flags);
            } else {
                // Read right to left, the separator points the other way.
                TRect sr{r.Left - kSeparatorWidth, r.Top, r.Left, r.Bottom};
                canvas.DrawText(fSeparator == ">" ? "<" : fSeparator, sr,
                                flags | platform::DT_RTLREADING | platform::DT_RIGHT);
            }
            x += kSeparatorWidth;
        }
    }
    canvas.RestoreDC(saved);
    canvas.Brush().Style = platform::bsSolid;
}

// ---- Mouse ----

void TRzPathBar::mousePressEvent(QMouseEvent* event) {
    TRzCustomPanel::mousePressEvent(event);
    // Qt hands a double click on as a second press: it presses nothing, and the release
    // after it clicks nothing.
    if (event->type() == QEvent::MouseButtonDblClick) {
        fDoubleClicked = true;
        return;
    }
    if (!isEnabled() || fItems.empty())
        return;
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        const int index = ClickableItemAt(p.x(), p.y());
        if (index >= 0) {
            fItems[index]->State = TRzPathItem::stDown;
            // Pressed outlasts the look: when the pointer leaves the item its state goes back to
            // normal, and on return the mark makes it down again.
            fItems[index]->Pressed = true;
            update();
        }
    } else if (event->button() == Qt::RightButton) {
        // A right press only marks the item, the last one included, for the context menu event to
        // pick up.
        const int index = AnyItemAt(p.x(), p.y());
        if (index >= 0)
            fItems[index]->Pressed = true;
    }
}

void TRzPathBar::mouseMoveEvent(QMouseEvent* event) {
    TRzCustomPanel::mouseMoveEvent(event);
    const QPoint p = event->position().toPoint();
    UpdateCursor(p.x(), p.y());
    if (fItems.empty())
        return;
    const int under = ClickableItemAt(p.x(), p.y());
    // One item changes per move: the first whose state differs.
    bool changed = false;
    // With no clickable item under the pointer the index is -1, so every item in the loop is
    // wanted normal. The last item is left out, as the mouse never makes it hot.
    for (int i = 0; i + 1 < ItemCount(); ++i) {
        TRzPathItem& item = *fItems[i];
        const TRzPathItem::TState wanted =
            i != under ? TRzPathItem::stNormal
                       : (item.Pressed ? TRzPathItem::stDown : TRzPathItem::stHot);
        if (item.State != wanted) {
            item.State = wanted;
            changed = true;
            break;
        }
    }
    const int any = AnyItemAt(p.x(), p.y());
    const TDeletionGuard guard(this);
    // Reports the clickable item if there is one, otherwise whichever item is under the pointer,
    // or null for none. The handler may delete the bar, hence the guard before the update.
    MouseOverItem(under >= 0 ? fItems[under].get() : (any >= 0 ? fItems[any].get() : nullptr));
    if (changed && !guard.Gone())
        update();
}

void TRzPathBar::MouseOverItem(TRzPathItem* item) {
    FireEvent(OnMouseOverItem, this, item);
}

void TRzPathBar::mouseReleaseEvent(QMouseEvent* event) {
    TRzCustomPanel::mouseReleaseEvent(event);
    const QPoint cursor = event->position().toPoint();
    // The exchange stands first so that any release clears the double-click flag, also one of
    // another button or outside the bar.
    if (std::exchange(fDoubleClicked, false) || event->button() != Qt::LeftButton ||
        !rect().contains(cursor))
        return;
    // The click: a pressed item released over itself runs, anything else is the bar's click.
    if (ItemCount() >= 2) {
        for (int i = 0; i + 1 < ItemCount(); ++i) {
            TRzPathItem& item = *fItems[i];
            if (!item.Pressed)
                continue;
            item.Pressed = false;
            item.State = TRzPathItem::stHot;
            if (item.DisplayRect.Contains(cursor.x(), cursor.y())) {
                // Paints the released look at once, before the handler runs. After Click neither
                // the item nor the bar is touched, since the handler may remove them.
                repaint();
                item.Click();
                return;
            }
            break;
        }
    }
    FireEvent(OnClick, this);
}

void TRzPathBar::contextMenuEvent(QContextMenuEvent* event) {
    bool handled = false;
    // Only the first marked item is considered. Released over itself it gets its menu; in other
    // cases, such as no marked item, the event goes to the panel.
    for (auto& entry : fItems) {
        TRzPathItem& item = *entry;
        if (!item.Pressed)
            continue;
        item.Pressed = false;
        item.State = TRzPathItem::stNormal;
        if (item.DisplayRect.Contains(event->pos().x(), event->pos().y())) {
            repaint();
            ShowItemMenu(item, event->globalPos());
            handled = true;
        }
        break;
    }
    if (handled)
        event->accept();
    else
        TRzCustomPanel::contextMenuEvent(event);
}

void TRzPathBar::ShowItemMenu(TRzPathItem& item, const QPoint& globalPos) {
    fPopupItem = nullptr;
    const TDeletionGuard guard(this);
    // The handler runs before the menu is looked at, so it can still choose or change the menu for
    // this item.
    FireEvent(OnItemPopupMenu, this, &item);
    if (guard.Gone())
        return;
    if (fItemPopupMenu) {
        // Set before the menu opens, so that code run from the menu can tell which item it belongs
        // to.
        fPopupItem = &item;
        fItemPopupMenu->popup(globalPos);
    }
}

void TRzPathBar::UpdateCursor(int x, int y) {
    // Only an item with its own click handler shows the hand (an action alone does not).
    for (int i = 0; i + 1 < ItemCount(); ++i)
        if (fItems[i]->OnClick && fItems[i]->DisplayRect.Contains(x, y)) {
            setCursor(Qt::PointingHandCursor);
            return;
        }
    unsetCursor();
}

void TRzPathBar::leaveEvent(QEvent* event) {
    for (auto& item : fItems)
        item->State = TRzPathItem::stNormal;
    // Both the hover handler and the panel's leave handling may end in the bar's deletion, so the
    // guard is asked after each.
    const TDeletionGuard guard(this);
    MouseOverItem(nullptr);
    if (guard.Gone())
        return;
    TRzCustomPanel::leaveEvent(event);
    if (!guard.Gone())
        repaint();
}

void TRzPathBar::dragMoveEvent(QDragMoveEvent* event) {
    // A drag is refused unless the handler accepts it, and only an accepted one highlights an
    // item.
    event->ignore();
    const TDeletionGuard guard(this);
    FireEvent(OnDragOver, this, event);
    if (guard.Gone() || !event->isAccepted())
        return;
    const QPoint p = event->position().toPoint();
    const int under = rect().contains(p) ? AnyItemAt(p.x(), p.y()) : -1;
    // All items are set in one go here, and any item may turn hot, the last one included.
    for (int i = 0; i < ItemCount(); ++i)
        fItems[i]->State = i == under ? TRzPathItem::stHot : TRzPathItem::stNormal;
    update();
}

void TRzPathBar::dragLeaveEvent(QDragLeaveEvent* event) {
    TRzCustomPanel::dragLeaveEvent(event);
    EndDrag();
}

void TRzPathBar::dropEvent(QDropEvent* event) {
    TRzCustomPanel::dropEvent(event);
    EndDrag();
}

// Shared by leaving and dropping. The press marks go too, so that a press from before the drag
// cannot count as a click later.
void TRzPathBar::EndDrag() {
    for (auto& item : fItems) {
        item->State = TRzPathItem::stNormal;
        item->Pressed = false;
    }
    update();
}

bool TRzPathBar::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // The hot item's hint (the part before "|"); the bar's own hint is never shown.
        auto* help = static_cast<QHelpEvent*>(event);
        for (auto& item : fItems)
            if (item->State == TRzPathItem::stHot) {
                // A hint "Open|Opens the folder" shows "Open"; without a bar find gives npos and
                // substr returns the whole hint.
                const std::string hint = item->Hint().substr(0, item->Hint().find('|'));
                // Given the item's rectangle, Qt hides the tip once the pointer leaves the item.
                QToolTip::showText(help->globalPos(), QString::fromStdString(hint), this,
                                   platform::ToQRect(item->DisplayRect));
                return true;
            }
        QToolTip::hideText();
        // Ignoring the event lets Qt offer the request to the parent widget, while returning true
        // keeps it from the panel's own handling.
        event->ignore();
        return true;
    }
    return TRzCustomPanel::event(event);
}

} // namespace controls
