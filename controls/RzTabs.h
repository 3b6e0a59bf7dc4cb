#pragma once

// The tab control and the page control: a row (or several rows) of tabs beside a card, drawn
// in six shapes on any of the four sides, selected by mouse and keyboard; and the page
// control, whose tabs are its pages.
//
// Everything here runs on the GUI thread. Events are fired on that thread, sender first; an
// event that is not assigned is not called. Tab geometry is kept in row coordinates (tabs
// standing on the card, running left to right) and mapped to client coordinates only to draw
// and to hit-test. The layout is computed at most once per change, at the next paint or
// alignment (UpdateLayout).

#include "controls/CustomControl.h"
#include "controls/DockSite.h"
#include "controls/RzCommon.h"
#include "platform/gui/Drag.h"
#include "platform/gui/ImageList.h"
#include "platform/gui/Region.h"
#include "platform/gui/Timer.h"
#include "platform/rtl/Exception.h"

#include <QPointer>

class QMenu;

namespace platform {
class TOverlay;
}
#include <array>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace controls {

using platform::TPoint;
using platform::TRegion;
using platform::TSize;

class ERzTabControlError : public platform::Exception {
public:
    using platform::Exception::Exception;
};

enum TRzTabStyle : uint8_t {
    tsSingleSlant,
    tsDoubleSlant,
    tsCutCorner,
    tsRoundCorners,
    tsBackSlant,
    tsSquareCorners
};
enum TRzTabOrientation : uint8_t { toTop, toLeft, toBottom, toRight };
enum TRzTabSequence : uint8_t { tsStandard, tsReverse };
enum TRzTabHotTrackStyle : uint8_t { htsTab, htsText, htsTabBar };
enum TRzTabHotTrackColorSource : uint8_t { htcsTabColor, htcsHotTrackColorProp };
enum TRzHorizontalAlignment : uint8_t { haLeft, haCenter, haRight };
enum TRzVerticalAlignment : uint8_t { vaTop, vaCenter, vaBottom };
enum TRzImagePosition : uint8_t { ipLeft, ipTop, ipRight, ipBottom, ipBack, ipStretch };
enum TRzTextStyle : uint8_t { tsHotTrack, tsSelected, tsUnselected, tsDisabled };

using TNotifyEvent = std::function<void(QObject* sender)>;
using TRzTabChangingEvent = std::function<void(QObject* sender, int NewIndex, bool& AllowChange)>;
using TRzTabCloseEvent = std::function<void(QObject* sender, bool& AllowClose)>;
using TRzTabDraggingEvent = std::function<void(QObject* sender, int TabIndex, bool& AllowDrag)>;
using TRzTabOrderChangeEvent = std::function<void(QObject* sender, int OldIndex, int NewIndex)>;
using TRzGetTextColorEvent = std::function<void(QObject* sender, int ATabIndex, TRzTextStyle AStyle,
                                                TColor& AColor, bool& Handled)>;
using TRzPaintBackgroundEvent =
    std::function<void(QObject* sender, TCanvas& ACanvas, const TRect& ARect, bool& Handled)>;
using TRzPaintCardBackgroundEvent = std::function<void(QObject* sender, TCanvas& ACanvas, int ARow,
                                                       const TRect& ARect, bool& Handled)>;
using TRzPaintTabBackgroundEvent = std::function<void(
    QObject* sender, TCanvas& ACanvas, int ATabIndex, const TRect& ARect, bool& Handled)>;
// x and y in the sender's client coordinates.
using TMouseEvent = std::function<void(QObject* sender, Qt::MouseButton Button,
                                       Qt::KeyboardModifiers Shift, int X, int Y)>;
// A drag of source over the sender at (X, Y) in the sender's client coordinates; Accept comes
// in true.
using TDragOverEvent = std::function<void(QObject* sender, QWidget* Source, int X, int Y,
                                          platform::TDragState State, bool& Accept)>;
using TDragDropEvent = std::function<void(QObject* sender, QWidget* Source, int X, int Y)>;

// ---- Tab data ----

// One tab. Left, Top, Right, Bottom and Row are the layout's (row coordinates).
class TRzTabData {
public:
    std::string Caption; // lines end with CR LF; "&" marks the accelerator
    TColor Color = platform::clBtnFace;
    int DisabledIndex = -1;
    bool Enabled = true;
    std::string Hint;
    int ImageIndex = -1;
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool Visible = true;
    int Row = 0;

    // Copies everything but the rectangle and the row.
    void Assign(const TRzTabData& source);
};

// The lines of a caption: split at CR LF; an empty text after the last separator is no line.
std::vector<std::string> SplitCaptionLines(const std::string& text);

// An ordered list of tabs, each owned by the list.
class TRzTabDataList {
public:
    int Count() const { return int(fItems.size()); }
    TRzTabData& Items(int index) { return *fItems.at(size_t(index)); }
    const TRzTabData& Items(int index) const { return *fItems.at(size_t(index)); }
    // Replaces the item at index; the old one is freed.
    void SetItems(int index, std::unique_ptr<TRzTabData> item);
    TRzTabData& Add(std::unique_ptr<TRzTabData> item);
    void Clear() { fItems.clear(); }
    // Clears this list and appends a copy of every item of source.
    void Assign(const TRzTabDataList& source);

private:
    std::vector<std::unique_ptr<TRzTabData>> fItems;
};

