#pragma once

// The panel base of the controls: outer and inner frames in twelve styles, a plain or gradient
// background, a grid, an aligned caption, transparency, a frame controller link, group
// enabling of its children, and docking of windows with caption grabbers.

#include "controls/CustomControl.h"
#include "controls/DockSite.h"
#include "controls/RzCommon.h"

#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace controls {

enum TRzGridStyle : uint8_t { gsDots, gsDottedLines, gsSolidLines };
enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

class TRzCustomPanel;
using TPanelNotifyEvent = std::function<void(QObject* sender)>;

// Keeps the windows docked into a panel and paints their caption grabbers: a 14-pixel strip
// at the left of each client for panels aligned to the top or bottom, at the top otherwise,
// with the client's caption and a close cross that undocks the client. A press on the rest
// of the grabber drags the client to another site or out as a window of its own.
class TRzPanelDockManager {
public:
    // Repaints the grabbers of the clients the focus leaves and enters, so that their
    // active and inactive caption colours follow the focus.
    explicit TRzPanelDockManager(TRzCustomPanel& panel);
    ~TRzPanelDockManager();
    TRzPanelDockManager(const TRzPanelDockManager&) = delete;
    TRzPanelDockManager& operator=(const TRzPanelDockManager&) = delete;

    static constexpr int kGrabberSize = 14;

    // The client's area within its dock rectangle, after the grabber.
    TRect AdjustDockRect(const TRect& rect) const;
    // The grabber strip of a dock rectangle.
    TRect GrabberRect(const TRect& rect) const;
    // Paints the grabber of client over rect (the client's dock rectangle).
    void PaintDockFrame(TCanvas& canvas, QWidget* client, const TRect& rect) const;
    // The close-glyph rectangle of a dock rectangle.
    TRect CloseGlyphRect(const TRect& rect) const;
    bool LeftGrabber() const;

private:
    void FocusChanged(QWidget* old, QWidget* now);

    TRzCustomPanel& fPanel;
    platform::TFont fCaptionFont;
    QMetaObject::Connection fFocusLink;
};

class TRzCustomPanel : public TCustomControl, public IRzFrameNotify, public TDockSite {
    Q_OBJECT
    Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)
public:
    explicit TRzCustomPanel(QWidget* parent = nullptr);
    ~TRzCustomPanel() override;

    // The framework panel's settings.
    TAlignment Alignment() const { return fAlignment; }
    void SetAlignment(TAlignment value);
    int BevelWidth() const { return fBevelWidth; }
    void SetBevelWidth(int value);
    int BorderWidth() const { return fBorderWidth; }
    void SetBorderWidth(int value);
    bool FullRepaint() const { return fFullRepaint; }
    void SetFullRepaint(bool value) { fFullRepaint = value; }
    const std::string& Caption() const { return fCaption; }
    void SetCaption(const std::string& value);
    TAlign Align() const { return fAlign; }
    void SetAlign(TAlign value) { fAlign = value; }
    // Moves and sizes the panel; aligned to the bottom (right) it keeps its bottom (right)
    // edge when its height (width) changes.
    void SetBounds(int left, int top, int width, int height);

    TAlignmentVertical AlignmentVertical() const { return fAlignmentVertical; }
    virtual void SetAlignmentVertical(TAlignmentVertical value);
    TColor BorderColor() const { return fBorders.BorderColor; }
    virtual void SetBorderColor(TColor value);
    TFrameStyleEx BorderInner() const { return fBorders.InnerStyle; }
    virtual void SetBorderInner(TFrameStyleEx value);
    TFrameStyleEx BorderOuter() const { return fBorders.OuterStyle; }
    virtual void SetBorderOuter(TFrameStyleEx value);
    TSides BorderSides() const { return fBorders.Sides; }
    virtual void SetBorderSides(TSides value);
    TColor BorderHighlight() const { return fBorders.Highlight; }
    virtual void SetBorderHighlight(TColor value);
    TColor BorderShadow() const { return fBorders.Shadow; }
    virtual void SetBorderShadow(TColor value);
    TColor FlatColor() const { return fBorders.FlatColor; }
    virtual void SetFlatColor(TColor value);
    int32_t FlatColorAdjustment() const { return fBorders.FlatColorAdjustment; }
    virtual void SetFlatColorAdjustment(int32_t value);
    TRzFrameController* FrameController() const { return fFrameController; }
    virtual void SetFrameController(TRzFrameController* value);
    TRzFrameControllerNotifications FrameControllerNotifications() const {
        return fFrameControllerNotifications;
    }
    void SetFrameControllerNotifications(TRzFrameControllerNotifications value) {
        fFrameControllerNotifications = value;
    }
    TRzGradientColorStyle GradientColorStyle() const { return fGradientColorStyle; }
    virtual void SetGradientColorStyle(TRzGradientColorStyle value);
    TColor GradientColorStart() const { return fGradientColorStart; }
    virtual void SetGradientColorStart(TColor value);
    TColor GradientColorStop() const { return fGradientColorStop; }
    virtual void SetGradientColorStop(TColor value);
    TGradientDirection GradientDirection() const { return fGradientDirection; }
    virtual void SetGradientDirection(TGradientDirection value);
    TColor GridColor() const { return fGridColor; }
    virtual void SetGridColor(TColor value);
    TRzGridStyle GridStyle() const { return fGridStyle; }
    virtual void SetGridStyle(TRzGridStyle value);
    uint16_t GridXSize() const { return fGridXSize; }
    virtual void SetGridXSize(uint16_t value);
    uint16_t GridYSize() const { return fGridYSize; }
    virtual void SetGridYSize(uint16_t value);
    bool PaintInterior() const { return fPaintInterior; }
    virtual void SetPaintInterior(bool value);
    bool ShowGrid() const { return fShowGrid; }
    virtual void SetShowGrid(bool value);
    bool Transparent() const { return fTransparent; }
    virtual void SetTransparent(bool value);
    int CaptionMargin() const { return fCaptionMargin; }
    virtual void SetCaptionMargin(int value);
    int CaptionMarginVertical() const { return fCaptionMarginVertical; }
    virtual void SetCaptionMarginVertical(int value);
    bool CaptionWordWrap() const { return fCaptionWordWrap; }
    virtual void SetCaptionWordWrap(bool value);
    TRzVisualStyle VisualStyle() const { return fVisualStyle; }
    virtual void SetVisualStyle(TRzVisualStyle value);

    // Docking: a dock site takes top-level windows in, also when they are dropped on it
    // (see DockSite.h), and gives them back.
    bool DockSite() const { return fDockSite; }
    void SetDockSite(bool value);
    bool UseDockManager() const { return fUseDockManager; }
    void SetUseDockManager(bool value) { fUseDockManager = value; }
    bool ShowDockClientCaptions() const { return fShowDockClientCaptions; }
    void SetShowDockClientCaptions(bool value);
    TRzPanelDockManager* DockManager() const { return fDockManager.get(); }
    // Re-parents a window into the panel, taking it from the site it is docked in first;
    // nothing unless the panel is a dock site, or when the window is the panel or contains it.
    // A hidden window stays hidden and takes no slot until it is shown.
    void DockClient(QWidget* window);
    // Makes a docked window top-level again where it is on the screen, once OnUnDock allows
    // it; false when refused.
    bool UndockClient(QWidget* window);
    // The windows docked here, hidden ones too.
    std::vector<QWidget*> DockClients() const;
    // The docked windows that are not hidden, each in a slot of its own, in docking order.
    std::vector<QWidget*> SlottedDockClients() const;
    bool HostsDockClient(QWidget* window) const override;
    QWidget& SiteControl() override { return *this; }
    // The rectangle a docked client takes, grabber included; empty for a hidden client.
    TRect DockRect(QWidget* client) const;

    TPanelNotifyEvent OnPaint;
    // Their handlers delete the panel with deleteLater(): Qt's enter and leave delivery goes on
    // with the panel afterwards.
    TPanelNotifyEvent OnMouseEnter;
    TPanelNotifyEvent OnMouseLeave;

    // The frame controller's settings changed.
    void FrameControllerChanged() override { ApplyFrameController(); }

    // The caption's place and flags for a rectangle (shared with the painting).
    TRect CaptionRect(TCanvas& canvas, const TRect& rect, uint32_t& flags) const;

