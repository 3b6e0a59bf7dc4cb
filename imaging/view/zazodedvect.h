#pragma once

#include "imaging/core/hyiedefs.h"
#include "imaging/core/ielogfont.h"
#include "imaging/view/ietextc.h"
#include "imaging/view/zazodedview.h"

#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/gui/Canvas.h"
#include "platform/gui/Font.h"
#include "platform/gui/Graphic.h"
#include "platform/gui/Rect.h"
#include "platform/gui/Timer.h"
#include "platform/rtl/Stream.h"

// The image view with a layer of vector objects drawn over the image: a store of object
// records addressed by integer handles, a selection of objects, a table of pictures shared
// between objects, measuring units, an undo list of object states, in-place text editing,
// and the "IEV" and combined ("ALL") object streams. GUI thread only; every event fires
// synchronously inside the operation that causes it.
namespace imaging {

class TIEEdit;
class TIETextControl;
class TIEVRecordReader;
class TIEVRecordWriter;
class TZazodEdVect;
struct TIEVObject;

// Object kinds; one byte in records and streams.
enum TIEVObjectKind : uint8_t {
    vokGroup, // only in streams: a group whose member records follow it
    vokLine,
    vokBox,
    vokEllipse,
    vokArc,
    vokBitmap,
    vokText,
    vokRuler,
    vokPolyline,
    vokAngle,
    vokMemo,
    vokLabelLine,
    vokCustom,
};
constexpr uint8_t IEVLastObjectKind = vokCustom;

// The shape at an end of a line or label line.
enum TIEVLineEnd : uint8_t { vleNone, vleInwardArrow, vleOutwardArrow };
constexpr uint8_t IEVLastLineEnd = vleOutwardArrow;

// TIEVObject::Style, a set of these bits.
enum TIEVStyleItem : uint8_t { vosSelectable, vosMovable, vosSizeable, vosVisible };
using TIEVStyle = uint8_t;
constexpr TIEVStyle IEVS(TIEVStyleItem Item) {
    return TIEVStyle(1u << Item);
}
constexpr TIEVStyle IEVAllStyles = 15;

// Measuring units; ordinals fixed (stored in rulers and streams).
enum TIEUnits : uint8_t {
    ieuPIXELS,
    ieuINCHES,
    ieuKM,
    ieuMETERS,
    ieuCENTIMETERS,
    ieuMILLIMETERS,
    ieuMICRONS,
    ieuNANOMETERS,
};
constexpr uint8_t IELastUnit = ieuNANOMETERS;
// "pixels", "inches", "km", "mt", "cm", "mm", "microns", "nanometers".
const char* IEUnitName(TIEUnits Unit);

// Where object undo states go: the view's own list, or the processing component's undo list.
enum TIEVUndoMode : uint8_t { ieumSeparated, ieumShared };

// The object interactions of the mouse (TZazodEdVect::VectInteract), bit = ordinal.
enum TIEVInteractItem : uint8_t {
    viMeasureArea,
    viMeasurePerimeter,
    viPutLine,
    viPutBox,
    viPutEllipse,
    viPutBitmap,
    viPutText,
    viSelectObjects,
    viDragLength,
    viPutRuler,
    viPutPolyline,
    viPutAngle,
    viPutMemo,
    viPutLabelLine,
    viEditPolylinePoints,
    viNoClickCreate,
    viPutCustom,
};
using TIEVInteract = uint32_t;
constexpr TIEVInteract IEVI(TIEVInteractItem Item) {
    return TIEVInteract(1u << Item);
}
// The creating and editing interactions that a view interaction clears (bits 2 to 14 and 16).
constexpr TIEVInteract IEVEditingInteractions = 0x17FFC;

// A point with both coordinates at this value is unset; +-IEVBoundsSeed seed bounding boxes.
constexpr int32_t IEVUnsetCoord = -1000000;
constexpr int32_t IEVBoundsSeed = 1000000;

// Handles with a meaning of their own.
constexpr int32_t IEV_TEMPLATE = -1;    // the new-object template
constexpr int32_t IEV_LAST_ADDED = -2;  // the most recently added object
constexpr int32_t IEV_ALL_OBJECTS = -3; // none / every object (by context)
constexpr int32_t IEV_NONE = -4;        // none
constexpr int32_t IEVStoreGrowth = 512; // the record array grows at multiples of this

// Soft shadow of an object.
struct TIEVSoftShadow {
    bool Enabled = false;
    double Radius = 3.0;
    int32_t OffsetX = 0;
    int32_t OffsetY = 0;
    int32_t Intensity = 100; // 0 .. 100
    TIERGBPixel ShadowColor{0, 0, 0};
};

// A point of a text path: fractions of the box width and height.
struct TIEVPathPoint {
    double X = 0;
    double Y = 0;
    friend bool operator==(const TIEVPathPoint&, const TIEVPathPoint&) = default;
};

// The base of registered custom object classes. The store owns each instance through its
// object record; Owner, Record and Handle tell the instance where it lives (nil, nil, -1 until
// attached). Every hook but Clone does nothing here.
class TIEVCustomObject {
public:
    TIEVCustomObject() = default;
    virtual ~TIEVCustomObject() = default;
    TIEVCustomObject(const TIEVCustomObject&) = default;
    TIEVCustomObject& operator=(const TIEVCustomObject&) = default;

