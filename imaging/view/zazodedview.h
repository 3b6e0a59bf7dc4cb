#pragma once

#include "imaging/core/hyiedefs.h"
#include "imaging/core/hyieutils_scroll.h"
#include "imaging/view/ielayer.h"
#include "imaging/view/ietransitions.h"
#include "imaging/view/ieview.h"
#include "imaging/view/zazodedview_axis.h"
#include "imaging/view/zazodedview_background.h"

#include <QImage>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/Rect.h"
#include "platform/rtl/Stream.h"

namespace platform {
class TBitmap;
class TCanvas;
class TPicture;
} // namespace platform

// The image view: owns the current image and its layers, shows them zoomed and scrolled
// through a 24-bit back buffer, keeps a rectangle selection that the mouse draws, moves and
// resizes, and lends its image to an I/O component made on first request. Client coordinates
// are the viewport's; the frame is the border (2 pixels sunken with Ctl3D, 1 without, 0 for
// bsNone). GUI thread only.
namespace imaging {

class TIEMask;
class TZazodEdIO;
class TZazodEdProc;
enum TIEUndoSource : uint8_t;

enum TIEMouseInteractItems : uint8_t {
    miZoom,
    miScroll,
    miSelect,
    miSelectPolygon,
    miSelectCircle,
    miSelectZoom,
    miSelectMagicWand,
    miSelectLasso,
    miMoveLayers,
    miResizeLayers,
    miRotateLayers,
    miMovingScroll,
};
// A set of TIEMouseInteractItems, bit = ordinal.
using TIEMouseInteract = uint16_t;
constexpr TIEMouseInteract IEMI(TIEMouseInteractItems Item) {
    return TIEMouseInteract(1u << Item);
}

enum TIESelectionOptionsItems : uint8_t {
    iesoAnimated,
    iesoSizeable,
    iesoMoveable,
    iesoFilled,
    iesoCutBorders,
    iesoMarkOuter,
    iesoCanScroll,
    iesoSelectTranspLayers,
    iesoRightButtonSelectLayers,
};
using TIESelectionOptions = uint16_t;
constexpr TIESelectionOptions IESO(TIESelectionOptionsItems Item) {
    return TIESelectionOptions(1u << Item);
}

enum TIESelectionBase : uint8_t { iesbClientArea, iesbBitmap };

// Events of OnLayerNotify.
constexpr int32_t ielSelected = 0, ielMoved = 1, ielResized = 2, ielMoving = 3, ielResizing = 4,
                  ielRotating = 5, ielRotated = 6;
enum TIEGrip : uint8_t {
    ieNone,
    ieTopLeft,
    ieTopRight,
    ieBottomRight,
    ieBottomLeft,
    ieLeftSide,
    ieRightSide,
    ieTopSide,
    ieBottomSide,
    ieRotationCenter,
};

enum TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };

// Mouse buttons and shift state of the mouse handlers.
enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };
using TShiftState = uint8_t;
constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16;
// The shift state of keyboard modifiers (Shift, Alt, Ctrl) and of the left and right buttons
// among Buttons.
TShiftState IEShiftState(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons = Qt::NoButton);

// Posted messages of the I/O component: refresh, progress (percent), work finished.
constexpr int32_t IEM_UPDATE = 0x1F58;
constexpr int32_t IEM_PROGRESS = 0x1F5B;
constexpr int32_t IEM_FINISHWORK = 0x1F5C;

// Cursor ids of the view (installed by IELoadViewCursors).
constexpr int32_t crIEHand = 1782;
constexpr int32_t crIECross = 1785;
constexpr int32_t crIEMoveDiag1 = 1786;
constexpr int32_t crIEMoveY = 1787;
constexpr int32_t crIEMoveDiag2 = 1788;
constexpr int32_t crIEMoveX = 1789;
constexpr int32_t crIEMove = 1790;
constexpr int32_t crIECrossPlus = 1791;
constexpr int32_t crIECross2 = 1793;
constexpr int32_t crIECross2Plus = 1794;
// Rotating a layer with the mouse left-below, right-above, right-below, left-above its centre.
constexpr int32_t crIERotate1 = 1811;
constexpr int32_t crIERotate2 = 1812;
constexpr int32_t crIERotate3 = 1813;
constexpr int32_t crIERotate4 = 1814;

// The selection outline in bitmap coordinates; sub-polygons are separated by a marker point
// whose x is PolygonSeparator. BoundingBox (x2, y2 exclusive for rectangles) is set when the
// second point comes and widened by every further point.
struct TIESelectionPolygon {
    std::vector<platform::TPoint> Points;
    platform::TColor Color1 = platform::clBlack;
    platform::TColor Color2 = platform::clWhite;
    bool Animated = true;
    int32_t Phase = 0;
    platform::TRect BoundingBox;
    bool Visible = false;
    bool Sizeable = true;

