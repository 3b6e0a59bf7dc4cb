// The tab control's data: tabs, colour sets, the region cache, the properties with their
// defaults, and the selection with its events.
#include "controls/RzTabs.h"

#include "controls/DeletionGuard.h"
#include "platform/gui/Guard.h"

#include <QApplication>
#include <QEvent>

namespace controls {

// ---- Tab data ----

void TRzTabData::Assign(const TRzTabData& source) {
    Caption = source.Caption;
    Color = source.Color;
    DisabledIndex = source.DisabledIndex;
    Enabled = source.Enabled;
    Hint = source.Hint;
    ImageIndex = source.ImageIndex;
    Visible = source.Visible;
}

// Throws std::out_of_range for an index outside the list; a negative one wraps to a huge size_t
// and is caught the same way. Assigning the slot destroys the old tab, so references to it dangle.
// The layout is not marked dirty here.
void TRzTabDataList::SetItems(int index, std::unique_ptr<TRzTabData> item) {
    fItems.at(size_t(index)) = std::move(item);
}

// The reference is to the tab object itself, not to the vector's slot, so it stays valid when
// later additions make the vector grow. It ends when the tab is replaced or the list is cleared.
TRzTabData& TRzTabDataList::Add(std::unique_ptr<TRzTabData> item) {
    fItems.push_back(std::move(item));
    return *fItems.back();
}

void TRzTabDataList::Assign(const TRzTabDataList& source) {
    // Assigning a list to itself must stop here: Clear would free the very tabs about to be
    // copied.
    if (&source == this)
        return;
    Clear();
    // Copies start with an empty rectangle and row 0, because TRzTabData::Assign leaves the
    // geometry out; they have no usable position until a layout places them.
    for (const auto& item : source.fItems) {
        auto copy = std::make_unique<TRzTabData>();
        copy->Assign(*item);
        Add(std::move(copy));
    }
}

void TRzColorSet::Assign(const TRzColorSet& source) {
    for (int slot = 0; slot < 3; ++slot)
        Set(slot, source.Get(slot));
}

// The slot must be 0 to 2, as the array access is unchecked. An equal colour returns early, so
// assigning an identical colour set causes no repaint.
void TRzColorSet::Set(int slot, TColor value) {
    if (fColors[size_t(slot)] == value)
        return;
    fColors[size_t(slot)] = value;
    if (fOwner)
        fOwner->RepaintTabs();
}

// ---- Region cache ----

const TRegion* TRzTabRegionCache::Lookup(const TRect& rect) const {
    // Only an identical rectangle matches, so a tab that moved by one pixel counts as not cached.
    // The pointer returned refers into the list and lasts until that entry is trimmed or cleared.
    for (const Item& item : fItems)
        if (item.Rect == rect)
            return &item.Region;
    return nullptr;
}

// The new entry goes in front and trimming takes from the back, so the returned reference
// survives: the capacity cannot be 0. With capacity 1 and A cached, adding B gives B, A; Trim
// drops A and B is returned.
const TRegion& TRzTabRegionCache::Add(const TRect& rect, TRegion region) {
    fItems.push_front({rect, std::move(region)});
    Trim();
    return fItems.front().Region;
}

void TRzTabRegionCache::SetCapacity(int value) {
    // Zero is refused because Add hands out a reference to the front entry, which a capacity of 0
    // would already have dropped. The check comes before any change, so a throw leaves the cache
    // as it was.
    if (value == 0 || value < -1)
        throw ERzTabControlError("Capacity must be -1 (to cache all regions) or > 0");
    if (value == fCapacity)
        return;
    fCapacity = value;
    Trim();
}

void TRzTabRegionCache::Trim() {
    // The test for -1 must stay: even an empty list has a size above -1, so without it the loop
    // would pop from an empty list.
    while (fCapacity != -1 && int(fItems.size()) > fCapacity)
        fItems.pop_back();
}

// ---- The control ----

TRzCustomTabControl::TRzCustomTabControl(QWidget* parent) : TCustomControl(parent) {
    resize(300, 100);
    SetParentColor(true);
    SetTabStop(true);
    setMouseTracking(true);
    fHotTrackTimer = new platform::TTimer(this);
    // The timer starts disabled and is merely configured here; once running, it calls HotTrackTick
    // every 60 ms.
    fHotTrackTimer->SetEnabled(false);
    fHotTrackTimer->SetInterval(60);
    fHotTrackTimer->OnTimer = [this](platform::TTimer&) { HotTrackTick(); };
    // Accelerator keys typed anywhere in the window reach the tabs.
    qApp->installEventFilter(this);
    RegisterDragTarget();
}

// The drag target and the application-wide filter are withdrawn while the members still exist, so
// neither can call into a control that is partly destroyed.
TRzCustomTabControl::~TRzCustomTabControl() {
    platform::SetDragTarget(this, {});
    qApp->removeEventFilter(this);
    StopHotTrackTimer();
}

// For properties that affect tab sizes or positions. An unchanged value costs nothing; a changed
// one marks the geometry dirty, and the layout itself runs later. Range checks are left to the
// callers.
template <typename T> void TRzCustomTabControl::SetLayoutProperty(T& field, const T& value) {
    if (field == value)
        return;
    field = value;
    TabsChanged();
}

// For properties that change the look but not the geometry: the tabs are redrawn and the layout
// stays valid.
template <typename T> void TRzCustomTabControl::SetRepaintProperty(T& field, const T& value) {
    if (field == value)
        return;
    field = value;
    RepaintTabs();
}

void TRzCustomTabControl::TabsChanged() {
    SetLayoutDirty(true);
}

void TRzCustomTabControl::SetLayoutDirty(bool value) {
    // Several changes in a row request one repaint: the first sets the flag and calls update, the
    // rest stop here. So TabsChanged on a layout that is already dirty requests no repaint, and a
    // caller that needs one regardless must ask for it itself.
    if (value == fLayoutDirty)
        return;
    fLayoutDirty = value;
    if (value)
        update();
}

void TRzCustomTabControl::RepaintTabs() {
    fPartialRepaint = false;
    update();
}

void TRzCustomTabControl::SetAlignTabs(bool value) {
    if (value == fAlignTabs)
        return;
    fAlignTabs = value;
    // The value is stored either way but affects the layout just with several rows; switching
    // MultiLine on later marks the layout dirty and so picks it up.
    if (fMultiLine)
        TabsChanged();
}

TColor TRzCustomTabControl::BackgroundColor() const {
    // While following the parent, a TCustomControl parent gives its colour and any other parent
    // gives clBtnFace. Without a parent the control's own stored colour is used, even with
    // ParentBackgroundColor on.
    if (fParentBackgroundColor && parentWidget()) {
        if (const auto* parent = dynamic_cast<const TCustomControl*>(parentWidget()))
            return parent->Color();
        return platform::clBtnFace;
    }
    return fBackgroundColor;
}

void TRzCustomTabControl::SetBackgroundColor(TColor value) {
    // Setting the colour already stored still has an effect while the parent's colour is followed:
    // it must go on to switch that following off.
    if (value == fBackgroundColor && !fParentBackgroundColor)
        return;
    fBackgroundColor = value;
    fParentBackgroundColor = false;
    RepaintTabs();
}

void TRzCustomTabControl::SetParentBackgroundColor(bool value) {
    if (value == fParentBackgroundColor)
        return;
    // The colour is read from the parent while this is on (the parent-colour notice).
    fParentBackgroundColor = value;
    RepaintTabs();
}

void TRzCustomTabControl::SetBoldCurrentTab(bool value) {
    SetLayoutProperty(fBoldCurrentTab, value);
}
void TRzCustomTabControl::SetButtonColor(TColor value) {
    if (value == fButtonColor)
        return;
    fButtonColor = value;
    RepaintTabs();
    // The buttons are widgets of their own, so repainting the tabs does not redraw them. Each
    // pointer is null until its button is first needed.
    for (QWidget* button : std::initializer_list<QWidget*>{fScroller, fCloseButton,
                                                           fActiveTabCloseButton, fMenuButton})
        if (button)
            button->update();
}

void TRzCustomTabControl::SetCutCornerSize(int value) {
    if (value < 0 || value == fCutCornerSize)
        return;
    fCutCornerSize = value;
    // For other styles the size is just stored; a later SetTabStyle marks the layout dirty and
    // brings it into use.
    if (fTabStyle == tsCutCorner)
        TabsChanged();
}

TColor TRzCustomTabControl::AdjustedFlatColor() const {
    return ShadeByAmount(fFlatColor, fFlatColorAdjustment);
}

// Hands the shaded colour to the buttons that exist. The close and menu buttons created later
// fetch it themselves in their SetShow methods, so both places must use AdjustedFlatColor.
void TRzCustomTabControl::SetFlatColors() {
    const TColor frame = AdjustedFlatColor();
    for (TRzTabButtonBase* button : std::initializer_list<TRzTabButtonBase*>{
             fScroller, fCloseButton, fActiveTabCloseButton, fMenuButton})
        if (button)
            button->SetFrameColor(frame);
    RepaintTabs();
}

void TRzCustomTabControl::SetFlatColor(TColor value) {
    if (value == fFlatColor)
        return;
    fFlatColor = value;
    SetFlatColors();
}

void TRzCustomTabControl::SetFlatColorAdjustment(int value) {
    if (value == fFlatColorAdjustment)
        return;
    fFlatColorAdjustment = value;
    SetFlatColors();
}

void TRzCustomTabControl::SetHotTrack(bool value) {
    if (value == fHotTrack)
        return;
    fHotTrack = value;
    // The timer serves both hot tracking and tab hints, so it may stop only when both are off;
    // SetTabHints makes the mirrored test.
    if (!value && !fTabHints)
        StopHotTrackTimer();
}

void TRzCustomTabControl::SetHotTrackColor(TColor value) {
    SetRepaintProperty(fHotTrackColor, value);
}
void TRzCustomTabControl::SetHotTrackColorSource(TRzTabHotTrackColorSource value) {
    SetRepaintProperty(fHotTrackColorSource, value);
}
void TRzCustomTabControl::SetHotTrackColorType(TRzHotTrackColorType value) {
    SetRepaintProperty(fHotTrackColorType, value);
}
void TRzCustomTabControl::SetHotTrackStyle(TRzTabHotTrackStyle value) {
    SetRepaintProperty(fHotTrackStyle, value);
}
void TRzCustomTabControl::SetImageAlignment(TRzHorizontalAlignment value) {
    SetLayoutProperty(fImageAlignment, value);
}
void TRzCustomTabControl::SetImageAlignmentVertical(TRzVerticalAlignment value) {
    SetLayoutProperty(fImageAlignmentVertical, value);
}
void TRzCustomTabControl::SetImageMargin(int value) {
    if (value >= 0)
        SetLayoutProperty(fImageMargin, value);
}
void TRzCustomTabControl::SetImagePosition(TRzImagePosition value) {
    SetLayoutProperty(fImagePosition, value);
}

void TRzCustomTabControl::SetImages(platform::TImageList* value) {
    if (value == fImages)
        return;
    // The old list must be disconnected first, or its later changes and its destruction would
    // still act on this control, the latter clearing the link to the new list.
    if (fImages)
        fImages->disconnect(this);
    fImages = value;
    if (value) {
        // A change within the list just repaints and keeps the layout; replacing or losing the
        // list marks the layout dirty as well.
        connect(value, &platform::TImageList::Changed, this,
                platform::Guarded([this] { RepaintTabs(); }));
        connect(value, &QObject::destroyed, this, platform::Guarded([this] {
                    fImages = nullptr;
                    TabsChanged();
                }));
    }
    TabsChanged();
}

void TRzCustomTabControl::SetMargin(int value) {
    if (value >= 0)
        SetLayoutProperty(fMargin, value);
}
void TRzCustomTabControl::SetMultiLine(bool value) {
    SetLayoutProperty(fMultiLine, value);
}
void TRzCustomTabControl::SetRowIndent(int value) {
    if (value >= 0)
        SetLayoutProperty(fRowIndent, value);
}
void TRzCustomTabControl::SetRowOverlap(int value) {
    if (value >= 0)
        SetLayoutProperty(fRowOverlap, value);
}
void TRzCustomTabControl::SetShowCard(bool value) {
    SetLayoutProperty(fShowCard, value);
}
void TRzCustomTabControl::SetShowCardFrame(bool value) {
    SetLayoutProperty(fShowCardFrame, value);
}

void TRzCustomTabControl::SetShowCloseButton(bool value) {
    if (value == fShowCloseButton)
        return;
    fShowCloseButton = value;
    // The button is made at the first showing and afterwards just hidden or shown, so its pointer
    // stays set once created. Testing ShowCloseButton, not the pointer, tells whether it is in
    // use.
    if (value && !fCloseButton) {
        fCloseButton = new TRzTabControlCloseButton(this);
        fCloseButton->SetFrameColor(AdjustedFlatColor());
        fCloseButton->OnClose = [this](QObject*) { CloseRequest(); };
    }
    if (fCloseButton)
        fCloseButton->setVisible(value);
    // Both calls are needed: TabsChanged requests no repaint when the layout is already dirty,
    // while RepaintTabs does so in any case and ends a partial repaint.
    TabsChanged();
    RepaintTabs();
}

void TRzCustomTabControl::SetShowCloseButtonOnActiveTab(bool value) {
    if (value == fShowCloseButtonOnActiveTab)
        return;
    fShowCloseButtonOnActiveTab = value;
    if (value && !fActiveTabCloseButton) {
        fActiveTabCloseButton = new TRzActiveTabCloseButton(this);
        fActiveTabCloseButton->SetFrameColor(AdjustedFlatColor());
        fActiveTabCloseButton->OnClose = [this](QObject*) { CloseRequest(); };
    }
    // With no tab selected there is nothing to draw the button on, so it stays hidden;
    // UpdateActiveTabCloseButton applies the same condition after a selection.
    if (fActiveTabCloseButton)
        fActiveTabCloseButton->setVisible(value && fTabIndex >= 0);
    TabsChanged();
    RepaintTabs();
}

void TRzCustomTabControl::SetShowMenuButton(bool value) {
    if (value == fShowMenuButton)
        return;
    fShowMenuButton = value;
    if (value && !fMenuButton) {
        fMenuButton = new TRzTabMenuButton(this);
        fMenuButton->SetFrameColor(AdjustedFlatColor());
    }
    if (fMenuButton)
        fMenuButton->setVisible(value);
    TabsChanged();
    RepaintTabs();
}

void TRzCustomTabControl::SetShowFocusRect(bool value) {
    if (value == fShowFocusRect)
        return;
    fShowFocusRect = value;
    update();
}

void TRzCustomTabControl::SetShowFullFrame(bool value) {
    if (value == fShowFullFrame)
        return;
    fShowFullFrame = value;
    // Keeps the rule that a shadow implies a full frame, together with SetShowShadow. From both
    // on, turning the frame off turns both off; turning it on again does not bring the shadow
    // back. The field is set directly, so the two setters do not call each other.
    if (!value)
        fShowShadow = false;
    TabsChanged();
}

void TRzCustomTabControl::SetShowShadow(bool value) {
    if (value == fShowShadow)
        return;
    fShowShadow = value;
    if (value)
        fShowFullFrame = true;
    TabsChanged();
    RepaintTabs();
}

void TRzCustomTabControl::SetSoftCorners(bool value) {
    SetLayoutProperty(fSoftCorners, value);
}
void TRzCustomTabControl::SetTabHeight(int value) {
    if (value >= 0)
        SetLayoutProperty(fTabHeight, value);
}

void TRzCustomTabControl::SetTabHints(bool value) {
    if (value == fTabHints)
        return;
    fTabHints = value;
    if (!value && !fHotTrack)
        StopHotTrackTimer();
}

void TRzCustomTabControl::SetTabOrientation(TRzTabOrientation value) {
    if (value == fTabOrientation)
        return;
    fTabOrientation = value;
    // During loading the value is just stored; Loaded marks the layout dirty afterwards.
    if (!Loading())
        TabsChanged();
}

void TRzCustomTabControl::SetTabOverlap(int value) {
    SetLayoutProperty(fTabOverlap, value);
}
void TRzCustomTabControl::SetTabSequence(TRzTabSequence value) {
    SetLayoutProperty(fTabSequence, value);
}
void TRzCustomTabControl::SetTabStyle(TRzTabStyle value) {
    SetLayoutProperty(fTabStyle, value);
}
void TRzCustomTabControl::SetTabWidth(int value) {
    if (value >= 0)
        SetLayoutProperty(fTabWidth, value);
}
void TRzCustomTabControl::SetTextAlignment(TRzHorizontalAlignment value) {
    SetLayoutProperty(fTextAlignment, value);
}
void TRzCustomTabControl::SetTextAlignmentVertical(TRzVerticalAlignment value) {
    SetLayoutProperty(fTextAlignmentVertical, value);
}

void TRzCustomTabControl::SetTextOrientation(TOrientation value) {
    if (value == fTextOrientation)
        return;
    fTextOrientation = value;
    // While loading, the font may still be replaced, so the check waits for Loaded. Only the
    // font's name is exchanged; its other attributes are kept from the copy.
    if (!Loading() && !FontIsTrueType(Font())) {
        platform::TFont font = Font();
        font.Name = "Verdana";
        SetFont(font);
    }
    TabsChanged();
}

void TRzCustomTabControl::SetTransparent(bool value) {
    SetRepaintProperty(fTransparent, value);
}
void TRzCustomTabControl::SetUseColoredTabs(bool value) {
    SetRepaintProperty(fUseColoredTabs, value);
}
void TRzCustomTabControl::SetUseGradients(bool value) {
    SetRepaintProperty(fUseGradients, value);
}

void TRzCustomTabControl::SetRegionCacheSize(int value) {
    // Filters out the values for which TRzTabRegionCache::SetCapacity would throw, so this setter
    // ignores them quietly.
    if (value == 0 || value < -1 || value == fRegionCacheSize)
        return;
    fRegionCacheSize = value;
    fRegionCache.SetCapacity(value);
}

// ---- Events ----

void TRzCustomTabControl::DoChanging(int newIndex, bool& allowChange) {
    FireEvent(OnChanging, this, newIndex, allowChange);
}
void TRzCustomTabControl::DoChange() {
    FireEvent(OnChange, this);
}
void TRzCustomTabControl::DoPageChange() {
    FireEvent(OnPageChange, this);
}
void TRzCustomTabControl::DoTabClick() {
    FireEvent(OnTabClick, this);
}
void TRzCustomTabControl::DoGetTextColor(int tabIndex, TRzTextStyle style, bool& handled,
                                         TColor& color) {
    // The event takes the colour before the handled flag, the reverse of this method's parameters.
    // Without a handler both keep the values the caller put in.
    if (OnGetTextColor)
        OnGetTextColor(this, tabIndex, style, color, handled);
}
void TRzCustomTabControl::DoPaintBackground(TCanvas& canvas, const TRect& rect, bool& handled) {
    if (OnPaintBackground)
        OnPaintBackground(this, canvas, rect, handled);
}
void TRzCustomTabControl::DoPaintCardBackground(TCanvas& canvas, int row, bool& handled,
                                                const TRect& rect) {
    if (OnPaintCardBackground)
        OnPaintCardBackground(this, canvas, row, rect, handled);
}
void TRzCustomTabControl::DoPaintTabBackground(TCanvas& canvas, int tabIndex, bool& handled,
                                               const TRect& rect) {
    if (OnPaintTabBackground)
        OnPaintTabBackground(this, canvas, tabIndex, rect, handled);
}
bool TRzCustomTabControl::DoClose() {
    // Closing needs consent: without an OnClose handler the answer stays false and CloseRequest
    // closes nothing. DoTabDragging starts from true instead, so a drag is allowed unless refused.
    bool allowClose = false;
    FireEvent(OnClose, this, allowClose);
    return allowClose;
}
bool TRzCustomTabControl::DoTabDragging(int tabIndex) {
    bool allowDrag = true;
    FireEvent(OnTabDragging, this, tabIndex, allowDrag);
    return allowDrag;
}
void TRzCustomTabControl::DoTabOrderChange(int oldIndex, int newIndex) {
    FireEvent(OnTabOrderChange, this, oldIndex, newIndex);
}

void TRzCustomTabControl::CloseRequest() {
    if (fTabIndex == -1)
        return;
    // The OnClose handler may delete this control. Gone must be asked after DoClose, which the
    // order of the condition ensures, before CloseActiveTab touches the object.
    const TDeletionGuard guard(this);
    if (DoClose() && !guard.Gone())
        CloseActiveTab();
}

// ---- Selection ----

bool TRzCustomTabControl::TabSelectable(int index) {
    if (TabCount() == 0 || index < 0 || index >= TabCount())
        return false;
    const TRzTabData& tab = fTabs.Items(index);
    if (!tab.Visible || !tab.Enabled)
        return false;
    bool allow = true;
    // The selected tab is not asked about again. The handler may delete this control, so nothing
    // after this call uses a member; callers need their own deletion guard before they go on.
    if (index != fTabIndex)
        DoChanging(index, allow);
    return allow;
}

void TRzCustomTabControl::SetTabIndexInternally(int value) {
    const TDeletionGuard guard(this);
    // The earlier value is restored rather than false, so a nested call does not end the outer
    // one's internal state. Both the normal and the throwing path restore it, unless a handler
    // deleted the control.
    const bool saved = fInternalChange;
    fInternalChange = true;
    try {
        SetTabIndex(value);
    } catch (...) {
        if (!guard.Gone())
            fInternalChange = saved;
        throw;
    }
    if (!guard.Gone())
        fInternalChange = saved;
}

void TRzCustomTabControl::SetTabIndex(int value) {
    // The value is stored unchecked: no range test, no events and no scrolling.
    if (Loading() || SelectionDeferred()) {
        fTabIndex = value;
        return;
    }
    // The handlers below may delete this control.
    const TDeletionGuard guard(this);
    const bool inRange = value >= 0 && value < TabCount();
    // The order of the tests matters: TabSelectable, which fires OnChanging, is reached just for a
    // different tab outside an internal change. An internal change therefore also skips the
    // visible and enabled tests, and its caller must have made them.
    const bool selects = inRange && (value == fTabIndex || fInternalChange || TabSelectable(value));
    if (guard.Gone())
        return;
    // A valid index that was refused enters neither branch: the selection stays and the buttons
    // below are still refreshed.
    if (!inRange) {
        fTabIndex = -1;
        RepaintTabs();
    } else if (selects) {
        const int oldIndex = fTabIndex;
        const int oldFirst = fFirstVisibleTab;
        fTabIndex = value;
        // Without scrolling the tab's row is brought to the front. With scrolling the first
        // visible tab moves as little as needed: if tabs 2 to 4 show, selecting 1 makes 1 the
        // first, and selecting 5 steps the first to 3 when 3 to 5 fit. The loop ends at the tab
        // itself, even if that tab is too wide to fit.
        if (!fScrollingNeeded) {
            BringRowToFront(value);
        } else if (value < fFirstVisibleTab) {
            fFirstVisibleTab = value;
        } else {
            while (fFirstVisibleTab < value && !TabInView(value))
                ++fFirstVisibleTab;
        }
        // Selecting the current tab again can still scroll it into view; that repaints but fires
        // no OnChange.
        if (fFirstVisibleTab != oldFirst || value != oldIndex) {
            RepaintTabs();
            if (fScroller)
                fScroller->update();
            if (value != oldIndex) {
                DoChange();
                if (guard.Gone())
                    return;
                DoPageChange();
                if (guard.Gone())
                    return;
            }
        }
    }
    if (fShowCloseButton && fCloseButton)
        fCloseButton->update();
    UpdateActiveTabCloseButton();
    if (fShowMenuButton && fMenuButton)
        fMenuButton->update();
}

void TRzCustomTabControl::UpdateActiveTabCloseButton() {
    if (fShowCloseButtonOnActiveTab && fActiveTabCloseButton)
        fActiveTabCloseButton->setVisible(fTabIndex >= 0);
}

void TRzCustomTabControl::ReselectAfterLayout() {
    const int count = TabCount();
    bool anyVisible = false;
    for (int i = 0; i < count; ++i)
        anyVisible = anyVisible || fTabs.Items(i).Visible;
    // A deliberate selection of none is left alone. A visible tab also means the list is not
    // empty, so the starting index below cannot become -1.
    if (anyVisible && fTabIndex != -1) {
        // The index may lie past a list that shrank: search from its last tab then. OnChanging,
        // asked for each other tab, may delete this control.
        const TDeletionGuard guard(this);
        // With index 6 and four tabs left, the search starts at 3. It runs up to the last tab
        // first and then down to 0, so a tab after the old one is preferred. If the selected tab
        // still qualifies, it is found at once without OnChanging.
        const int start = std::min(fTabIndex, count - 1);
        int found = -1;
        for (int i = start; i < count && found < 0 && !guard.Gone(); ++i)
            if (TabSelectable(i))
                found = i;
        for (int i = start; i >= 0 && found < 0 && !guard.Gone(); --i)
            if (TabSelectable(i))
                found = i;
        if (guard.Gone())
            return;
        // The tab found has already passed OnChanging, so it is selected internally to avoid
        // asking twice. When none qualifies, an index past the end becomes -1, while one still in
        // range is kept.
        if (found >= 0)
            SetTabIndexInternally(found);
        else if (fTabIndex >= count)
            SetTabIndex(-1);
        if (guard.Gone())
            return;
    }
    // Checked even when no tab was reselected, since a layout can change the page area alone.
    if (PageRect() != fLastPageRect)
        AlignControls();
}

// ---- Loading and notices ----

void TRzCustomTabControl::Loaded() {
    TCustomControl::Loaded();
    // Setters such as SetTabOrientation skip marking the layout while loading, so it is marked
    // here for them.
    SetLayoutDirty(true);
    // Any index stored during loading is dropped in favour of the first tab.
    if (fTabIndex != 0)
        fTabIndex = 0;
    if (fTextOrientation == orVertical && !FontIsTrueType(Font())) {
        platform::TFont font = Font();
        font.Name = "Verdana";
        SetFont(font);
    }
    // Index 0 equals the stored one, so this fires neither OnChanging nor OnChange. With no tabs,
    // 0 is out of range and becomes -1.
    SetTabIndex(fTabIndex);
}

void TRzCustomTabControl::FontChanged() {
    TabsChanged();
    // Needed beside TabsChanged, which requests no repaint when the layout is already dirty.
    update();
}

void TRzCustomTabControl::ColorChanged() {
    if (!fUseColoredTabs)
        RepaintTabs();
    // Children that follow this control's colour repaint with it.
    for (QObject* child : children())
        if (auto* control = dynamic_cast<TCustomControl*>(child); control && control->ParentColor())
            control->update();
}

void TRzCustomTabControl::focusInEvent(QFocusEvent* event) {
    RepaintTabs();
    TCustomControl::focusInEvent(event);
}

void TRzCustomTabControl::focusOutEvent(QFocusEvent* event) {
    RepaintTabs();
    TCustomControl::focusOutEvent(event);
}

void TRzCustomTabControl::resizeEvent(QResizeEvent* event) {
    TCustomControl::resizeEvent(event);
    // The layout must be marked dirty before aligning, or the buttons and pages would be placed by
    // geometry computed for the old size.
    TabsChanged();
    AlignControls();
}

} // namespace controls