    // Called by the stream reader after Owner is set, before LoadFromStream.
    virtual void Initialize() {}
    // Called after the instance was cloned into a new record: stores the handle and the record.
    virtual void AttachToObject(int32_t hobj);
    // The instance's own data in a stream; LoadFromStream must read exactly what
    // SaveToStream wrote (the stream stores no length for it).
    virtual void SaveToStream(platform::TStream& /*Stream*/) {}
    virtual void LoadFromStream(platform::TStream& /*Stream*/) {}
    // A new instance of the same class with the same content (the caller owns it).
    virtual std::unique_ptr<TIEVCustomObject> Clone() const = 0;
    virtual void MouseDown(TMouseButton /*Button*/, TShiftState /*Shift*/, int32_t /*X*/,
                           int32_t /*Y*/) {}
    virtual void MouseUp(TMouseButton /*Button*/, TShiftState /*Shift*/, int32_t /*X*/,
                         int32_t /*Y*/) {}
    virtual void MouseMove(TShiftState /*Shift*/, int32_t /*X*/, int32_t /*Y*/) {}
    virtual void MouseEnter() {}
    virtual void MouseLeave() {}
    virtual void KeyDown(uint16_t& /*Key*/, TShiftState /*Shift*/) {}
    // Draws into Destination within the box (destination pixels); AlphaPass draws the alpha
    // plane, where colours stand for opacities.
    virtual void Draw(platform::TBitmap& /*Destination*/, int32_t /*X1*/, int32_t /*Y1*/,
                      int32_t /*X2*/, int32_t /*Y2*/, bool /*AlphaPass*/, double /*ZoomX*/,
                      double /*ZoomY*/) {}