    int32_t Count() const { return int32_t(Points.size()); }
    void Clear() { Points.clear(); }
    void Add(int32_t X, int32_t Y);
    // Appends a marker unless the polygon is empty or already ends with one.
    void AddMarker();
    // Exactly four points whose sides alternate vertical and horizontal.
    bool IsRectangle() const;
};

// Unit start-up and shut-down of the view: screen resolution, default resolution, grid zoom.
inline int32_t IEGridMinZoom = 400;
void IEZazodEdViewUnitInit();
void IEZazodEdViewUnitFinal();
// Installs the view's cursors 1778 to 1814 (run by every view constructor).
void IELoadViewCursors();

// The cursor of a selection or layer grip.
int32_t GripCursor(TIEGrip Grip);
class TZazodEdView;
struct TStoredLayer;
// True when the stream holds a layers stream ("ZAZODEDLAYERS" and a version above 0) at its
// position; the position is kept.
bool IEIsLayersStream(platform::TStream& Stream);
// Posts one of the messages above to the view (the I/O threads' way to reach it).
void IEPostViewMessage(TZazodEdView* View, int32_t Message, int32_t WParam);

class TZazodEdView : public TIEView {
public:
    using TNotify = std::function<void(TZazodEdView* Sender)>;

    explicit TZazodEdView(QWidget* Parent = nullptr);
    ~TZazodEdView() override;