class TRzCustomTabControl;

// Three colours of a tab control; a change repaints the owner's tabs.
class TRzColorSet {
public:
    explicit TRzColorSet(TRzCustomTabControl* owner, TColor first, TColor second, TColor third)
        : fOwner(owner), fColors{first, second, third} {}
    // Copies the three colours.
    void Assign(const TRzColorSet& source);

protected:
    TColor Get(int slot) const { return fColors[size_t(slot)]; }
    void Set(int slot, TColor value);

private:
    TRzCustomTabControl* fOwner;
    std::array<TColor, 3> fColors;
};

class TRzTabColors : public TRzColorSet {
public:
    explicit TRzTabColors(TRzCustomTabControl* owner)
        : TRzColorSet(owner, platform::clHighlight, platform::clBtnFace, platform::clWindow) {}
    TColor HighlightBar() const { return Get(0); }
    void SetHighlightBar(TColor value) { Set(0, value); }
    TColor Shadow() const { return Get(1); }
    void SetShadow(TColor value) { Set(1, value); }
    TColor Unselected() const { return Get(2); }
    void SetUnselected(TColor value) { Set(2, value); }
};

class TRzTextColors : public TRzColorSet {
public:
    explicit TRzTextColors(TRzCustomTabControl* owner)
        : TRzColorSet(owner, platform::clGrayText, platform::clBtnText, platform::clBtnText) {}
    TColor Disabled() const { return Get(0); }
    void SetDisabled(TColor value) { Set(0, value); }
    TColor Selected() const { return Get(1); }
    void SetSelected(TColor value) { Set(1, value); }
    TColor Unselected() const { return Get(2); }
    void SetUnselected(TColor value) { Set(2, value); }
};

// Tab regions by client rectangle, most recent first, at most Capacity() of them (-1: all).
class TRzTabRegionCache {
public:
    // nullptr when no region is cached for exactly this rectangle; does not reorder.
    const TRegion* Lookup(const TRect& rect) const;
    // For a rectangle that Lookup did not find: puts it in front, dropping the oldest beyond
    // the capacity. Answers the cached region.
    const TRegion& Add(const TRect& rect, TRegion region);
    int Capacity() const { return fCapacity; }
    // -1 or above 0, else ERzTabControlError; a smaller capacity drops the oldest.
    void SetCapacity(int value);
    int Count() const { return int(fItems.size()); }
    void Clear() { fItems.clear(); }

private:
    void Trim();

    struct Item {
        TRect Rect{-1, -1, -1, -1};
        TRegion Region;
    };
    std::list<Item> fItems;
    int fCapacity = 1;
};

class TRzTabScroller;
class TRzTabControlCloseButton;
class TRzActiveTabCloseButton;
class TRzTabMenuButton;

// ---- The tab control ----

class TRzCustomTabControl : public TCustomControl {
    Q_OBJECT
public:
    explicit TRzCustomTabControl(QWidget* parent = nullptr);
    ~TRzCustomTabControl() override;

    // Tabs; a descendant supplies them (the page control builds them from its pages).
    TRzTabDataList& Tabs() { return fTabs; }
    const TRzTabDataList& Tabs() const { return fTabs; }
    int TabCount() const { return fTabs.Count(); }