    TZazodEdVect* Owner = nullptr;
    TIEVObject* Record = nullptr;
    int32_t Handle = -1;
};

// The fields of an object record that copy as values. Defaults are the new-object template's
// values (the template's PenColor, Font, BitmapIndex and RulerUnit are set by the view).
struct TIEVObjectValues {
    int32_t X1 = 0, Y1 = 0, X2 = 63, Y2 = 63; // bitmap pixels
    TIEVObjectKind Kind = vokGroup;
    int32_t Transparency = 255; // 0 invisible .. 255 opaque
    bool KeepAspect = false;
    TIEVLineEnd StartShape = vleNone, EndShape = vleNone;
    int32_t ShapeWidth = 10, ShapeLength = 20;
    platform::TColor LabelBrushColor = 0xFFFFFF;
    platform::TBrushStyle LabelBrushStyle = platform::bsSolid;
    bool LabelAtEnd = true;
    uint8_t LabelBorder = 1;   // 0 none, 1 rectangle, 2 rounded rectangle, 3 ellipse
    platform::TRect LabelRect; // as last drawn, bitmap pixels; not stored
    platform::TColor PenColor = 0;
    platform::TPenStyle PenStyle = platform::psSolid;
    int32_t PenWidth = 1;
    platform::TColor BrushColor = 0xFFFFFF;
    platform::TBrushStyle BrushStyle = platform::bsClear;
    bool AndFill = false;
    double ArcStart = 0, ArcEnd = 6.283185307179586;
    int32_t BitmapIndex = -1; // into the shared picture table, -1 none
    bool BitmapBorder = false;
    std::string Text;
    std::optional<TIELogFont> Font;
    uint8_t TextQuality = 0; // 0 .. 6
    uint8_t TextAlign = 0;   // 0 left, 1 right, 2 and 3 centred
    bool AutoSize = false;
    bool MemoSingleFormat = true;
    std::vector<TIEVPathPoint> PathPoints;
    int32_t PathCharAngle = -10;
    bool TextEditable = true;
    std::vector<int32_t> CharFormatIndex; // memo: one index into CharFormats per character
    std::vector<TIECharFormat> CharFormats;
    int32_t MemoLineSpacing = 0;
    platform::TColor MemoBorderColor = 0xFFFFFF;
    platform::TPenStyle MemoBorderStyle = platform::psSolid;
    int32_t MemoFixedLineHeight = 0;
    bool MemoHasBitmap = false;
    std::array<double, 4> MemoMargins{}; // left, top, right, bottom, percent of the box
    platform::TBrushStyle MemoBackStyle = platform::bsSolid;
    std::string Name;
    int32_t Tag = 0;
    TIEVStyle Style = IEVAllStyles;
    TIEUnits RulerUnit = ieuPIXELS;
    uint8_t RulerType = 2;                // 0 .. 3
    std::vector<platform::TPoint> Points; // polyline points in PointsBase coordinates
    platform::TRect PointsBase;
    bool Closed = false;
    std::vector<platform::TPoint> GripPoints; // client positions as last drawn; not stored
    std::array<platform::TPoint, 3> AnglePoints{{{0, 0}, {50, 0}, {50, 50}}};
    platform::TRect DragBase;  // the box when a move or resize began; not stored
    platform::TRect DrawnRect; // covered by the last drawing; not stored
    int32_t DrawnPenWidth = 0;
    TIEVSoftShadow Shadow;
};

// One object: its values, the caller's user data (a std::malloc'd block freed with the record
// when its length is positive) and the custom object instance of kind vokCustom.
struct TIEVObject : TIEVObjectValues {
    TIEVObject() = default;
    explicit TIEVObject(const TIEVObjectValues& Values) : TIEVObjectValues(Values) {}
    ~TIEVObject();
    TIEVObject(const TIEVObject&) = delete;
    TIEVObject& operator=(const TIEVObject&) = delete;

    // Frees the user data (when its length is positive) and the custom object.
    void ReleaseOwned();

    void* UserData = nullptr;
    int32_t UserDataLength = 0;
    std::unique_ptr<TIEVCustomObject> Custom;
};

// The class registry of custom objects: {name, class, factory}. The factory makes an instance
// with the base fields (nil owner, nil record, handle -1).
using TIEVCustomFactory = std::function<std::unique_ptr<TIEVCustomObject>()>;
void IEVectRegisterClass(const std::string& Name, std::type_index Class, TIEVCustomFactory Factory);
template <typename T> void IEVectRegisterClass(const std::string& Name) {
    IEVectRegisterClass(Name, typeid(T), [] { return std::make_unique<T>(); });
}
// The instance of the class registered under exactly Name; nil when none is.
std::unique_ptr<TIEVCustomObject> IEVectCreateRegisteredObject(const std::string& Name);
// The name under which Instance's class is registered; empty when none.
std::string IEVectRegisteredClassName(const TIEVCustomObject& Instance);
void IEVectClearClassRegistry();

// Identifier of the registered clipboard format "ZAZODED VECT" (0 until start-up).
inline uint32_t IEVectClipboardFormat = 0;
// Library start-up and shut-down of the unit: the clipboard format and the class registry.
void IEVectUnitInit();
void IEVectUnitFinal();

// True when the next 4 bytes are "IEV" and a version from '1' to 'Q'; the position is kept.
bool IEIsObjectsStream(platform::TStream& Stream);
// True when the stream holds, from its position, an int32 offset inside the stream, a layers
// stream and an "IEV" stream at that offset; the position is kept.
bool IEIsLayersAndObjectsStream(platform::TStream& Stream);

class TZazodEdVect : public TZazodEdView {
public:
    using TNotify = std::function<void(TZazodEdVect* Sender)>;
    using THandleEvent = std::function<void(TZazodEdVect* Sender, int32_t hobj)>;
    using TMeasureHintEvent =
        std::function<void(TZazodEdVect* Sender, std::string& Text, double Value)>;
    using TDragLenEndEvent = std::function<void(TZazodEdVect* Sender, double Value)>;
    using TObjectMoveResizeEvent = std::function<void(
        TZazodEdVect* Sender, int32_t hobj, int32_t Grip, int32_t& OffsetX, int32_t& OffsetY)>;
    // Sender is the editor that took the key.
    using TTextKeyEvent = std::function<void(void* Sender, uint16_t& Key, TShiftState Shift)>;
    using TDrawObjectEvent =
        std::function<void(TZazodEdVect* Sender, int32_t hobj, platform::TBitmap& Destination,
                           const platform::TRect& DestRect, bool DrawingAlpha, bool& Handled)>;

