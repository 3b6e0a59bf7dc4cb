/*
 * Carries the vector view's general work: measuring factors, the registry of custom object
 * classes, release of record data, keys, and firing of events. Changes of unit, measure scale or
 * resolution meet in MeasuringScaleChanged, which refreshes the cached units per pixel.
 * EndInteraction is the common way out of text editing and object creation; a new mouse mode, a
 * resize, Escape and destruction all go through it. The registry is one list for the whole
 * process, and IEVectUnitInit empties it, so classes must be registered after that call.
 */
#include "imaging/view/zazodedvect.h"

#include "imaging/core/iebitmap.h"

#include <QKeyEvent>
#include <QResizeEvent>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "platform/gui/Keys.h"
#include "platform/sys/Clipboard.h"

namespace imaging {

namespace {

struct TRegistryEntry {
    std::string Name;
    std::type_index Class;
    TIEVCustomFactory Factory;
};

// Built on the first call, so the list exists whichever code asks for it first.
std::vector<TRegistryEntry>& Registry() {
    static std::vector<TRegistryEntry> registry;
    return registry;
}

// Per-pixel factors from inches, by unit: multiplied by 2.54 then scaled, or inches as they
// are (pixels are handled before).
struct TUnitRow {
    const char* Name;
    bool Metric;
    double Factor; // applied to centimetres
};
// Indexed directly by TIEUnits, so the rows must stay in the order of that enum.
constexpr std::array<TUnitRow, IELastUnit + 1> kUnits{{
    {"pixels", false, 1},
    {"inches", false, 1},
    {"km", true, 1.0 / 100000},
    {"mt", true, 1.0 / 100},
    {"cm", true, 1},
    {"mm", true, 10},
    {"microns", true, 10000},
    {"nanometers", true, 10000000},
}};

constexpr int32_t kQuickDrawInterval = 50;

} // namespace

const char* IEUnitName(TIEUnits Unit) {
    return Unit <= IELastUnit ? kUnits[Unit].Name : "";
}

// ---- custom objects and their registry ----

void TIEVCustomObject::AttachToObject(int32_t hobj) {
    Handle = hobj;
    // Without an owner the handle is still stored, but the record is nil.
    Record = Owner ? Owner->GetObjectRecord(hobj) : nullptr;
}

// Duplicates are not rejected. Both lookups scan from the front, so the earliest entry for a name
// or a class wins.
void IEVectRegisterClass(const std::string& Name, std::type_index Class,
                         TIEVCustomFactory Factory) {
    Registry().push_back({Name, Class, std::move(Factory)});
}

std::unique_ptr<TIEVCustomObject> IEVectCreateRegisteredObject(const std::string& Name) {
    for (const auto& entry : Registry())
        if (entry.Name == Name)
            return entry.Factory();
    return nullptr;
}

std::string IEVectRegisteredClassName(const TIEVCustomObject& Instance) {
    // typeid on the reference yields the instance's dynamic type; a subclass of a registered class
    // therefore needs its own registration to be found.
    const std::type_index type(typeid(Instance));
    for (const auto& entry : Registry())
        if (entry.Class == type)
            return entry.Name;
    return {};
}

void IEVectClearClassRegistry() {
    Registry().clear();
}

void IEVectUnitInit() {
    IEVectClipboardFormat = platform::RegisterClipboardFormatA("ZAZODED VECT");
    IEVectClearClassRegistry();
}

void IEVectUnitFinal() {
    IEVectClearClassRegistry();
}

// ---- records ----

TIEVObject::~TIEVObject() {
    ReleaseOwned();
}

void TIEVObject::ReleaseOwned() {
    if (UserDataLength > 0)
        std::free(UserData);
    // Clearing the fields makes a repeated call harmless: the destructor runs this again after an
    // explicit release and must find nothing left to free.
    UserData = nullptr;
    UserDataLength = 0;
    Custom.reset();
}

// ---- the view ----

TZazodEdVect::TZazodEdVect(QWidget* Parent) : TZazodEdView(Parent) {
    fHintFont.Style.Include(platform::fsBold);
    fHintFont.Color = 0;
    fQuickDrawTimer.SetEnabled(false);
    fQuickDrawTimer.SetInterval(kQuickDrawInterval);
    fQuickDrawTimer.OnTimer = [this](platform::TTimer&) { QuickDrawTick(); };
    InitTemplate();
    RecomputeUnitScale();
}

TZazodEdVect::~TZazodEdVect() {
    // Set before EndInteraction so that it skips hiding the hint and repainting. The pending text
    // edit is committed while the objects still exist, then they are freed. The template lives
    // outside the object store and needs its own release.
    fDestroying = true;
    EndInteraction();
    FreeAllObjects();
    FreeObjectData(fTemplate);
}

void TZazodEdVect::Update() {
    TZazodEdView::Update();
    UpdateTextEditor();
}

void TZazodEdVect::FireViewChange(int32_t Change) {
    TZazodEdView::FireViewChange(Change);
    if (IsEditingText())
        UpdateTextEditor();
}

void TZazodEdVect::SetMouseInteract(TIEMouseInteract Value) {
    TZazodEdView::SetMouseInteract(Value);
    // Tests the mode the base reports after the call, not the argument. When no view interaction
    // is active, the vector interactions stay as they are. The mask leaves the two measuring bits
    // and viNoClickCreate untouched.
    if (MouseInteract() != 0) {
        fVectInteract &= ~IEVEditingInteractions;
        EndInteraction();
    }
}

void TZazodEdVect::ShiftMouseAnchors(int32_t DX, int32_t DY) {
    TZazodEdView::ShiftMouseAnchors(DX, DY);
    // Client coordinates move against the shift: with DX 20, a point at X 120 becomes 100.
    fCurrentPoint.X -= DX;
    fCurrentPoint.Y -= DY;
}

void TZazodEdVect::EndInteraction() {
    if (IsEditingText()) {
        CommitTextEdit();
        // A negative handle means no edit is running, so a nested or later call does not commit
        // the same text twice.
        fEditedHandle = -1;
    }
    fCreating = vokGroup;
    fGrip = 0;
    // A polyline or angle being made by clicks stays as far as it got; the next click starts
    // a new one.
    if (fCreatedHandle >= 0) {
        // Cleared before Update, so code reached from there no longer sees an object under
        // construction.
        fCreatedHandle = -1;
        fRubber = rubNone;
        if (!fDestroying) {
            HideMeasureHint();
            Update();
        }
    }
}

void TZazodEdVect::keyPressEvent(QKeyEvent* Event) {
    const int32_t key = platform::VirtualKeyFromQt(Event->key());
    if (key == platform::VK_ESCAPE && IsEditingText()) {
        EndInteraction();
        Event->accept();
        return;
    }
    // F2 counts as handled just when an edit really starts; otherwise it goes on to the custom
    // object or the base view.
    if (key == platform::VK_F2 && StartEditingFirstSelected()) {
        Event->accept();
        return;
    }
    if (fSelection.size() == 1) {
        TIEVObject& r = *fObjects[fSelection.front()];
        // The kind alone is not enough, as a vokCustom record may hold no instance. Once there is
        // one, the key is accepted whatever KeyDown does with it, and the base view does not get
        // it.
        if (r.Kind == vokCustom && r.Custom) {
            uint16_t code = uint16_t(key);
            r.Custom->KeyDown(code, IEShiftState(Event->modifiers()));
            Event->accept();
            return;
        }
    }
    TZazodEdView::keyPressEvent(Event);
}

void TZazodEdVect::resizeEvent(QResizeEvent* Event) {
    TZazodEdView::resizeEvent(Event);
    // A resize commits a text edit and ends a polyline or angle in progress.
    EndInteraction();
    Update();
}

// ---- measuring ----

void TZazodEdVect::ComputeUnitScale(double& PerPixelX, double& PerPixelY, TIEUnits Unit) {
    if (Unit == ieuPIXELS || Unit > IELastUnit) {
        PerPixelX = PerPixelY = 1.0;
    } else {
        const TUnitRow& row = kUnits[Unit];
        // At 100 dots per inch and a measure scale of 1, millimetres give 2.54 * 10 = 25.4 per
        // inch, and 25.4 / 100 = 0.254 per pixel.
        const double scale = row.Metric ? 2.54 * row.Factor : 1.0;
        // The lower bound of 1 keeps a zero or negative resolution out of the division.
        PerPixelX = 1.0 / std::max(1, ResolutionX()) * scale;
        PerPixelY = 1.0 / std::max(1, ResolutionY()) * scale;
    }
    // Applies to pixels as well: a measure scale of 2 makes each pixel count as 2.0 units.
    PerPixelX *= fMeasureScale;
    PerPixelY *= fMeasureScale;
}

void TZazodEdVect::RecomputeUnitScale() {
    ComputeUnitScale(fUnitsPerPixelX, fUnitsPerPixelY, fMUnit);
}

void TZazodEdVect::MeasuringScaleChanged() {
    // Must precede the redraw, which would otherwise show a value from the old factors.
    RecomputeUnitScale();
    // A measure on show is given again in the new units.
    if (fHintShown)
        RedrawMeasureHint(IEVUnsetCoord, IEVUnsetCoord);
}

void TZazodEdVect::SetMUnit(TIEUnits Value) {
    fMUnit = Value;
    // Rulers made from the template later start with this unit; existing ones keep the unit in
    // their own record.
    fTemplate.RulerUnit = Value;
    MeasuringScaleChanged();
}

void TZazodEdVect::SetMeasureScale(double Value) {
    fMeasureScale = Value;
    MeasuringScaleChanged();
    Update();
}

void TZazodEdVect::SetResolutionX(int32_t Value) {
    // The base goes first because the recomputation reads the resolution back through
    // ResolutionX().
    TZazodEdView::SetResolutionX(Value);
    MeasuringScaleChanged();
    Update();
}

void TZazodEdVect::SetResolutionY(int32_t Value) {
    TZazodEdView::SetResolutionY(Value);
    MeasuringScaleChanged();
    Update();
}

// ---- events ----

void TZazodEdVect::FireVectorialChanged() {
    fChanged = true;
    // Rearms FireVectorialChangedOnce, whose next call will fire again.
    fChangedFiredOnce = false;
    if (OnVectorialChanged)
        OnVectorialChanged(this);
}

void TZazodEdVect::FireVectorialChangedOnce() {
    if (fChangedFiredOnce)
        return;
    // Set before the handler runs, so a handler that leads back here returns at once. Unlike
    // FireVectorialChanged, this does not set fChanged.
    fChangedFiredOnce = true;
    if (OnVectorialChanged)
        OnVectorialChanged(this);
}

void TZazodEdVect::FireObjectMoveResize(int32_t hobj, int32_t Grip, int32_t& OffsetX,
                                        int32_t& OffsetY) {
    if (OnObjectMoveResize)
        OnObjectMoveResize(this, hobj, Grip & 0x7F, OffsetX, OffsetY);
}

void TZazodEdVect::FireHandleEvent(const THandleEvent& Event, int32_t hobj) {
    // Calling an empty std::function throws, so the events sent through here may be left
    // unassigned.
    if (Event)
        Event(this, hobj);
}

void TZazodEdVect::FireObjectClick(int32_t hobj) {
    FireHandleEvent(OnObjectClick, hobj);
}

void TZazodEdVect::FireObjectDblClick(int32_t hobj) {
    FireHandleEvent(OnObjectDblClick, hobj);
}

void TZazodEdVect::FireObjectOver(int32_t hobj) {
    FireHandleEvent(OnObjectOver, hobj);
}

void TZazodEdVect::FireNewObject(int32_t hobj) {
    FireHandleEvent(OnNewObject, hobj);
}

void TZazodEdVect::FireUserSelectObject(int32_t hobj) {
    FireHandleEvent(OnUserSelectObject, hobj);
}

void TZazodEdVect::FireUserDeselectObject(int32_t hobj) {
    FireHandleEvent(OnUserDeselectObject, hobj);
}

} // namespace imaging