    // ---- Properties: layout ones recompute the geometry at the next paint ----
    bool AlignTabs() const { return fAlignTabs; }
    virtual void SetAlignTabs(bool value);
    bool AllowTabDragging() const { return fAllowTabDragging; }
    void SetAllowTabDragging(bool value) { fAllowTabDragging = value; }
    // Behind the tabs; follows the parent's colour while ParentBackgroundColor is on.
    TColor BackgroundColor() const;
    virtual void SetBackgroundColor(TColor value);
    bool ParentBackgroundColor() const { return fParentBackgroundColor; }
    virtual void SetParentBackgroundColor(bool value);
    bool BoldCurrentTab() const { return fBoldCurrentTab; }
    virtual void SetBoldCurrentTab(bool value);
    TColor ButtonColor() const { return fButtonColor; }
    virtual void SetButtonColor(TColor value);
    int CutCornerSize() const { return fCutCornerSize; }
    virtual void SetCutCornerSize(int value);
    TColor DragIndicatorColor() const { return fDragIndicatorColor; }
    void SetDragIndicatorColor(TColor value) { fDragIndicatorColor = value; }
    TColor FlatColor() const { return fFlatColor; }
    virtual void SetFlatColor(TColor value);
    int FlatColorAdjustment() const { return fFlatColorAdjustment; }
    virtual void SetFlatColorAdjustment(int value);
    // The outline colour: FlatColor shaded by FlatColorAdjustment.
    TColor AdjustedFlatColor() const;
    bool HotTrack() const { return fHotTrack; }
    virtual void SetHotTrack(bool value);
    TColor HotTrackColor() const { return fHotTrackColor; }
    virtual void SetHotTrackColor(TColor value);
    TRzTabHotTrackColorSource HotTrackColorSource() const { return fHotTrackColorSource; }
    virtual void SetHotTrackColorSource(TRzTabHotTrackColorSource value);
    TRzHotTrackColorType HotTrackColorType() const { return fHotTrackColorType; }
    virtual void SetHotTrackColorType(TRzHotTrackColorType value);
    TRzTabHotTrackStyle HotTrackStyle() const { return fHotTrackStyle; }
    virtual void SetHotTrackStyle(TRzTabHotTrackStyle value);
    TRzHorizontalAlignment ImageAlignment() const { return fImageAlignment; }
    virtual void SetImageAlignment(TRzHorizontalAlignment value);
    TRzVerticalAlignment ImageAlignmentVertical() const { return fImageAlignmentVertical; }
    virtual void SetImageAlignmentVertical(TRzVerticalAlignment value);
    int ImageMargin() const { return fImageMargin; }
    virtual void SetImageMargin(int value);
    TRzImagePosition ImagePosition() const { return fImagePosition; }
    virtual void SetImagePosition(TRzImagePosition value);
    // Not owned; a change of the list repaints, its destruction clears the link.
    platform::TImageList* Images() const { return fImages; }
    virtual void SetImages(platform::TImageList* value);
    int Margin() const { return fMargin; }
    virtual void SetMargin(int value);
    bool MultiLine() const { return fMultiLine; }
    virtual void SetMultiLine(bool value);
    int RowIndent() const { return fRowIndent; }
    virtual void SetRowIndent(int value);
    int RowOverlap() const { return fRowOverlap; }
    virtual void SetRowOverlap(int value);
    bool ShowCard() const { return fShowCard; }
    virtual void SetShowCard(bool value);
    bool ShowCardFrame() const { return fShowCardFrame; }
    virtual void SetShowCardFrame(bool value);
    bool ShowCloseButton() const { return fShowCloseButton; }
    virtual void SetShowCloseButton(bool value);
    bool ShowCloseButtonOnActiveTab() const { return fShowCloseButtonOnActiveTab; }
    virtual void SetShowCloseButtonOnActiveTab(bool value);
    bool ShowFocusRect() const { return fShowFocusRect; }
    virtual void SetShowFocusRect(bool value);
    // Off also turns ShowShadow off.
    bool ShowFullFrame() const { return fShowFullFrame; }
    virtual void SetShowFullFrame(bool value);
    bool ShowMenuButton() const { return fShowMenuButton; }
    virtual void SetShowMenuButton(bool value);
    // On also turns ShowFullFrame on.
    bool ShowShadow() const { return fShowShadow; }
    virtual void SetShowShadow(bool value);
    bool SoftCorners() const { return fSoftCorners; }
    virtual void SetSoftCorners(bool value);
    bool SortTabMenu() const { return fSortTabMenu; }
    void SetSortTabMenu(bool value) { fSortTabMenu = value; }
    TRzTabColors& TabColors() { return fTabColors; }
    virtual void SetTabColors(const TRzTabColors& value) { fTabColors.Assign(value); }
    int TabHeight() const { return fTabHeight; }
    virtual void SetTabHeight(int value);
    bool TabHints() const { return fTabHints; }
    virtual void SetTabHints(bool value);
    // -1 for none. Selecting fires OnChanging (which may refuse), then OnChange and
    // OnPageChange; an index out of range selects nothing without an event.
    int TabIndex() const { return fTabIndex; }
    virtual void SetTabIndex(int value);
    TRzTabOrientation TabOrientation() const { return fTabOrientation; }
    virtual void SetTabOrientation(TRzTabOrientation value);
    int TabOverlap() const { return fTabOverlap; }
    virtual void SetTabOverlap(int value);
    TRzTabSequence TabSequence() const { return fTabSequence; }
    virtual void SetTabSequence(TRzTabSequence value);
    TRzTabStyle TabStyle() const { return fTabStyle; }
    virtual void SetTabStyle(TRzTabStyle value);
    int TabWidth() const { return fTabWidth; }
    virtual void SetTabWidth(int value);
    TRzHorizontalAlignment TextAlignment() const { return fTextAlignment; }
    virtual void SetTextAlignment(TRzHorizontalAlignment value);
    TRzVerticalAlignment TextAlignmentVertical() const { return fTextAlignmentVertical; }
    virtual void SetTextAlignmentVertical(TRzVerticalAlignment value);
    TRzTextColors& TextColors() { return fTextColors; }
    virtual void SetTextColors(const TRzTextColors& value) { fTextColors.Assign(value); }
    // Vertical text needs a scalable font: a bitmap font becomes "Verdana".
    TOrientation TextOrientation() const { return fTextOrientation; }
    virtual void SetTextOrientation(TOrientation value);
    bool Transparent() const { return fTransparent; }
    virtual void SetTransparent(bool value);
    bool UseColoredTabs() const { return fUseColoredTabs; }
    virtual void SetUseColoredTabs(bool value);
    bool UseGradients() const { return fUseGradients; }
    virtual void SetUseGradients(bool value);
    int RegionCacheSize() const { return fRegionCacheSize; }
    // -1 or a positive capacity; 0 and values below -1 are ignored.
    virtual void SetRegionCacheSize(int value);
    const TRzTabRegionCache& RegionCache() const { return fRegionCache; }
    bool TabStop() const { return focusPolicy() != Qt::NoFocus; }
    void SetTabStop(bool value) { setFocusPolicy(value ? Qt::TabFocus : Qt::NoFocus); }
    // The control's own hint (its tool tip); per-tab hints replace it while the mouse is over
    // a tab with TabHints on.
    const std::string& Hint() const { return fSavedHint; }
    void SetHint(const std::string& value);