    explicit TZazodEdVect(QWidget* Parent = nullptr);
    ~TZazodEdVect() override;

    // ---- object store ----
    // The record of a handle: 0 and up the objects, -1 the template, -2 the last added object;
    // nil for -3, -4 and any handle outside the record array.
    TIEVObject* GetObjectRecord(int32_t hobj);
    // Live objects, in drawing order (back to front).
    int32_t ObjectsCount() const { return int32_t(fOrder.size()); }
    const std::vector<int32_t>& DrawingOrder() const { return fOrder; }
    // Copies Source into a new record (deep copies of what it owns, no user data) and answers
    // the new handle; the new object goes to the front.
    int32_t AddObjectFromTemplate(const TIEVObject& Source);
    void RemoveAllObjects();
    // Releases the record's picture reference and frees everything the record owns.
    void FreeObjectData(TIEVObject& Record);
    // The object takes ownership of a std::malloc'd block.
    void SetObjectUserData(int32_t hobj, void* Data);
    void SetObjectUserDataLength(int32_t hobj, int32_t Length);
    void SetObjectFont(int32_t hobj, const platform::TFont& Font);
    platform::TFontStyles GetObjectFontStyle(int32_t hobj);

    // ---- shared pictures ----
    // Bitmap is copied (or shared with an equal picture); nil sets no picture.
    void SetObjectBitmap(int32_t hobj, TIEBitmap* Bitmap);
    void SetObjectBitmapIndex(int32_t hobj, int32_t Index);
    // Resource 32513 stop, 32514 question, 32515 warning, 32516 information; others draw
    // nothing. The picture is 24-bit, Width x Height, over white.
    void SetObjectBitmapFromIcon(int32_t hobj, int32_t Resource, int32_t Width, int32_t Height);
    void ReleaseSharedBitmap(int32_t Index);
    void PackSharedBitmaps();
    int32_t SharedBitmapsCount() const { return int32_t(fPictures.size()); }
    // The picture of a table entry (nil for an empty entry or an index outside the table).
    TIEBitmap* GetSharedBitmap(int32_t Index) const;
    int32_t SharedBitmapRefCount(int32_t Index) const;
    // (0, 0) to the largest right + 1 and bottom + 1 over all objects.
    platform::TRect GetObjectsExtent();
    void CopyObjectsTo(TZazodEdVect& Target);
    using TZazodEdView::Assign;
    void Assign(TZazodEdView* Source) override;

    // ---- selection of objects ----
    void SelectObject(int32_t hobj);
    void AddToSelection(int32_t hobj);
    bool IsSelected(int32_t hobj) const;
    void DeselectObject(int32_t hobj);
    void UnselectAll();
    void UnselectAllAndUpdate();
    // Handle -3 considers every object; the rectangle is in bitmap pixels.
    void SelectObjectsInRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                             int32_t hobj = IEV_ALL_OBJECTS);
    platform::TRect GetSelectionBounds();
    int32_t SelectedObjectsCount() const { return int32_t(fSelection.size()); }
    // Handles in selection order.
    const std::vector<int32_t>& SelectedObjects() const { return fSelection; }

    // ---- measuring ----
    TIEUnits MUnit() const { return fMUnit; }
    void SetMUnit(TIEUnits Value);
    int32_t FloatDigits = 2;
    int32_t FloatPrecision = 15;
    void ComputeUnitScale(double& PerPixelX, double& PerPixelY, TIEUnits Unit);
    double MeasureScale() const { return fMeasureScale; }
    void SetMeasureScale(double Value);
    double UnitsPerPixelX() const { return fUnitsPerPixelX; }
    double UnitsPerPixelY() const { return fUnitsPerPixelY; }
    void SetResolutionX(int32_t Value) override;
    void SetResolutionY(int32_t Value) override;