protected:
    virtual TRect ShrinkByBorders(const TRect& rect, bool includeBorderWidth) const;
    virtual TRect ControlBounds() const { return {0, 0, width(), height()}; }
    virtual platform::TSize ResizeStripSize() const { return {1, 1}; }
    virtual void GradientColors(TColor& start, TColor& stop) const;
    virtual void FlatColors(TColor& color, int32_t& adjustment) const;
    virtual void DrawCaption(TCanvas& canvas, TRect rect);
    virtual void PaintGrid(TCanvas& canvas, const TRect& rect);
    virtual void ApplyFrameController();

    void Paint(TCanvas& canvas) override;
    void EraseBackground(TCanvas& canvas) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Repaints when a setting changes; with realign, the children's area is recomputed too.
    void Changed(bool realign = false);

    bool AcceptsDockClients() const override { return fDockSite; }
    void AddDockClient(QWidget* window, const TRect&) override;
    void RemoveDockClient(QWidget* window, const std::function<void()>& move) override;

private:
    template <typename T> void Set(T& field, const T& value, bool realign = false);
    void UpdateContentsMargins();
    void LayoutDockClients();
    void RecordAndDisableChildren();
    void RestoreChildren();

    TAlignment fAlignment = taCenter;
    int fBevelWidth = 1;
    int fBorderWidth = 0;
    bool fFullRepaint = true;
    std::string fCaption;
    TAlign fAlign = alNone;
    TPanelBorders fBorders;
    TAlignmentVertical fAlignmentVertical = avCenter;
    bool fShowGrid = false;
    TColor fGridColor = platform::clBtnShadow;
    TRzGridStyle fGridStyle = gsDots;
    uint16_t fGridXSize = 8;
    uint16_t fGridYSize = 8;
    TRzVisualStyle fVisualStyle = vsWinXP;
    TRzGradientColorStyle fGradientColorStyle = gcsSystem;
    TColor fGradientColorStart = platform::clWhite;
    TColor fGradientColorStop = platform::clBtnFace;
    TGradientDirection fGradientDirection = gdHorizontalEnd;
    bool fTransparent = false;
    QPointer<TRzFrameController> fFrameController;
    TRzFrameControllerNotifications fFrameControllerNotifications = fcpAllNotifications;
    bool fDockSite = false;
    bool fUseDockManager = true;
    bool fShowDockClientCaptions = true;
    int fCaptionMargin = 0;
    int fCaptionMarginVertical = 0;
    bool fCaptionWordWrap = true;
    bool fPaintInterior = true;
    // Each child's own enabled state when the panel was disabled.
    std::vector<std::pair<QPointer<QWidget>, bool>> fEnabledStates;
    std::unique_ptr<TRzPanelDockManager> fDockManager;
    std::vector<QPointer<QWidget>> fDockClients;
};

} // namespace controls