    // ---- Layout results ----
    int FixedDimension() const { return fFixedDimension; }
    // A stored value, used until the next layout replaces it.
    void SetFixedDimension(int value) { fFixedDimension = value; }
    int RowCount() const { return fRowCount; }
    int FirstVisibleTab() const { return fFirstVisibleTab; }
    bool ScrollingNeeded() const { return fScrollingNeeded; }
    int HotTab() const { return fHotTab; }

    // ---- Geometry (client coordinates; right and bottom are the last pixel, W - 1, H - 1) ----
    // Runs the layout when it is dirty (also at the start of every paint).
    void UpdateLayout();
    bool LayoutDirty() const { return fLayoutDirty; }
    // A caption's size with the tab font; horizontal or rotated.
    TSize MeasureText(const std::string& text, bool horizontal) const;
    int ButtonLength() const;
    int ButtonDepth() const;
    int TabAreaDepth() const;
    TRect TabRowRect() const;
    int TabRowLength() const;
    TRect CardRect(int row) const;
    // Where the pages go (as a rectangle with exclusive right and bottom).
    TRect PageRect() const;
    int ScrollOffset() const;
    TPoint MapToClient(TPoint point) const;
    TRect TabDisplayRect(int index) const;
    bool TabInView(int index) const;
    void ScrollTabs(bool forward);
    // Whether the scroller's half 0 (left or bottom) or half 1 (right or top) scrolls forward.
    bool ScrollsForward(int half) const;
    // Whether a scroll step that way would move the tabs (the scroller greys a half that
    // cannot).
    bool CanScroll(bool forward) const;
    void BringRowToFront(int index);
    // The content size of a tab (image and text) before its outline, and the tab's size.
    TSize TabContentSize(int index) const;
    TSize TabSizeFor(TSize content) const;
    int TabOverlapFor(int depth) const;
    // The area inside the outline of a tab at display rectangle r.
    TRect ContentRect(const TRect& r) const;
    // The region of a tab at its display rectangle, from the cache or made and cached.
    const TRegion* TabRegion(int index, const TRect& r);

    // ---- Input ----
    // The tab under a client point, -1 for none; where tabs overlap the selected one wins.
    int TabAtPoint(int x, int y);
    // Brings tab selection to a key press of Alt+key (an accelerator); true when consumed.
    bool DialogChar(int key);

    // ---- The auxiliary controls, created on first need (nullptr before) ----
    TRzTabScroller* Scroller() const { return fScroller; }
    TRzTabControlCloseButton* CloseButton() const { return fCloseButton; }
    TRzActiveTabCloseButton* ActiveTabCloseButton() const { return fActiveTabCloseButton; }
    TRzTabMenuButton* MenuButton() const { return fMenuButton; }
    // What the close buttons call: closes the selected tab when OnClose allows it.
    void CloseRequest();

    // ---- Tab dragging (with AllowTabDragging and an OnDragOver handler that accepts) ----
    // Where the drop indicator for a drop on tab lies, in client coordinates (exclusive
    // right and bottom): an arrowhead at the tab row's outer edge, before or after the tab.
    TRect DragIndicatorRect(int tab) const;
    bool DragIndicatorShown() const { return fDragIndicatorShown; }

    // Hide or show every tab (the page control's pages' tabs).
    virtual void HideAllTabs() {}
    virtual void ShowAllTabs() {}

    // Marks the tab geometry for recomputation and repaints.
    virtual void TabsChanged();
    // Repaints the whole control (and ends a hot-tracking partial repaint).
    virtual void RepaintTabs();

    TRzTabChangingEvent OnChanging;
    TNotifyEvent OnChange;
    TNotifyEvent OnPageChange;
    TNotifyEvent OnTabClick;
    TRzTabCloseEvent OnClose;
    TRzTabDraggingEvent OnTabDragging;
    TRzTabOrderChangeEvent OnTabOrderChange;
    TRzGetTextColorEvent OnGetTextColor;
    TRzPaintBackgroundEvent OnPaintBackground;
    TRzPaintCardBackgroundEvent OnPaintCardBackground;
    TRzPaintTabBackgroundEvent OnPaintTabBackground;
    TNotifyEvent OnScrolledTabs;
    // A right-button press's handler deletes the control with deleteLater(): Qt sends the
    // control its context-menu event after the press.
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TNotifyEvent OnDblClick;
    // Drags of any source over the control; without OnDragOver nothing may be dropped here.
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;

protected:
    virtual void DoChanging(int newIndex, bool& allowChange);
    virtual void DoChange();
    virtual void DoPageChange();
    virtual void DoTabClick();
    virtual void DoGetTextColor(int tabIndex, TRzTextStyle style, bool& handled, TColor& color);
    virtual void DoPaintBackground(TCanvas& canvas, const TRect& rect, bool& handled);
    virtual void DoPaintCardBackground(TCanvas& canvas, int row, bool& handled, const TRect& rect);
    virtual void DoPaintTabBackground(TCanvas& canvas, int tabIndex, bool& handled,
                                      const TRect& rect);
    // OnClose with AllowClose starting false.
    virtual bool DoClose();
    virtual bool DoTabDragging(int tabIndex);
    virtual void DoTabOrderChange(int oldIndex, int newIndex);
    virtual void CloseActiveTab() {}
    virtual void MoveActiveTab(int) {}
    // While true, TabIndex is only stored.
    virtual bool SelectionDeferred() const { return false; }
    void SetLayoutDirty(bool value);
    void SetRowCount(int value) { fRowCount = value; }
    // Visible, enabled (and allowed by OnChanging for another index than the selected one).
    bool TabSelectable(int index);
    // Places the auxiliary controls and the pages.
    virtual void AlignControls();
    // Runs an assignment of TabIndex without asking OnChanging.
    void SetTabIndexInternally(int value);
    // A drag over the control and a drop on it (the platform's in-application drag); the
    // tab control reorders its tabs when the drag is its own.
    virtual void DragOver(QWidget* source, int x, int y, platform::TDragState state, bool& accept);
    virtual void DragDrop(QWidget* source, int x, int y);
    // Draws the drop indicator at rect (client coordinates) on a layer over the parent, where
    // it may reach beyond this control; the indicator shown is erased from that layer.
    virtual void DrawDragIndicator(const TRect& rect);