    // ---- options ----
    bool ShareBitmaps = true;
    bool ZoomObjectsWidth = true;
    TResampleFilter BitmapResampleFilter = rfNone;
    bool ObjAntialias = true;
    bool SelectOnMouseDown = true;
    // Its larger side / 2 is the grip size when a picture is set.
    platform::TPicture& ObjGripImage() { return fGripImage; }

    // ---- object undo ----
    int32_t ObjUndoLimit = 1;
    bool ObjAutoUndo = false;
    TIEVUndoMode ObjUndoMode = ieumSeparated;
    void SaveObjectsUndo();
    void BeginObjectsEdit();
    void DropLastObjectsUndo();
    void ClearObjectsUndo();
    // The saved states, oldest first ("IEV" streams).
    int32_t ObjectsUndoCount() const { return int32_t(fUndo.size()); }
    platform::TMemoryStream& ObjectsUndoEntry(int32_t Index) { return *fUndo.at(Index); }

    // ---- events ----
    virtual void FireVectorialChanged();
    virtual void FireObjectMoveResize(int32_t hobj, int32_t Grip, int32_t& OffsetX,
                                      int32_t& OffsetY);
    virtual void FireObjectClick(int32_t hobj);
    virtual void FireObjectDblClick(int32_t hobj);
    virtual void FireObjectOver(int32_t hobj);
    virtual void SetForceAntialias(bool Value) { fForceAntialias = Value; }
    virtual void FireVectorialChangedOnce();
    virtual void FireNewObject(int32_t hobj);
    virtual void FireUserSelectObject(int32_t hobj);
    virtual void FireUserDeselectObject(int32_t hobj);
    // Set by FireVectorialChanged and by creating an object with the mouse; cleared when a
    // mouse gesture starts.
    bool ObjectsChanged() const { return fChanged; }
    TNotify OnSelectObject;
    THandleEvent OnUserSelectObject;
    THandleEvent OnUserDeselectObject;
    TMeasureHintEvent OnMeasureHint;
    TDragLenEndEvent OnDragLenEnd;
    TNotify OnVectorialChanged;
    TNotify OnBeforeVectorialChanged; // kept for applications; no operation fires it
    THandleEvent OnNewObject;
    TObjectMoveResizeEvent OnObjectMoveResize;
    THandleEvent OnObjectClick;
    THandleEvent OnObjectDblClick;
    THandleEvent OnObjectOver;
    TTextKeyEvent OnTextKeyDown;
    TNotify OnActivateTextEdit;
    TNotify OnDeactivateTextEdit;
    TDrawObjectEvent OnBeforeDrawObject;
    TDrawObjectEvent OnAfterDrawObject;
    // Kept in the memo editor, which fires it when its caret moves.
    TNotify GetOnTextEditCursorMoved() const;
    void SetOnTextEditCursorMoved(TNotify Value);

    // ---- view overrides ----
    void Update() override;
    void FireViewChange(int32_t Change) override;
    // Any view interaction clears the object-creating and object-editing interactions and
    // ends the interaction in progress.
    void SetMouseInteract(TIEMouseInteract Value) override;
    void ShiftMouseAnchors(int32_t DX, int32_t DY) override;

    // ---- mouse interaction ----
    TIEVInteract VectInteract() const { return fVectInteract; }
    void SetVectInteract(TIEVInteract Value) { fVectInteract = Value; }
    // Commits an in-place edit and ends object creation and grip drags. A polyline or angle
    // being made by clicks keeps the points it has; the next click starts a new object.
    void EndInteraction();
    // The handle of the nearest object to a bitmap point, -3 for none.
    int32_t HitTestObject(int32_t X, int32_t Y, bool SelectableOnly, double& Distance);
    // HitTestObject at a client point over every visible object.
    int32_t ObjectAt(int32_t X, int32_t Y, double& Distance);
    // Bitmap pixels from the point to the object, 0 inside filled kinds, -1 for no kind.
    double ObjectDistance(TIEVObject& Record, int32_t X, int32_t Y);
    // The position in the selection of the first selected object with a grip under the client
    // point, and the grip (1 to 12); -4 and 0 when none.
    int32_t FindGripAt(int32_t X, int32_t Y, int32_t& Grip);
    void SelectAtPoint(TShiftState Shift, int32_t X, int32_t Y, bool FromMouseDown);
    void MoveObject(int32_t hobj, int32_t DX, int32_t DY);
    void ResizeObject(int32_t hobj, int32_t OffsetX, int32_t OffsetY, int32_t Grip,
                      bool KeepAspect);
    void AddPolylinePoint(int32_t hobj, int32_t X, int32_t Y);
    void NormalizePolyline(TIEVObject& Record);
    int32_t FindPolylinePoint(int32_t X, int32_t Y);
    int32_t FindPolylineSegment(int32_t X, int32_t Y);
    void DrawMeasureHint(int32_t X, int32_t Y);
    void HideMeasureHint();
    // Hides, then draws; IEVUnsetCoord stands for the last position.
    void RedrawMeasureHint(int32_t X, int32_t Y);