    // ---- image ----
    TIEBitmap* GetImageBitmap() override { return fImage; }
    // The platform bitmap the current image lives in, asked of the image at each call: the
    // image may have been laid out anew since it became current (a magnifier's at each
    // composition), which frees the platform bitmap it had.
    platform::TBitmap* GetLegacyBitmap() override;
    bool LegacyBitmap() const { return fLegacy; }
    virtual void SetLegacyBitmap(bool Value);
    // Makes the current layer show a caller's bitmap; nil gives it an own empty bitmap again.
    void SetExternalBitmap(TIEBitmap* Bitmap);
    TIEBitmap* GetAlphaBitmap();
    bool HasAlphaBitmap();
    void DiscardAlpha(bool Merge);
    // Both sides below 2.
    virtual bool IsEmptyImage();
    void FillWithBackground();
    // The background colour as a fill value of the container (a colour for colour formats).
    double BackgroundPixelValue() const;
    void ResetToBlank();
    // Nil fills with the background; a view's image, background and resolution are copied.
    virtual void Assign(TZazodEdView* Source);
    void Assign(platform::TBitmap* Source);
    int32_t ImageWidth() const { return fImageWidth; }
    int32_t ImageHeight() const { return fImageHeight; }
    void SetBackground(platform::TColor Color) override;
    // Set-up guard (the form being read): SetBounds within it sizes and fills the image.
    void BeginSetup() { ++fSetup; }
    void EndSetup() { fSetup = std::max(0, fSetup - 1); }
    void SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height);

    // ---- components ----
    // The I/O and processing components, made and attached on first request, with the view's
    // progress, finish (and undo) handlers.
    TZazodEdIO* GetAttachedIO();
    TZazodEdProc* GetAttachedProc();
    std::function<void(void* Sender, int32_t Percent)> GetOnProgress() const { return fOnProgress; }
    std::function<void(void* Sender)> GetOnFinishWork() const { return fOnFinishWork; }
    void SetOnProgress(std::function<void(void* Sender, int32_t Percent)> Value);
    void SetOnFinishWork(std::function<void(void* Sender)> Value);
    using TSaveUndoEvent = std::function<void(void* Sender, TIEUndoSource Source)>;
    TSaveUndoEvent GetOnSaveUndo() const { return fOnSaveUndo; }
    void SetOnSaveUndo(TSaveUndoEvent Value);

    // ---- transitions ----
    // The transition player, made on first request and freed with the view.
    TIETransitionEffects* GetTransitionEffects();
    // The player's events; the setters make the player, the getters answer nil without one.
    TIETransitionNotifyEvent GetOnTransitionStop() const;
    void SetOnTransitionStop(TIETransitionNotifyEvent Value);
    TIETransitionStepEvent GetOnTransitionStep() const;
    void SetOnTransitionStep(TIETransitionStepEvent Value);
    // Stops a running transition, then updates the view.
    void StopTransitionAndUpdate();
    // Shows a transition frame: while the paint lock holds, the view paints the last frame
    // handed to it until its next Update.
    void ShowTransitionFrame(platform::TBitmap& Frame);

    // ---- locks, refresh ----
    void BeginPaintLock() { ++fPaintLock; }
    int32_t EndPaintLock();
    void EndPaintLockNoUpdate() { fPaintLock = std::max(0, fPaintLock - 1); }
    int32_t PaintLockCount() const { return fPaintLock; }
    void BeginUpdateLock() override { ++fUpdateLock; }
    void EndUpdateLock();
    void EndUpdateLockNoRefresh() override { fUpdateLock = std::max(0, fUpdateLock - 1); }
    int32_t UpdateLockCount() const { return fUpdateLock; }
    void Update() override;
    // Requests a repaint; drawing happens only in the paint event.
    void Paint();
    void Invalidate() { viewport()->update(); }
    void NotifyImageChanged() override;
    virtual void FireViewChange(int32_t Change);
    int32_t GetDrawAreaWidth() const;
    int32_t GetDrawAreaHeight() const;
    bool HasParentWindow() const;
    // Number of times the layers were composed into the back buffer.
    int64_t ComposeCount() const { return fComposeCount; }
    // The composed 24-bit back buffer (draw-area size after a paint), and the platform bitmap
    // that holds it (a derived view draws into it after composing).
    TIEBitmap* BackBuffer() const { return fBackBuffer.get(); }
    platform::TBitmap* GetBackBuffer() const { return fBackTBitmap.get(); }
    // Marks the back buffer for composing again and repaints rectangle R of the window.
    void InvalidateArea(const platform::TRect& R);
    // The window's canvas: what is drawn on it shows over the view's picture until the next
    // Update; the first drawing after an Update starts from the picture the window shows. It
    // lives as long as the view.
    platform::TCanvas& GetCanvas();
    // The library's version ("3.0.2"); setting it changes nothing.
    std::string ZazodEdVersion() const { return IEVersionString; }
    void SetZazodEdVersion(const std::string&) {}
    // Paints rectangle R of the viewport onto Painter as the paint event does.
    void PaintTo(QPainter& Painter, const QRect& R);

    // ---- zoom, scrolling, mapping ----
    double ZoomX() const { return fX.Zoom; }
    double ZoomY() const { return fY.Zoom; }
    void SetZoom(double Zoom);
    void SetZoomX(double Zoom);
    void SetZoomY(double Zoom);
    void ZoomAt(int32_t X, int32_t Y, double Zoom, bool Center);
    double GetFitZoom();
    void GetFitZoomXY(double& X, double& Y);
    void GetBorderMargins(int32_t& X, int32_t& Y) const;
    void ZoomToFit();
    // Zooms so that the selection (at least 2 x 2 pixels) fills the control, deselects it and
    // centres it.
    void ZoomToSelection(bool KeepAspect, bool FireEvent);
    double GetAutoZoom(int32_t W, int32_t H, bool Shrink, bool Stretch, int32_t AreaW,
                       int32_t AreaH);
    int32_t ViewX() const { return fX.View; }
    int32_t ViewY() const { return fY.View; }
    void SetViewOrigin(int32_t X, int32_t Y);
    void SetViewX(int32_t X) { SetViewOrigin(X, fY.View); }
    void SetViewY(int32_t Y) { SetViewOrigin(fX.View, Y); }
    void GetMaxViewOrigin(int32_t& X, int32_t& Y);
    bool HasScrollRange();
    int32_t OffsetX() const { return fX.Offset; }
    int32_t OffsetY() const { return fY.Offset; }
    int32_t ExtentX() const { return fX.Extent; }
    int32_t ExtentY() const { return fY.Extent; }
    int32_t VisibleWidth() const { return fX.Visible; }
    int32_t VisibleHeight() const { return fY.Visible; }
    const TIEViewAxis& AxisX() const { return fX; }
    const TIEViewAxis& AxisY() const { return fY; }
    int32_t ClientToBitmapX(int32_t X) const { return fX.ToBitmap(X); }
    int32_t ClientToBitmapY(int32_t Y) const { return fY.ToBitmap(Y); }
    int32_t BitmapToClientX(int32_t X) const { return fX.ToClient(X); }
    int32_t BitmapToClientY(int32_t Y) const { return fY.ToClient(Y); }
    void UpdateExtents();
    void UpdateVisibleArea();
    void RebuildCoordTables();
    bool Center() const { return fCenter; }
    void SetCenter(bool Value);
    bool AutoFit() const { return fAutoFit; }
    void SetAutoFit(bool Value);
    bool AutoStretch() const { return fAutoStretch; }
    void SetAutoStretch(bool Value);
    bool AutoShrink() const { return fAutoShrink; }
    void SetAutoShrink(bool Value);
    TScrollStyle ScrollBars() const { return fScrollBars; }
    void SetScrollBars(TScrollStyle Value);
    bool KeepScrollBarsVisible = false;
    // Stored only: there is one kind of scroll bar.
    bool FlatScrollBars = false;
    TIEScrollBarParams HScrollBarParams;
    TIEScrollBarParams VScrollBarParams;
    TIEMouseWheelParams MouseWheelParams;
    TResampleFilter ZoomFilter = rfNone;
    bool DelayZoomFilter = false;
    // Scroll code of a scroll message on one bar (SB_HORZ or SB_VERT); Pos for the thumb codes.
    void DoScroll(int32_t Bar, int32_t Code, int32_t Pos);
    // Scrolls while the cursor lies outside the shown image; answers whether the view moved.
    bool AutoScroll();
    // Moves the origin toward (X, Y) by 1 / SmoothScrollDivisor of the distance every 30 ms.
    void SmoothScrollTo(int32_t X, int32_t Y);
    void HideHorzScrollBar();
    void HideVertScrollBar();
    double MouseScrollRate = 1.0;
    int32_t SmoothScrollDivisor = 8;
    std::function<void(TZazodEdView* Sender, double& Zoom)> OnZoomIn;
    std::function<void(TZazodEdView* Sender, double& Zoom)> OnZoomOut;

    // ---- layers ----
    int32_t GetLayerCount() const { return int32_t(fLayers.size()); }
    TIELayer* GetLayer(int32_t Index) const;
    int32_t CurrentLayerIndex() const { return fCurrentLayer; }
    TIELayer* CurrentLayer() const { return GetLayer(fCurrentLayer); }
    virtual void SetCurrentLayer(int32_t Index);
    int32_t AddLayer();
    void RemoveLayer(int32_t Index);
    void ClearLayers();
    void SyncLayers();
    bool ShareLayersSize = false;
    bool SelectableLayersOnly = true;
    int32_t LayerGripSize = 5;
    std::array<platform::TRect, 9> GetLayerGripRects(int32_t Index);
    std::function<void(TZazodEdView* Sender, TIELayer* Layer, int32_t Event)> OnLayerNotify;
    // The layer under a client point, from the top down (-1 for none): a visible one whose
    // display rectangle holds the point, selectable when SelectableOnly and
    // SelectableLayersOnly, and not fully transparent there (unless iesoSelectTranspLayers).
    int32_t LayerAt(int32_t X, int32_t Y, bool SelectableOnly);
    // The point lies on the visible layer (inside its turned corners when it is rotated).
    bool IsMouseInLayer(int32_t X, int32_t Y, int32_t Layer);
    // The current layer's grip under the point, 1 to 9 in TIEGrip order; 0 for none.
    int32_t LayerGripAt(int32_t X, int32_t Y);
    // Resizes the current layer by the grip taken at the button-down, to the client point;
    // KeepRatio keeps the bitmap's height / width ratio. Sizes never fall below 1.
    void ResizeLayerByGrip(int32_t X, int32_t Y, bool KeepRatio);
    // Degrees the rotation drag snaps to with Shift; 0 or less rotates freely.
    double LayerRotationStep = 45;
    // One undo save per layer drag through the processing component.
    bool LayersAutoUndo = false;
    // Index -1 stands for every layer. ApplyLayerSizes resamples each layer with a display
    // size into its bitmap (the layer's own filter with UseOwnFilter, else ZoomFilter);
    // CropLayerBorders crops each bitmap to its non-transparent pixels, the layer moved so
    // that they stay in place; BakeLayerRotations turns each rotated layer's bitmap by its
    // angle (RotateAntialias, RotateAntialiasMode, the view's Background), moves the layer by
    // its turned corners and crops it to its non-transparent pixels.
    void ApplyLayerSizes(int32_t Index);
    void CropLayerBorders(int32_t Index);
    void BakeLayerRotations(int32_t Index);
    // The layers stream. Format -1 stores each image as a zlib block of the raw bitmap layout,
    // any other I/O format code as that format (TIFF's code 1 as PNG). The current layer and
    // SelectableLayersOnly are restored afterwards, also when writing raises.
    void WriteLayersStream(platform::TStream& Stream, int32_t Format);
    // False, nothing changed, without the signature; False after an Update for version 0.
    // Otherwise the stream's layers replace the view's and the answer is True. A damaged
    // stream raises EReadError "Stream read error" before any layer changes.
    bool ReadLayersStream(platform::TStream& Stream);
    // The file opened for reading, denying writes.
    bool ReadLayersFile(const std::string& FileName);
    bool RotateAntialias = false;
    uint8_t RotateAntialiasMode = 0;
    // Taking miRotateLayers crops every layer's transparent border.
    bool CropLayersOnRotate = true;

    // ---- compositing ----
    virtual void RenderLayers(TIEBitmap* Dest, bool DrawDecorations, bool DrawBackground,
                              const platform::TRect& ClipRect);
    // Every layer at zoom 100 into Dest (reallocated 24-bit, sized to cover them all, filled
    // with Background), composed as the view composes them: masks, magnifiers and outer modes,
    // without decorations, background style or what a derived view draws over its back buffer.
    void RenderAllLayersTo(TIEBitmap* Dest);
    void FlattenLayers();
    bool DrawAllLayerBoxes = false;
    platform::TColor LayerGripPenColor = 0;
    platform::TColor LayerGripBrushColor = 0xBAFFFF;
    platform::TBrushStyle LayerGripBrushStyle = platform::bsSolid;
    uint8_t LayerGripShape = 1;
    int32_t MinLayerSize = 2;
    uint8_t LayersOuterMode = 0;
    int32_t LayersOuterValue = 60;
    bool DisplayGrid = false;
    // Draw a layer's box, and each of its nine grips (GetLayerGripRects order), into the buffer
    // being composed, in place of the view's own drawing.
    std::function<void(TZazodEdView* Sender, platform::TBitmap& Buffer, TIELayer* Layer)>
        OnDrawLayerBox;
    std::function<void(TZazodEdView* Sender, platform::TBitmap& Buffer, TIELayer* Layer,
                       int32_t Grip, const platform::TRect& Rect)>
        OnDrawLayerGrip;
    int32_t MarkedPixelX = -1, MarkedPixelY = -1;
    bool EnableAlphaChannel = true;

    // ---- background, version text, navigator ----
    TIEBackgroundStyle BackgroundStyle() const { return fBackgroundStyle; }
    void SetBackgroundStyle(TIEBackgroundStyle Value);
    // nullptr (until first set) or an empty picture: no wallpaper. Setting copies Value's
    // picture, of whatever class; nullptr empties it.
    platform::TPicture* WallPaper() const { return fWallPaper.get(); }
    void SetWallPaper(const platform::TPicture* Value);
    TIEWallPaperStyle WallPaperStyle() const { return fWallPaperStyle; }
    void SetWallPaperStyle(TIEWallPaperStyle Value);
    platform::TColor GradientEndColor = 0xFF0000;
    int32_t ChessboardSize() const { return fChessboardSize; }
    platform::TBrushStyle ChessboardBrushStyle() const { return fChessboardBrushStyle; }
    void SetChessboardParams(int32_t Size, platform::TBrushStyle BrushStyle);
    bool DrawVersion() const { return fDrawVersion; }
    void SetDrawVersion(bool Value);
    void DrawBackgroundOn(platform::TCanvas& Canvas);
    void SetNavigator(TZazodEdView* View);
    void RefreshNavigatorRect();
    std::function<void(TZazodEdView* Sender, platform::TCanvas& Canvas, const platform::TRect& R,
                       bool& Handled)>
        OnDrawBackground;
    std::function<void(TZazodEdView* Sender, platform::TCanvas& Canvas, const platform::TRect& R)>
        OnDrawCanvas;
    TNotify OnDrawBackBuffer;
    // Asked while the view has the focus when a key comes that a window keeps for itself (Tab,
    // the arrows, Return, Escape), with its system key code: Handled True gives the key to the
    // view, so that Tab then does not move the focus.
    std::function<void(TZazodEdView* Sender, int32_t CharCode, TShiftState Shift, bool& Handled)>
        OnSpecialKey;
    TNotify OnPaint;
    TNotify OnImageChange;
    std::function<void(TZazodEdView* Sender, int32_t Change)> OnViewChange;

    // ---- selection ----
    virtual void SelectRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Op);
    void AddSelectionRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Op, bool Square,
                          bool KeepInside);
    virtual void AddSelectionPoint(int32_t X, int32_t Y);
    virtual void CommitSelection();
    void Deselect();
    int32_t GetSelectionLeft() const;
    int32_t GetSelectionTop() const;
    int32_t GetSelectionRight() const;
    int32_t GetSelectionBottom() const;
    bool Selected() const { return fSelected; }
    const TIESelectionPolygon& SelectionPolygon() const { return fPolygon; }
    TIEMask& SelectionMask() { return *fMask; }
    TIESelectionOptions SelectionOptions() const { return fSelectionOptions; }
    void SetSelectionOptions(TIESelectionOptions Value);
    TIESelectionBase SelectionBase = iesbClientArea;
    double SelectionAspectRatio() const { return fSelectionAspectRatio; }
    void SetSelectionAspectRatio(double Value);
    int32_t SelectionFixedWidth = 100;
    int32_t SelectionFixedHeight = 100;
    bool MultiSelect = true;
    bool ForceSquare = false;
    bool ShowSelection = true;
    int32_t SelectionGripSize = 5;
    platform::TColor SelectionGripPenColor = 0;
    platform::TColor SelectionGripBrushColor = 0xBAFFFF;
    platform::TBrushStyle SelectionGripBrushStyle = platform::bsSolid;
    bool ShowMiddleGrips = true;
    void SetSelectionColor1(platform::TColor Color);
    void SetSelectionColor2(platform::TColor Color);
    void PushSelection();
    bool PopSelection(bool Remove, int32_t Mode);
    void WriteSelectionToStream(platform::TStream& Stream);
    // False, selection unchanged, when the stream is short or its counts do not fit.
    bool ReadSelectionFromStream(platform::TStream& Stream, int32_t Mode);
    // Grip of the selection rectangle under a client point (ieNone when none).
    TIEGrip SelectionGripAt(int32_t X, int32_t Y) const;
    // Interval of the outline animation (210 ms, stretched to five times the drawing time).
    int32_t SelectionTimerInterval() const { return fOutlineTimer.interval(); }
    // One tick of the outline animation: advances the dashes, repaints only their strips.
    void OutlineTick();
    TNotify OnBeforeSelectionChange;
    TNotify OnSelectionChanging;
    TNotify OnSelectionChange;
    TNotify OnMouseInSel;
    std::function<void(TZazodEdView* Sender, TIEGrip Grip)> OnMouseInResizingGrip;
    // After each side of the outline is plotted on Canvas: the index of the side's end point in
    // the polygon (the corner 0..3 for a rectangle) and that end's client position.
    std::function<void(TZazodEdView* Sender, const TIESelectionPolygon& Polygon, int32_t Point,
                       platform::TCanvas& Canvas, int32_t X, int32_t Y)>
        OnDrawPolygon;

    // ---- mouse ----
    TIEMouseInteract MouseInteract() const { return fMouseInteract; }
    virtual void SetMouseInteract(TIEMouseInteract Value);
    virtual void ShiftMouseAnchors(int32_t DX, int32_t DY);
    // The mouse handlers with client coordinates (the Qt events call them).
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    virtual void MouseMove(TShiftState Shift, int32_t X, int32_t Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    // Ends a polygon selection in progress (not a lasso): its last point and trailing markers
    // go, the mask is emptied unless KeepMask and MultiSelect, the polygon becomes the
    // selection and OnSelectionChange fires. A left double click runs it, KeepMask = Shift.
    void EndPolygonSelection(bool KeepMask);
    bool PolygonInProgress() const { return fPolygonActive; }
    // The magic wand at a client point (bitmap point with iesbBitmap), adding to the selection
    // with Add. MagicWandMode 0 traces the region's outline, 1 selects the region's pixels,
    // 2 every pixel of a similar colour; nothing for a point outside the image.
    void MagicWandSelect(int32_t X, int32_t Y, bool Add);
    int32_t MagicWandTolerance = 15;
    bool MagicWandMaxFilter = false;
    uint8_t MagicWandMode = 0;
    // The rectangle of miSelectZoom keeps the view's aspect ratio.
    bool ZoomSelectionKeepAspect = true;
    // The view's cursor id (applied to the widget); a temporary one while interacting.
    int32_t Cursor() const { return fUserCursor; }
    void SetCursor(int32_t Id);
    int32_t CurrentCursor() const { return fCurrentCursor; }
    void SetInteractionHint(const std::string& Text, int32_t X, const std::string& Template,
                            int32_t Y);
    bool EnableInteractionHints = true;
    // Stored only: there is one blit path.
    bool ForceDrawDib = false;
    bool DoubleBuffer = true;

protected:
    // Drawn on the 32-bit copy of each paint after the view's own decorations (a derived view's
    // rubber shapes and hints); while HasOverlay answers True every paint takes that road.
    virtual bool HasOverlay() const { return false; }
    virtual void PaintOverlay(platform::TCanvas& Canvas) { (void)Canvas; }
    // A cursor for the moment (ids as SetCursor) and back to the view's own.
    void SetTempCursor(int32_t Id);
    void RestoreCursor();
    bool event(QEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void scrollContentsBy(int, int) override {}
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void keyReleaseEvent(QKeyEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;

private:
    // Replaces the layers by the checked records and reads their images.
    void ApplyStoredLayers(platform::TStream& Stream, int32_t Format,
                           const std::vector<TStoredLayer>& Stored);
    friend class TIELayer;
    // The jobs on the current image end first when an operation on Index (-1: every layer)
    // covers the current layer.
    void LeaveImageOfLayers(int32_t Index);
    enum TDrag : uint8_t { dragNone, dragRect, dragGrip, dragMove, dragMoveAsPolygon, dragCircle };

    // zoom and view
    void ApplyZoomAxis(TIEViewAxis& Axis, double Zoom, int32_t DrawSize);
    void SetZoomAxes(double Zoom, bool OnX, bool OnY);
    void AutoZoom();
    double CapZoom(double Zoom) const;
    void LayoutScrollBars();
    void LayoutScrollBar(int32_t Bar, TIEViewAxis& Axis, int32_t Max, int32_t DrawSize);
    void SetFilterCountdowns(bool OnX, bool OnY);
    void OnScrollAction(int32_t Bar, int Action);
    void SmoothScrollStep();
    void DoWheel(int32_t Delta, bool Ctrl, int32_t X, int32_t Y);

    // painting
    void PaintBackBufferRect(QPainter& Painter, const QRect& R);
    static bool BlitToRasterImage(QPainter& Painter, const QImage& Image, const QRect& Source);
    void PaintRegion(QPainter& Painter, const QRegion& Region);
    void PaintEventsAndOutline(platform::TCanvas& Canvas);
    void PaintVersionAndHint(platform::TCanvas& Canvas);
    // ImageAlpha: the alpha the current image is drawn by when that is not its own.
    void PaintBackground(TIEBitmap* Dest, const platform::TRect& ClipRect,
                         TIEBitmap* ImageAlpha = nullptr);
    void FillSolidBackground(TIEBitmap* Dest, const platform::TRect& ClipRect);
    bool BackgroundHidden(TIEBitmap* Dest, TIEBitmap* ImageAlpha) const;
    void DrawLayerDecorations(TIEBitmap* Dest, TIELayer* Layer, int32_t Index);
    void DrawSelectionOverlays(TIEBitmap* Dest);
    void DrawGrid(TIEBitmap* Dest);
    void DrawVersionText(platform::TCanvas& Canvas);
    // Alpha: the plane the layer is drawn by in place of its own alpha channel (nil: its own).
    void RenderLayer(TIEBitmap* Dest, TIELayer* Layer, TIEBitmap* Alpha, int32_t Index,
                     bool PlainCase, bool FirstOverSolid, const platform::TRect& ClipRect);
    // Where the layer at its position and display size lands in client pixels.
    platform::TRect LayerClientRect(const TIELayer* Layer) const;
    // The resampling filter the layer is drawn with now (none while the filter is delayed).
    TResampleFilter LayerFilter(const TIELayer* Layer) const;
    // A magnifier's bitmap becomes the enlarged area under its centre (of Dest or of layer 0's
    // bitmap, by LensSource) with the lens shape as alpha.
    void FillMagnifier(TIEBitmap* Dest, TIELayer* Layer);
    void DrawLayerBitmap(TIEBitmap* Dest, TIELayer* Layer, TIEBitmap* Bitmap, TIEBitmap* Alpha,
                         int32_t Index, bool PlainCase, bool FirstOverSolid,
                         const platform::TRect& ClipRect);
    // The layer at its display size turned by its angle, alpha included (Alpha when given, else
    // its own, else an opaque one), and its display rectangle's corners turned about the pivot;
    // nil when the copy cannot be had.
    std::unique_ptr<TIEBitmap> TurnedLayer(TIELayer* Layer, TIEBitmap* Alpha,
                                           std::array<platform::TPoint, 4>& Corners);
    std::unique_ptr<TIEBitmap> CombinedMaskAlpha(TIELayer* Layer, TIELayer* Mask);
    // The layer's combined alpha with its mask layer (Mask nil: the outer fade's), built into
    // its cache when that is missing or of another size.
    TIEBitmap* MaskAlpha(TIELayer* Layer, TIELayer* Mask);

    // selection
    void DrawOutline(platform::TCanvas& Canvas);
    QRegion OutlineRegion() const;
    void PlotPolygonOutline(platform::TCanvas& Canvas);
    void DrawSelectionGrips(platform::TCanvas& Canvas);
    bool AnyDrag() const { return fDrag != dragNone; }
    // A shape is being drawn, resized or moved as a polygon: the polygon is the selection until
    // the mask takes it at the button-up.
    bool OutlineBeingDrawn() const {
        return fPolygonActive || fDrag == dragRect || fDrag == dragCircle || fDrag == dragGrip ||
               fDrag == dragMoveAsPolygon;
    }
    bool MouseOnMoveableSelection(int32_t X, int32_t Y, TShiftState Shift) const;
    TIEGrip ResizeSelectionByGrip(TIEGrip Grip, int32_t X, int32_t Y, bool KeepRatio);
    void MoveSelection(int32_t DX, int32_t DY);
    void FireSelectionEvent(const TNotify& Event);
    void AdaptOutlineTimer(int64_t Nanoseconds);
    void UpdateOutlineTimer();
    void MarkDirty();

    // mouse
    void ClampToLayer(int32_t& X, int32_t& Y) const;
    void ApplyCursor(int32_t Id);
    void UpdateHoverCursor(TShiftState Shift, int32_t X, int32_t Y);
    void UpdateLayerHoverCursor(int32_t X, int32_t Y);
    // The zoom clicks, the scroll drag and the layer drags.
    void LayerModesDown(TShiftState Shift, int32_t X, int32_t Y);
    bool LayerModesMove(TShiftState Shift, int32_t X, int32_t Y);
    void LayerModesUp(int32_t X, int32_t Y);
    void ScrollByDrag(int32_t RawX, int32_t RawY);
    // The circle (ellipse) selection of a drag from the down point to (X, Y).
    void DragCircle(TShiftState Shift, int32_t X, int32_t Y);
    // Removes the points after the last marker, and the marker.
    void DropLastSubPolygon();
    // A polygon or lasso point at a button-down (Alt or ForceSquare: at 45-degree steps from
    // the last point).
    void PolygonDown(TShiftState Shift, int32_t X, int32_t Y);
    // The client point of the polygon's last point; false when it ends with a marker.
    bool LastPolygonClientPoint(platform::TPoint& Point) const;
    void ConstrainToLastPoint(int32_t& X, int32_t& Y) const;
    void DropTrailingPoint();
    void DrawRubberLine(platform::TCanvas& Canvas);
    // miMovingScroll: the origin glides toward the mouse's share of the draw area.
    void ScrollTowardMouse(int32_t X, int32_t Y);
    bool ZoomClick(TMouseButton Button, int32_t X, int32_t Y);
    void SaveLayerUndoOnce(TIEUndoSource Source);
    void FireLayerNotify(int32_t Event);

    // image and state
    std::unique_ptr<platform::TBitmap> fLegacyOwned;
    bool fLegacy = true;
    TIEBitmap* fImage = nullptr;
    std::unique_ptr<TIEBitmap> fBaseImage;
    int32_t fImageWidth = 0, fImageHeight = 0;
    int32_t fLastWidth = -1, fLastHeight = -1;
    std::vector<std::unique_ptr<TIELayer>> fLayers;
    int32_t fCurrentLayer = 0;
    int32_t fSetup = 0;

    TIEViewAxis fX, fY;
    // RenderAllLayersTo has set the axes itself: the composition keeps them.
    bool fGeometryHeld = false;
    bool fCenter = true, fAutoFit = false, fAutoStretch = false, fAutoShrink = false;
    TScrollStyle fScrollBars = ssBoth;
    bool fInUpdate = false;
    bool fUpdateRecursion = false;
    int32_t fFilterCountdown = 0, fOutlineCountdown = 0;
    bool fAutoScrolling = false;
    std::unique_ptr<QTimer> fSmoothTimer;
    platform::TPoint fSmoothTarget;

    std::unique_ptr<platform::TBitmap> fBackTBitmap;
    std::unique_ptr<TIEBitmap> fBackBuffer;
    std::unique_ptr<TIETransitionEffects> fTransition;
    QImage fTransitionFrame;
    // The window canvas's surface, shown in place of the picture from its first drawing after
    // an Update to the next Update.
    class TWindowCanvas;
    QImage* WindowSurface();
    QImage fWindowSurface;
    bool fWindowSurfaceShown = false;
    std::unique_ptr<TWindowCanvas> fWindowCanvas;
    bool fBackDirty = true, fFullRepaint = true;
    int32_t fPaintLock = 0, fUpdateLock = 0;
    int64_t fComposeCount = 0;
    QImage fScreen; // 32-bit surface of a paint with decorations

    TIEBackgroundStyle fBackgroundStyle = iebsSolid;
    std::unique_ptr<platform::TPicture> fWallPaper;
    TIEWallPaperStyle fWallPaperStyle = iewoNormal;
    int32_t fChessboardSize = 16;
    platform::TBrushStyle fChessboardBrushStyle = platform::bsSolid;
    bool fDrawVersion = false;
    TZazodEdView* fNavigator = nullptr;
    QMetaObject::Connection fNavigatorDestroyed;
    bool fNavigatorGuard = false;

    std::unique_ptr<TIEMask> fMask;
    TIESelectionPolygon fPolygon;
    bool fSelected = false;
    TIESelectionOptions fSelectionOptions =
        IESO(iesoAnimated) | IESO(iesoSizeable) | IESO(iesoMoveable) | IESO(iesoCanScroll);
    double fSelectionAspectRatio = -1;
    std::vector<std::unique_ptr<platform::TStream>> fSelectionStack;
    // The selection a left press beside miZoom found, for a zoom click to give back; nil
    // otherwise.
    std::unique_ptr<platform::TStream> fSelectionAtPress;
    TDrag fDrag = dragNone;
    TIEGrip fDragGrip = ieNone;
    platform::TRect fGripReference;
    int32_t fMaskPhase = 0;
    int32_t fTimerDivisor = -20;
    QTimer fOutlineTimer;

    TIEMouseInteract fMouseInteract = 0;
    platform::TPoint fDownPoint, fRawDownPoint, fPrevPoint, fRawPrevPoint;
    platform::TPoint fMousePoint; // raw position of the event being handled
    int32_t fDownCount = 0;
    TResampleFilter fSavedZoomFilter = rfNone;
    bool fMouseCaptured = false;
    enum TLayerDrag : uint8_t { ldNone, ldMove, ldRotate, ldPivot, ldGrip };
    int32_t fLayerGrip = 0;
    platform::TRect fLayerGripBase; // the layer's rectangle at the button-down, bitmap pixels
    TLayerDrag fLayerDrag = ldNone;
    bool fLayerMoved = false, fLayerUndoSaved = false;
    double fRotateAccumulator = 0;
    bool fPolygonActive = false, fLassoActive = false;
    platform::TPoint fRubberEnd;
    platform::TPoint fDownOrigin;
    int32_t fUserCursor = crIECross, fCurrentCursor = crIECross;
    bool fCursorApplied = false;
    std::string fHintText, fHintTemplate;
    int32_t fHintX = 0, fHintY = 0;

    std::unique_ptr<TZazodEdIO> fIO;
    std::unique_ptr<TZazodEdProc> fProc;
    TSaveUndoEvent fOnSaveUndo;
    std::function<void(void* Sender, int32_t Percent)> fOnProgress;
    std::function<void(void* Sender)> fOnFinishWork;
};

} // namespace imaging