    void Loaded() override;
    void Paint(TCanvas& canvas) override;
    void EraseBackground(TCanvas&) override {}
    void FontChanged() override;
    void ColorChanged() override;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <typename T> void SetLayoutProperty(T& field, const T& value);
    template <typename T> void SetRepaintProperty(T& field, const T& value);
    void SetFlatColors();
    bool Horizontal() const { return fTabOrientation == toTop || fTabOrientation == toBottom; }
    bool TextAgreesWithTabs() const;
    bool RoundStyle() const { return fTabStyle == tsRoundCorners || fTabStyle == tsSquareCorners; }
    platform::TFont TabFont(bool bold) const;
    TSize MeasureLines(const std::string& text, bool horizontal, bool bold) const;
    TSize MinContentSize() const;
    int CloseButtonLength() const;
    int MenuButtonLength() const;
    int AvailableRowLength() const;
    int FirstVisible() const;
    int LastVisible() const;
    int TabLength(int index, int depth, int available) const;
    // Layout steps.
    void CalcLayout();
    int CountRows(int depth);
    void PlaceTabs(int depth);
    void JustifyRows();
    void UpdateScrollState();
    void ReselectAfterLayout();
    TRect RowRect(int index) const;
    std::vector<TPoint> TabShape(int index) const;
    void PlaceButtons();
    // Painting.
    void DrawTabsAndCards(TCanvas& canvas);
    void DrawTab(TCanvas& canvas, int index);
    void DrawCard(TCanvas& canvas, int row);
    void PaintTabBackground(TCanvas& canvas, int index, const TRect& r);
    void AddCardFrameCommands(int row, std::vector<int>& commands) const;
    void AddShadowCommands(const TRect& card, std::vector<int>& commands) const;
    void ExecuteDrawCommands(TCanvas& canvas, const std::vector<int>& commands);
    void DrawTabContent(TCanvas& canvas, int index, const TRect& r);
    void DrawHighlightBar(TCanvas& canvas, const TRect& r, TColor color);
    void DrawCaption(TCanvas& canvas, int index, TRect textRect, TColor color);
    void DrawCaptionLine(TCanvas& canvas, const std::string& line, TPoint at, TColor color);
    void PlaceActiveTabCloseButton(const TRect& content);
    void DrawFocusRectangle(TCanvas& canvas, TRect textRect);
    // Input.
    void StartHotTrackTimer();
    void StopHotTrackTimer();
    void LeaveHotTab();
    void HotTrackTick();
    int KeyTarget(int key);
    // Tab dragging.
    void RegisterDragTarget();
    void StartTabDrag(const QMouseEvent& event);
    void EndTabDrag();
    void RemoveDragIndicator();
    void DragScrollTick();
    // Auxiliary controls.
    void EnsureScroller();
    void UpdateActiveTabCloseButton();

    TRzTabDataList fTabs;
    TRzTabColors fTabColors{this};
    TRzTextColors fTextColors{this};
    TRzTabRegionCache fRegionCache;
    bool fLayoutDirty = true;
    bool fInternalChange = false;
    bool fPartialRepaint = false;
    bool fPaintingPartial = false;
    int fFirstVisibleTab = 0;
    int fFixedDimension = 0;
    int fHotTab = -1;
    std::string fSavedHint;
    TRect fLastPageRect{-1, -1, -1, -1};
    int fRowCount = 1;
    bool fScrollingNeeded = false;
    int fRegionCacheSize = 1;
    platform::TTimer* fHotTrackTimer = nullptr;
    bool fHotTrackRunning = false;
    int fMouseDownTab = -1;
    int fTabIndex = -1;
    platform::TTimer* fDragScrollTimer = nullptr;
    int fDragOverTab = -1;
    TRect fDragIndicatorRect;
    bool fDragIndicatorShown = false;
    QPointer<platform::TOverlay> fDragOverlay;