    // ---- drawing ----
    bool ForceAntialias() const { return fForceAntialias; }
    void DrawObjectsOnBackBuffer(platform::TBitmap& Destination);
    // Burns every object into the current image at bitmap scale.
    void DrawObjectsOntoImage(bool Antialias);
    // Every object in drawing order, or only OnlyHandle when it is not -1.
    void RenderObjects(TIEBitmap* Image, bool ToImage, int32_t OnlyHandle, bool Antialias,
                       platform::TBitmap& Destination);
    bool DrawObject(TIEVObject& Record, int32_t hobj, bool AlphaPass, int32_t Factor,
                    TIEBitmap* CacheBitmap, bool ScreenScale, bool Clip,
                    platform::TBitmap& Destination);
    void DrawSelectionGrips(platform::TBitmap& Destination);

    // ---- in-place text editing ----
    bool IsEditingText() const { return fEditedHandle >= 0; }
    int32_t EditedHandle() const { return fEditedHandle; }
    void StartTextEdit();
    void CommitTextEdit();
    void TextEditChange();
    void TextEditKeyDown(void* Sender, uint16_t& Key, TShiftState Shift);
    void MemoEditKeyDown(void* Sender, uint16_t& Key, TShiftState Shift);
    // Places the editor over the edited object and gives it the object's look.
    virtual void UpdateTextEditor();

    // ---- streams ----
    // The "IEV" stream of every object (version 'Q'); the position ends after it.
    void WriteObjectsStream(platform::TStream& Stream);
    // One record; a handle without a record writes every live object in drawing order, the
    // template writes nothing.
    void WriteObjectRecord(platform::TStream& Stream, int32_t hobj);
    // False, 4 bytes consumed and the objects untouched, for a wrong magic or version. A
    // damaged stream raises EReadError "Stream read error" (or the decoder's error) and keeps
    // the objects read before the damage.
    bool ReadObjectsStream(platform::TStream& Stream);
    // One record of a stream of that version, added as a new object; answers its handle (-1
    // for a group, whose members are added). Picture indices read -1 without WithPictures.
    int32_t ReadObjectRecord(platform::TStream& Stream, char Version, bool WithPictures);
    bool ReadObjectsFile(const std::string& FileName);
    // int32 offset, the layers stream (ImageFormat as WriteLayersStream takes it), "IEV".
    void WriteLayersAndObjectsStream(platform::TStream& Stream, int32_t ImageFormat);
    bool ReadLayersAndObjectsStream(platform::TStream& Stream);
    bool ReadLayersAndObjectsFile(const std::string& FileName);

