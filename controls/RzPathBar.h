#pragma once

// The path bar: a panel that shows a row of path items separated by a separator text, with
// hot tracking, a pressed look, per-item hints, actions and pop-up menus. Without items it
// shows its Text, the panel's caption.

#include "controls/RzPanel.h"
#include "platform/gui/ImageList.h"

#include <QAction>
#include <QDragMoveEvent>
#include <QMenu>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace controls {

enum TRzItemHotStyle : uint8_t { ihsBox, ihsUnderline };

class TRzPathBar;

// One item of a path bar. An action (a QAction) supplies its caption (text), hint (tool tip)
// and image index (the action's "ImageIndex" property); a click without an OnClick handler
// triggers the action.
class TRzPathItem {
public:
    explicit TRzPathItem(TRzPathBar* bar) : fBar(bar) {}
    ~TRzPathItem();
    TRzPathItem(const TRzPathItem&) = delete;
    TRzPathItem& operator=(const TRzPathItem&) = delete;

    QAction* Action() const { return fAction; }
    void SetAction(QAction* action);
    const std::string& Caption() const { return fCaption; }
    void SetCaption(const std::string& value);
    TColor HighlightColor() const { return fHighlightColor; }
    void SetHighlightColor(TColor value);
    const std::string& Hint() const { return fHint; }
    void SetHint(const std::string& value) { fHint = value; }
    int ImageIndex() const { return fImageIndex; }
    void SetImageIndex(int value);
    std::string LinkInfo;
    int32_t Tag = 0;
    std::function<void(TRzPathItem& sender)> OnClick;

    // Copies action, caption, hint, image index and click handler.
    void Assign(const TRzPathItem& source);
    // Gives action this item's caption (text), hint (tool tip), image index and click
    // handler (run when the action is triggered, with a copy of this item as sender).
    void AssignTo(QAction& action) const;
    // The action's values, its trigger in place of OnClick; with checkDefaults, only where
    // the item has none of its own.
    void ActionChange(bool checkDefaults);
    void Click();
    TRzPathBar* PathBar() const { return fBar; }

    // Display state kept by the bar.
    enum TState : uint8_t { stNormal, stHot, stDown };
    TState State = stNormal;
    bool Pressed = false;
    TRect DisplayRect;

private:
    TRzPathBar* fBar;
    QPointer<QAction> fAction;
    QMetaObject::Connection fActionLink;
    std::string fCaption;
    bool fCaptionSet = false;
    TColor fHighlightColor = platform::clNone;
    std::string fHint;
    int fImageIndex = -1;
    mutable bool fAssigningToAction = false; // AssignTo is setting an action's values
};

class TRzPathBar : public TRzCustomPanel {
    Q_OBJECT
public:
    explicit TRzPathBar(QWidget* parent = nullptr);
    ~TRzPathBar() override;

    // The framework's control text: the panel's caption.
    const std::string& Text() const { return Caption(); }
    void SetText(const std::string& value) { SetCaption(value); }

    bool BoldLastItem() const { return fBoldLastItem; }
    virtual void SetBoldLastItem(bool value);
    TColor ItemHotColor() const { return fItemHotColor; }
    virtual void SetItemHotColor(TColor value);
    TColor HighlightColor() const { return fHighlightColor; }
    virtual void SetHighlightColor(TColor value);
    TRzItemHotStyle ItemHotStyle() const { return fItemHotStyle; }
    virtual void SetItemHotStyle(TRzItemHotStyle value);
    const std::string& Separator() const { return fSeparator; }
    virtual void SetSeparator(const std::string& value);
    const platform::TFont& SeparatorFont() const { return fSeparatorFont; }
    virtual void SetSeparatorFont(const platform::TFont& value);
    QMenu* ItemPopupMenu() const { return fItemPopupMenu; }
    virtual void SetItemPopupMenu(QMenu* value) { fItemPopupMenu = value; }
    platform::TImageList* Images() const { return fImages.data(); }
    virtual void SetImages(platform::TImageList* value);
    // Items laid out right to left.
    bool RightToLeft() const { return layoutDirection() == Qt::RightToLeft; }

    // The items, in order.
    TRzPathItem& AddItem();
    int ItemCount() const { return static_cast<int>(fItems.size()); }
    TRzPathItem& Item(int index) { return *fItems[index]; }
    void ClearItems();
    // Replaces the items by copies of another bar's.
    void AssignItems(const TRzPathBar& source);

    // The item whose menu shows, or nullptr.
    TRzPathItem* PopupItem() const { return fPopupItem; }

    // The item under the mouse, or nullptr. The call as the mouse leaves the bar (nullptr) is
    // made from Qt's leave delivery, which goes on with the bar: its handler deletes the bar
    // with deleteLater().
    std::function<void(QObject* sender, TRzPathItem* item)> OnMouseOverItem;
    std::function<void(QObject* sender, TRzPathItem* item)> OnItemPopupMenu;
    std::function<void(QObject* sender)> OnClick;
    // Asked while something is dragged over the bar (the bar must accept drops); the handler
    // accepts the drop through the event. While accepted, the item under the point is hot.
    std::function<void(QObject* sender, QDragMoveEvent* event)> OnDragOver;

    // An item's change repaints at once; an action was set or removed.
    void ItemChanged() { repaint(); }
    void ActionCountChanged(int delta) { fActionCount += delta; }
    int ActionCount() const { return fActionCount; }

protected:
    virtual void DrawItems(TCanvas& canvas);
    virtual void MouseOverItem(TRzPathItem* item);

    // Items with an action take its values where they have none of their own.
    void Loaded() override;
    void Paint(TCanvas& canvas) override;
    void FontChanged() override { update(); }
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override { dragMoveEvent(event); }
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool Clickable(int index) const;
    int ClickableItemAt(int x, int y) const;
    int AnyItemAt(int x, int y) const;
    void UpdateCursor(int x, int y);
    void ShowItemMenu(TRzPathItem& item, const QPoint& globalPos);
    // A drag that ended over the bar leaves no item hot or pressed.
    void EndDrag();

    bool fBoldLastItem = true;
    TColor fItemHotColor = platform::clHotLight;
    TColor fHotDownColor = 0;
    TColor fHighlightColor = platform::clHighlight;
    TRzItemHotStyle fItemHotStyle = ihsBox;
    std::string fSeparator = ">";
    platform::TFont fSeparatorFont;
    QPointer<QMenu> fItemPopupMenu;
    QPointer<platform::TImageList> fImages;
    std::vector<std::unique_ptr<TRzPathItem>> fItems;
    int fActionCount = 0;
    TRzPathItem* fPopupItem = nullptr;
    // The press of a double click came; its release clicks nothing.
    bool fDoubleClicked = false;
};

} // namespace controls