    bool fAlignTabs = false;
    bool fAllowTabDragging = false;
    TColor fBackgroundColor = platform::clBtnFace;
    bool fParentBackgroundColor = true;
    bool fBoldCurrentTab = false;
    TColor fButtonColor = platform::clBtnFace;
    int fCutCornerSize = 6;
    TColor fDragIndicatorColor = 5263440;
    TColor fFlatColor = platform::clBtnShadow;
    int fFlatColorAdjustment = 0;
    bool fHotTrack = true;
    TColor fHotTrackColor = 1350640;
    TRzTabHotTrackColorSource fHotTrackColorSource = htcsTabColor;
    TRzHotTrackColorType fHotTrackColorType = htctActual;
    TRzTabHotTrackStyle fHotTrackStyle = htsTab;
    TRzHorizontalAlignment fImageAlignment = haCenter;
    TRzVerticalAlignment fImageAlignmentVertical = vaCenter;
    int fImageMargin = 2;
    TRzImagePosition fImagePosition = ipLeft;
    QPointer<platform::TImageList> fImages;
    int fMargin = 0;
    bool fMultiLine = false;
    int fRowIndent = 5;
    int fRowOverlap = 5;
    bool fShowCard = true;
    bool fShowCardFrame = true;
    bool fShowCloseButton = false;
    bool fShowCloseButtonOnActiveTab = false;
    bool fShowFocusRect = true;
    bool fShowFullFrame = true;
    bool fShowMenuButton = false;
    bool fShowShadow = true;
    bool fSoftCorners = false;
    bool fSortTabMenu = true;
    int fTabHeight = 0;
    bool fTabHints = false;
    TRzTabOrientation fTabOrientation = toTop;
    int fTabOverlap = -1;
    TRzTabSequence fTabSequence = tsStandard;
    TRzTabStyle fTabStyle = tsSingleSlant;
    int fTabWidth = 0;
    TRzHorizontalAlignment fTextAlignment = haCenter;
    TRzVerticalAlignment fTextAlignmentVertical = vaCenter;
    TOrientation fTextOrientation = orHorizontal;
    bool fTransparent = false;
    bool fUseColoredTabs = false;
    bool fUseGradients = true;

    TRzTabScroller* fScroller = nullptr;
    TRzTabControlCloseButton* fCloseButton = nullptr;
    TRzActiveTabCloseButton* fActiveTabCloseButton = nullptr;
    TRzTabMenuButton* fMenuButton = nullptr;
    // A measuring surface for text outside a paint.
    QImage fMeasureSurface{1, 1, QImage::Format_RGB32};
    mutable TCanvas fMeasureCanvas{&fMeasureSurface};
};

// ---- The auxiliary controls (placed, shown and invalidated by the tab control) ----

// The face every auxiliary button shares: a frame around the tab control's ButtonColor, in a
// gradient when the tab control uses gradients, darker while pressed and lighter while hot;
// a disabled face is flat and shadow-coloured.
void DrawTabButtonFace(TCanvas& canvas, const TRect& rect, const TRzCustomTabControl& tabControl,
                       bool pressed, bool hot, TColor frameColor, bool enabled);

// What the auxiliary buttons share: the owner, the frame colour (the owner's adjusted flat
// colour), and a press that counts only when it is released inside: pressed, the button
// follows whether the mouse is still inside it; hot while the mouse is over it. Qt's own
// grab of the mouse from a press to its release stands for the capture of the system's
// buttons; a button that is hidden loses it.
class TRzTabButtonBase : public TCustomControl {
    Q_OBJECT
public:
    explicit TRzTabButtonBase(TRzCustomTabControl* owner);
    TColor FrameColor() const { return fFrameColor; }
    void SetFrameColor(TColor value);
    bool Hot() const { return fHot; }
    // Pressed with the mouse still inside.
    bool PressedInside() const { return fPressedInside; }

protected:
    TRzCustomTabControl* Owner() const { return fOwner; }
    // A release inside after a press inside.
    virtual void Clicked() {}
    // The button on the active tab stands for a windowless control: it repaints at once
    // and checks whether the mouse is still over it after a click.
    virtual bool Windowless() const { return false; }
    virtual bool Presses(Qt::MouseButton) const { return true; }
    void MouseEnter();
    void MouseLeave();
    void Refresh();

    void EraseBackground(TCanvas&) override {}
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    bool fMouseCaptured = false;
    bool fPressedInside = false;
    bool fHot = false;

private:
    TRzCustomTabControl* fOwner;
    TColor fFrameColor = platform::clBtnShadow;
};

// Two halves that scroll a single row of tabs: half 0 is the left (or bottom) half, half 1
// the right (or top) half. Held down, a half repeats after 400 ms and then every 100 ms while
// the mouse stays in it; a release inside fires it once more.
class TRzTabScroller : public TRzTabButtonBase {
    Q_OBJECT
public:
    explicit TRzTabScroller(TRzCustomTabControl* owner);
    TOrientation Orientation() const { return fOrientation; }
    void SetOrientation(TOrientation value);
    TNotifyEvent OnUpRightClick;
    TNotifyEvent OnDownLeftClick;

protected:
    void Paint(TCanvas& canvas) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The half under a client point: 1 for the right (top) half, 0 for the other, -1 outside.
    int HalfAt(QPoint point) const;
    TRect HalfRect(int half) const;
    void FireHalf(int half);
    void RepeatTick();

    TOrientation fOrientation = orHorizontal;
    int fHoveredHalf = -1;
    int fPressedHalf = -1;
    platform::TTimer* fRepeatTimer = nullptr;
};

// Closes the selected tab (at the end of the tab row).
class TRzTabControlCloseButton : public TRzTabButtonBase {
    Q_OBJECT
public:
    using TRzTabButtonBase::TRzTabButtonBase;
    TNotifyEvent OnClose;

protected:
    void Paint(TCanvas& canvas) override;
    void Clicked() override;
};