    // ---- mouse and drawing overrides ----
    void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
    void RenderLayers(TIEBitmap* Dest, bool DrawDecorations, bool DrawBackground,
                      const platform::TRect& ClipRect) override;
    // Quick drawing while the primary button is held: objects go straight onto the back
    // buffer without antialiasing until a tick of the 50 ms timer finds the button up.
    bool QuickDrawing() const { return fQuickDrawing; }

protected:
    void resizeEvent(QResizeEvent* Event) override;
    // Escape ends text editing; F2 starts it when the first selected object is a text or a
    // memo; with exactly one selected custom object its instance takes the key.
    void keyPressEvent(QKeyEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    bool HasOverlay() const override;
    void PaintOverlay(platform::TCanvas& Canvas) override;
    void focusInEvent(QFocusEvent* Event) override;

    // Editing options: no setters, a derived view may change them.
    int32_t fMaxHitDistance = -1;
    bool fHitClearBoxesInside = false;
    // A diamond at the centre of each selected object's box, a grip that moves the selection.
    bool fCenterMoveGrip = false;
    bool fPointsOutsideImage = false;
    uint8_t fPolylineFinishMode = 0;
    bool fCenterNewObjects = false;
    bool fEditNewTextObjects = true;
    bool fMovesLeaveImage = true;
    bool fRectangleSelection = true;
    bool fReflexAngle = false;

private:
    struct TSharedPicture {
        std::unique_ptr<TIEBitmap> Bitmap;
        int32_t RefCount = 0;
    };

    // The template's initial picture: the stop icon at 64 x 64.
    void InitTemplate();
    void RecomputeUnitScale();
    // The units per pixel recomputed and the measuring hint on show redrawn with them.
    void MeasuringScaleChanged();
    // A new entry holding Bitmap (taken) with count 1: the first free entry, else appended.
    int32_t StoreSharedBitmap(std::unique_ptr<TIEBitmap> Bitmap);
    int32_t FindEqualSharedBitmap(TIEBitmap& Bitmap);
    // Frees every object's data and the records, or with KeepRecords keeps the records in
    // fSpareRecords for a read to fill again (a read replacing as many objects then allocates and
    // frees no record): each releases its user data and custom instance when reused or destroyed,
    // and the caller clears the picture table their references count in.
    void FreeAllObjects(bool KeepRecords = false);
    // Releases the record's picture reference, its user data and custom instance.
    void ReleaseObjectReferences(TIEVObject& Record);
    // RemoveAllObjects, the records kept or not as FreeAllObjects.
    void ClearObjects(bool KeepRecords);
    std::vector<std::unique_ptr<TIEVObject>> fSpareRecords;
    // A record holding the template's values: a spare one when there is, else a new one.
    std::unique_ptr<TIEVObject> RecordFromTemplate();
    // Makes the hidden in-place editors on first use.
    void MakeTextEditors();
    // F2: ends any edit and edits the first selected object when it is a text or a memo.
    bool StartEditingFirstSelected();
    // Handle -2 resolved; others as given.
    int32_t ResolveHandle(int32_t hobj) const;
    // Adds a record as the newest object: runtime fields cleared, corners ordered by kind, its
    // own reference to its picture taken.
    int32_t AdoptRecord(std::unique_ptr<TIEVObject> Record);
    void UpdateUnlessTemplate(int32_t hobj);
    void FireHandleEvent(const THandleEvent& Event, int32_t hobj);
    // Groups nested deeper than a limit are corrupt.
    int32_t ReadRecord(TIEVRecordReader& Stream, char Version, bool WithPictures, int32_t Depth);
    // WriteObjectRecord's work, into the writer's block.
    void WriteRecord(TIEVRecordWriter& Stream, int32_t hobj);

    // store
    std::vector<std::unique_ptr<TIEVObject>> fObjects; // by handle
    std::vector<int32_t> fOrder;                       // live handles, back to front
    std::vector<int32_t> fSelection;                   // selection order
    std::vector<TSharedPicture> fPictures;
    TIEVObject fTemplate;

    // measuring
    TIEUnits fMUnit = ieuPIXELS;
    double fMeasureScale = 1.0;
    double fUnitsPerPixelX = 1.0, fUnitsPerPixelY = 1.0;

    // undo and change tracking
    std::vector<std::unique_ptr<platform::TMemoryStream>> fUndo;
    bool fChanged = false;
    bool fChangedFiredOnce = false;
    bool fAutoUndoAtEdit = false;

    // in-place editors (children of the viewport, owned by Qt), the edited handle
    TIEEdit* fTextEditor = nullptr;
    TIETextControl* fMemoEditor = nullptr;
    int32_t fEditedHandle = -1;
    bool fDestroying = false;

    // drawing
    std::unique_ptr<TIEBitmap> fRenderCache;
    bool fForceAntialias = false;
    bool fQuickDrawing = false;
    bool fQuickDrawAllowed = true;
    platform::TTimer fQuickDrawTimer;
    int32_t fGripSize = 5;
    uint8_t fGripShape = 1; // 0 square, 1 circle
    platform::TColor fGripPenColor = 0;
    platform::TColor fGripBrushColor = 0xBAFFFF;
    platform::TPicture fGripImage;
    platform::TFont fHintFont;
    platform::TColor fHintBrushColor = 0x60FFFF;
    platform::TColor fHintFrameColor1 = 0x808080, fHintFrameColor2 = 0xFFFFFF;

    // interaction state
    TIEVInteract fVectInteract = 0;
    TIEVObjectKind fCreating = vokGroup; // the kind being created, vokGroup for none
    int32_t fGrip = 0;                   // grip being dragged, 0 none
    platform::TPoint fAnchor, fCurrentPoint, fRawMousePoint, fLastPolylinePoint;
    int32_t fCreatedHandle = -1; // the polyline or angle being created
    int32_t fDraggedPoint = -1, fHitSegment = -1;
    int32_t fMovedX = 0, fMovedY = 0; // bitmap pixels applied so far
    bool fPressOnSelected = false;
    bool fDragging = false;
    bool fDoubleClick = false;
    bool fUndoSavedAtPress = false;
    bool fUndoSavedShared = false; // the press's state went on the processing component's stack
    int32_t fCustomUnderMouse = -1;
    bool fHintShown = false;
    platform::TPoint fHintPosition;
    std::unique_ptr<platform::TBitmap> fHintBackground;
    double fHintLastValue = 0;
    std::string fHintText;
    // The rubber shape of a drag, drawn inverted over the paint; the press moved the mouse;
    // a rectangle selection is being dragged; the move after a double click is skipped.
    enum TRubber : uint8_t { rubNone, rubLine, rubRect, rubEllipse };
    TRubber fRubber = rubNone;
    platform::TPoint fRubberFrom, fRubberTo;
    bool fMoved = false, fRectSelecting = false, fSkipMove = false, fDoubleClickPending = false;
    // The undo states a gesture's own state pushed out of the list; they come back when the
    // gesture changes nothing.
    std::vector<std::unique_ptr<platform::TMemoryStream>> fUndoPushedOut;
    void BeginGestureUndo();
    void EndGestureUndo();
    // Removes the newest ieuObject entry of the processing component's undo stack.
    void DropNewestSharedObjectsUndo();

    // drawing (zazodedvect_draw*.cpp)
    bool DrawsStraight(const TIEVObject& Obj) const;
    void EnsureRenderCache(int32_t Width, int32_t Height);
    void DrawThroughCache(TIEVObject& Obj, int32_t hobj, int32_t Factor, bool ScreenScale,
                          platform::TBitmap& Destination);
    void DrawGrip(platform::TBitmap& Destination, platform::TPoint P);
    void DrawCenterMoveGrip(platform::TBitmap& Destination, platform::TPoint P);
    void DrawPolylinePointGrips(platform::TBitmap& Destination, const TIEVObject& Obj);
    // The ruler or angle being created, drawn with the template's look up to the mouse.
    void DrawPendingObject(platform::TBitmap& Destination);
    void QuickDrawTick();
    // Half a grip's width: half the larger side of the grip picture when one is set.
    int32_t GripSize() const;
    // mouse editing (zazodedvect_mouse*.cpp)
    void ClampToShown(int32_t& X, int32_t& Y) const;
    platform::TPoint ToBitmap(platform::TPoint P) const;
    bool MeasuringDrag() const;
    TIEVObject* CreatedObject(TIEVObjectKind Kind);
    TIEVObject* SelectedPolyline();
    void AngleClick(TShiftState Shift, int32_t X, int32_t Y);
    void PolylineClick(TShiftState Shift, int32_t X, int32_t Y, bool DoubleClick);
    void EndPolylineCreation();
    // Adds an object made from the template as Shape changes it; the template stays as it was.
    int32_t AddShapedFromTemplate(const std::function<void(TIEVObjectValues&)>& Shape);
    // The object being created by clicks is done: selected, announced and shown.
    void EndClickCreation();
    void SelectPress(TShiftState Shift, int32_t X, int32_t Y, bool DoubleClick);
    void CreatingMove(TShiftState Shift, platform::TPoint P, platform::TPoint Raw);
    void GripMove(TShiftState Shift, int32_t X, int32_t Y);
    void PointMove(int32_t X, int32_t Y);
    void RectSelectMove(TShiftState Shift, int32_t X, int32_t Y);
    void HoverMove(TShiftState Shift, int32_t X, int32_t Y);
    void GestureEnd(TShiftState Shift, int32_t X, int32_t Y);
    void CreateDragged();
    void PointEditEnd(TShiftState Shift, int32_t X, int32_t Y);
    TIEVObject* CustomObjectAt(int32_t X, int32_t Y);
    void UpdateCustomUnder(TShiftState Shift, int32_t X, int32_t Y);
    void SetRubber(TRubber Kind, platform::TPoint From, platform::TPoint To);
    bool MeasureHintValue(int32_t X, int32_t Y, double& Value, std::string& Suffix);
};

} // namespace imaging