// Closes the selected tab (drawn on that tab): only a cross until the mouse is over it.
class TRzActiveTabCloseButton : public TRzTabButtonBase {
    Q_OBJECT
public:
    explicit TRzActiveTabCloseButton(TRzCustomTabControl* owner);
    TNotifyEvent OnClose;

protected:
    void Paint(TCanvas& canvas) override;
    void Clicked() override;
    bool Windowless() const override { return true; }
    bool Presses(Qt::MouseButton button) const override { return button == Qt::LeftButton; }
    // Drawn over the tab: what it does not paint shows the tab.
    void paintEvent(QPaintEvent* event) override;
};

// Lists the visible tabs in a menu (sorted by caption with the owner's SortTabMenu); choosing
// an item selects its tab.
class TRzTabMenuButton : public TRzTabButtonBase {
    Q_OBJECT
public:
    explicit TRzTabMenuButton(TRzCustomTabControl* owner);
    ~TRzTabMenuButton() override;
    // Not fired by this control.
    TNotifyEvent OnDisplayMenu;
    // The tab menu, owned by the button; its items hold their tab index as data.
    QMenu* PopupMenu() const { return fMenu; }

protected:
    void Paint(TCanvas& canvas) override;
    void Clicked() override;

private:
    void FillMenu();
    QPoint MenuPosition() const;
    void Choose(int index);

    // A window of its own rather than a child: a choice's handlers may delete the tab control
    // with this button while the menu's code, which goes on after the choice, still runs.
    QMenu* fMenu;
    bool fChoosing = false;
};

// The order of the tab menu: the visible tabs' indices, by caption when sorted. Captions are
// compared without regard to case (Unicode case folding) and then by the locale's collation,
// so the order is the same on machines without generated locales; tabs with captions equal
// but for case stay in tab order.
std::vector<int> TabMenuOrder(const TRzTabDataList& tabs, bool sorted);

// ---- The page control ----

class TRzPageControl;

// A page of a page control: a container for other controls, shown while its tab is selected.
class TRzTabSheet : public TCustomControl {
    Q_OBJECT
public:
    // Created hidden; pass a page control to add the page to it at once.
    explicit TRzTabSheet(TRzPageControl* pageControl = nullptr);
    ~TRzTabSheet() override;

    TRzPageControl* PageControl() const { return fPageControl; }
    // Moves the page to another page control (or to none).
    void SetPageControl(TRzPageControl* value);
    // The position in the page control's list, -1 without one.
    int PageIndex() const;
    // Moves the page within the list; ERzTabControlError outside 0 to PageCount - 1.
    void SetPageIndex(int value);
    // The page's index among the visible tabs, -1 when its tab is hidden.
    int TabIndex() const;

    const std::string& Caption() const { return fCaption; }
    void SetCaption(const std::string& value);
    int ImageIndex() const { return fImageIndex; }
    void SetImageIndex(int value);
    int DisabledIndex() const { return fDisabledIndex; }
    void SetDisabledIndex(int value);
    bool TabEnabled() const { return fTabEnabled; }
    void SetTabEnabled(bool value);
    bool TabVisible() const { return fTabVisible; }
    void SetTabVisible(bool value);
    std::string Hint() const { return toolTip().toStdString(); }
    void SetHint(const std::string& value) { setToolTip(QString::fromStdString(value)); }
    // The page's colour; a colour other than the page control's turns its coloured tabs on.
    void SetColor(TColor value);
    // Visibility belongs to the page control: this always raises ERzTabControlError.
    bool Visible() const { return isVisible(); }
    [[noreturn]] void SetVisible(bool value);
    // The page's window: an id (creating the window when it has none), whether it exists,
    // and letting it go (the page control does that with SaveResources).
    WId Handle() { return winId(); }
    bool HandleAllocated() const { return internalWinId() != 0; }
    void DestroyHandle();

    // Copies caption, colour, enabled and visible state, hint and images to a tab.
    void AssignTo(TRzTabData& tab) const;

    TRzPaintBackgroundEvent OnPaintBackground;
    // Fired once the page control's change of the active page is done; when a window showing
    // or hiding the page control fires them, a handler deletes it with deleteLater() (Qt's show
    // and hide code goes on with the page).
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    // A right-button press's handler deletes the page control with deleteLater(): Qt sends the
    // page its context-menu event after the press.
    TMouseEvent OnMouseDown;

protected:
    void Paint(TCanvas& canvas) override;
    void EraseBackground(TCanvas&) override {}
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    friend class TRzPageControl;
    template <typename T> void SetTabProperty(T& field, const T& value);
    // Fires OnShow or OnHide, or leaves it to the page control while it holds them.
    void ShowingChanged(bool showing);
    void FireShowing(bool showing);

    TRzPageControl* fPageControl = nullptr;
    std::string fCaption;
    int fImageIndex = -1;
    int fDisabledIndex = -1;
    bool fTabEnabled = true;
    bool fTabVisible = true;
};

class TRzPageControl : public TRzCustomTabControl, public TDockSite {
    Q_OBJECT
public:
    explicit TRzPageControl(QWidget* parent = nullptr);
    ~TRzPageControl() override;

    int PageCount() const { return int(fPages.size()); }
    TRzTabSheet* PageAt(int index) const { return fPages.at(size_t(index)); }
    TRzTabSheet* ActivePage() const { return fActivePage; }
    // Shows the page (pages of other page controls are ignored) and selects its tab.
    void SetActivePage(TRzTabSheet* page);
    // When set, the page shown after set-up instead of ActivePage.
    TRzTabSheet* ActivePageDefault() const { return fActivePageDefault; }
    void SetActivePageDefault(TRzTabSheet* page) { fActivePageDefault = page; }
    int ActivePagePosition() const;
    void SetActivePagePosition(int value);
    bool DblClickUndocks() const { return fDblClickUndocks; }
    void SetDblClickUndocks(bool value) { fDblClickUndocks = value; }
    bool SaveResources() const { return fSaveResources; }
    // On: the windows of all pages but the active one are let go, and every page hidden by a
    // page change from then on.
    void SetSaveResources(bool value);
    // The next (or previous) page after current, wrapping; nullptr when none qualifies.
    TRzTabSheet* NeighbourPage(TRzTabSheet* current, bool forward, bool visibleTabsOnly) const;
    void ActivateNeighbourPage(bool forward);
    void SetUseColoredTabs(bool value) override;
    void HideAllTabs() override;
    void ShowAllTabs() override;

    // Shows control, one of this control's pages, as the active page; then asks the
    // enclosing controls to show this one.
    void ShowControl(QWidget* control) override;

    // Docking: with DockSite on, a window docked here gets a page of its own. A press on a
    // docked page's tab drags the window (see DockSite.h): OnStartDock fires at the press.
    bool DockSite() const { return fDockSite; }
    void SetDockSite(bool value) { fDockSite = value; }
    // Creates a page for window (its title as caption) and moves the window into it, taking it
    // from the site it is docked in first; answers the page (nullptr when the control is not a
    // dock site, already hosts the window, is the window or lies inside it, the window's site
    // keeps it, or a handler deleted this control).
    TRzTabSheet* DockClient(QWidget* window);
    // Makes a docked window a window of its own where it is on the screen, and frees its page,
    // once OnUnDock allows it; false when refused.
    bool UndockClient(QWidget* window);
    // The page whose docked window is window, or nullptr.
    TRzTabSheet* HostingPage(QWidget* window) const;
    bool HostsDockClient(QWidget* window) const override { return HostingPage(window); }
    QWidget& SiteControl() override { return *this; }

    void TabsChanged() override;

protected:
    void DoChanging(int newIndex, bool& allowChange) override;
    void DoChange() override;
    void DoPageChange() override;
    void DoPaintCardBackground(TCanvas& canvas, int row, bool& handled, const TRect& rect) override;
    void CloseActiveTab() override;
    void MoveActiveTab(int newIndex) override;
    void AlignControls() override;
    void Loaded() override;
    void ColorChanged() override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A dock drag goes to the dock site; any other drag to the tab control.
    void DragOver(QWidget* source, int x, int y, platform::TDragState state, bool& accept) override;
    void DragDrop(QWidget* source, int x, int y) override;
    bool AcceptsDockClients() const override { return fDockSite; }
    void GetSiteInfo(QWidget* client, TRect& influenceRect, QPoint mousePos,
                     bool& canDock) override;
    void AddDockClient(QWidget* window, const TRect&) override;
    void RemoveDockClient(QWidget* window, const std::function<void()>& move) override;

private:
    // A window docked here and the page made for it.
    struct TDockedWindow {
        QPointer<QWidget> window;
        TRzTabSheet* page;
    };
    friend class TRzTabSheet;
    void AddPage(TRzTabSheet* page);
    void RemovePage(TRzTabSheet* page);
    // Takes the page out of the control at once and hides it; Qt deletes it when control
    // returns to the event loop (the press that closed it may still be on its way).
    void DiscardPage(TRzTabSheet* page);
    void MovePage(TRzTabSheet* page, int newIndex);
    // Makes page the active page: shown in front, the old one hidden, focus following; the
    // pages' OnShow and OnHide fire once all that is done.
    void SwitchPage(TRzTabSheet* page);
    void ExchangePages(TRzTabSheet* page);
    // Runs change, which shows and hides pages through Qt, and then fires the pages' OnShow
    // and OnHide in the order Qt showed and hid them: Qt's show and hide code goes on with the
    // page after a handler, and a handler may delete this control.
    void ChangeShowing(const std::function<void()>& change);
    void PageColorChanged(TRzTabSheet* page, TColor value);
    TRzTabSheet* PageOfTab(int tabIndex) const;
    QWidget* DockedWindow(TRzTabSheet* page) const;
    // child of page went: when it was the page's docked window (destroyed, or moved away by
    // other code), the page goes too.
    void DockPageChildRemoved(TRzTabSheet* page, const QObject* child);
    // Discards a docked window's page, another page becoming active in its place.
    void DiscardDockPage(TRzTabSheet* page);
    // The docked window of the page whose tab lies at a client point, or nullptr.
    QWidget* DockedWindowAt(QPoint at);

    TRzTabSheet* fActivePage = nullptr;
    QPointer<TRzTabSheet> fActivePageDefault;
    std::vector<TRzTabSheet*> fPages;
    bool fDblClickUndocks = true;
    bool fSaveResources = false;
    bool fLoadingGuard = false;
    bool fDockSite = false;
    std::vector<TDockedWindow> fDockedWindows;
    // While ChangeShowing runs: the pages shown (true) and hidden (false) so far.
    struct TShowingChange {
        QPointer<TRzTabSheet> page;
        bool showing;
    };
    std::optional<std::vector<TShowingChange>> fHeldShowing;
};

} // namespace controls
