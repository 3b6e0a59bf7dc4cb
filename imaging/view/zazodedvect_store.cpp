/*
 * Keeps the vector view's object records, the pictures they share, the undo snapshots and the
 * selection. A handle is a record's index in fObjects; fOrder and fSelection hold handles, so the
 * three lists are emptied together. Records enter through AdoptRecord, which gives them a handle
 * and their own picture reference. BitmapIndex points into fPictures, where an entry whose count
 * runs out is left empty for reuse until PackSharedBitmaps closes the gaps and renumbers the
 * users. With automatic undo on, a snapshot of the objects is written before they are cleared.
 */
#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/zazodedproc_routines_geometry.h"
#include "imaging/proc/zazodedproc.h"
#include "imaging/view/zazodedvect.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cstring>

namespace imaging {

namespace {

constexpr int32_t kStopIcon = 32513;
constexpr int32_t kTemplateIconSize = 64;

// System icon resources and the style's pictures for them.
constexpr struct {
    int32_t Resource;
    QStyle::StandardPixmap Pixmap;
} kIcons[] = {
    {kStopIcon, QStyle::SP_MessageBoxCritical},
    {32514, QStyle::SP_MessageBoxQuestion},
    {32515, QStyle::SP_MessageBoxWarning},
    {32516, QStyle::SP_MessageBoxInformation},
};

// Asks for the cache lines of Size bytes at Data, to be written soon.
void PrefetchForWrite(const void* Data, size_t Size) {
    constexpr size_t kLine = 64;
    const auto* bytes = static_cast<const char*>(Data);
    for (size_t offset = 0; offset < Size; offset += kLine)
        __builtin_prefetch(bytes + offset, 1);
}

// A 24-bit Width x Height picture, white, with the icon of Resource scaled over it.
std::unique_ptr<TIEBitmap> IconPicture(int32_t Resource, int32_t Width, int32_t Height) {
    // A size below 1 becomes 1, as an empty QImage could not be painted on. A Resource not in
    // kIcons draws nothing and leaves the picture white.
    QImage image(std::max(1, Width), std::max(1, Height), QImage::Format_RGB888);
    image.fill(Qt::white);
    for (const auto& icon : kIcons) {
        if (icon.Resource != Resource)
            continue;
        QPainter painter(&image);
        QApplication::style()->standardIcon(icon.Pixmap).paint(&painter, image.rect());
    }
    auto bitmap = std::make_unique<TIEBitmap>(image.width(), image.height(), ie24RGB);
    for (int32_t y = 0; y < image.height(); ++y) {
        const uint8_t* src = image.constScanLine(y);
        uint8_t* dst = bitmap->GetScanline(y);
        for (int32_t x = 0; x < image.width(); ++x, src += 3, dst += 3) {
            // RGB888 stores red first and the bitmap blue first, so the outer bytes change places.
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    return bitmap;
}

std::unique_ptr<TIEBitmap> CopyOf(TIEBitmap& Source) {
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(&Source);
    return copy;
}

// Kinds whose corner 1 and corner 2 are a start and an end rather than a box.
bool KeepsCornerOrder(TIEVObjectKind Kind) {
    return Kind == vokLine || Kind == vokRuler || Kind == vokPolyline || Kind == vokLabelLine;
}

bool UsesPicture(const TIEVObject& Record) {
    return Record.Kind == vokBitmap || (Record.Kind == vokMemo && Record.MemoHasBitmap);
}

} // namespace

void TZazodEdVect::InitTemplate() {
    platform::TFont font;
    font.Name = "Arial";
    fTemplate.Font = IELogFontFromFont(font);
    fTemplate.PenColor = platform::ColorToRGB(font.Color);
    fTemplate.RulerUnit = fMUnit;
    // The count of 1 set by StoreSharedBitmap is the template's own reference. An earlier
    // BitmapIndex is not released here, so the template must hold no picture yet.
    fTemplate.BitmapIndex =
        StoreSharedBitmap(IconPicture(kStopIcon, kTemplateIconSize, kTemplateIconSize));
}

// ---- records ----

int32_t TZazodEdVect::ResolveHandle(int32_t hobj) const {
    // Only IEV_LAST_ADDED is translated, to the highest index and not to the top of the drawing
    // order; other handles pass through unchecked.
    if (hobj != IEV_LAST_ADDED)
        return hobj;
    return fObjects.empty() ? IEV_NONE : int32_t(fObjects.size()) - 1;
}

// Returns null for a handle outside fObjects, which callers use to ignore it. The record has its
// own heap block, so the pointer stays valid when fObjects grows.
TIEVObject* TZazodEdVect::GetObjectRecord(int32_t hobj) {
    hobj = ResolveHandle(hobj);
    if (hobj == IEV_TEMPLATE)
        return &fTemplate;
    if (hobj < 0 || hobj >= int32_t(fObjects.size()))
        return nullptr;
    return fObjects[hobj].get();
}

void TZazodEdVect::UpdateUnlessTemplate(int32_t hobj) {
    if (hobj != IEV_TEMPLATE)
        Update();
}

int32_t TZazodEdVect::AddObjectFromTemplate(const TIEVObject& Source) {
    auto record = std::make_unique<TIEVObject>();
    static_cast<TIEVObjectValues&>(*record) = Source;
    const int32_t hobj = AdoptRecord(std::move(record));
    // The custom object is cloned only after AdoptRecord, because AttachToObject needs the handle
    // given there.
    if (Source.Custom) {
        TIEVObject& r = *fObjects[hobj];
        r.Custom = Source.Custom->Clone();
        r.Custom->Owner = this;
        r.Custom->AttachToObject(hobj);
    }
    return hobj;
}

int32_t TZazodEdVect::AdoptRecord(std::unique_ptr<TIEVObject> Record) {
    const int32_t count = int32_t(fObjects.size());
    if (count % IEVStoreGrowth == 0) {
        fObjects.reserve(count + IEVStoreGrowth + 10);
        fOrder.reserve(count + IEVStoreGrowth + 10);
    }
    TIEVObject& r = *Record;
    r.GripPoints.clear();
    r.LabelRect = {};
    // Boxes get ordered corners here; for the start-and-end kinds that would reverse the object's
    // direction.
    if (!KeepsCornerOrder(r.Kind))
        IEOrderCorners(r.X1, r.Y1, r.X2, r.Y2);
    if (r.Kind != vokPolyline) {
        r.Points.clear();
        r.PointsBase = {};
    }
    // The record takes its own reference to its picture; other kinds hold none.
    const int32_t picture = r.BitmapIndex;
    // A copied index is not backed by a reference of this record. It is set to -1 first, or
    // SetObjectBitmapIndex would release a reference that belongs to the source.
    r.BitmapIndex = -1;
    const int32_t hobj = count;
    // The record must be in fObjects before SetObjectBitmapIndex looks it up by handle; r stays
    // valid, as only the pointer moves.
    fObjects.push_back(std::move(Record));
    fOrder.push_back(hobj);
    if (UsesPicture(r))
        SetObjectBitmapIndex(hobj, picture);
    return hobj;
}

void TZazodEdVect::ReleaseObjectReferences(TIEVObject& Record) {
    if (Record.BitmapIndex >= 0)
        ReleaseSharedBitmap(Record.BitmapIndex);
    // Without this, a second release would take away a reference that another user of the picture
    // holds.
    Record.BitmapIndex = -1;
    Record.ReleaseOwned();
}

void TZazodEdVect::FreeObjectData(TIEVObject& Record) {
    ReleaseObjectReferences(Record);
    Record.Name.clear();
    Record.Font.reset();
    Record.Text.clear();
    Record.CharFormatIndex.clear();
    Record.CharFormats.clear();
    Record.PathPoints.clear();
    Record.Points.clear();
    Record.GripPoints.clear();
    Record.Shadow = {};
}

// With KeepRecords the picture counts are not lowered, so the caller must clear fPictures
// afterwards, as ClearObjects does.
void TZazodEdVect::FreeAllObjects(bool KeepRecords) {
    if (KeepRecords) {
        // Kept records are not touched now: each releases what it owns when it is reused or
        // destroyed, and its picture reference goes with the table the caller clears. They are
        // kept last first, so that reuse from the back walks them in their first order.
        fSpareRecords.insert(fSpareRecords.end(), std::make_move_iterator(fObjects.rbegin()),
                             std::make_move_iterator(fObjects.rend()));
    } else {
        for (auto& record : fObjects)
            FreeObjectData(*record);
    }
    fObjects.clear();
    fOrder.clear();
    fSelection.clear();
}

// Takes a spare record if there is one, else allocates. The result carries the template's
// BitmapIndex without a reference of its own; AdoptRecord settles that.
std::unique_ptr<TIEVObject> TZazodEdVect::RecordFromTemplate() {
    if (fSpareRecords.empty())
        return std::make_unique<TIEVObject>(static_cast<const TIEVObjectValues&>(fTemplate));
    std::unique_ptr<TIEVObject> record = std::move(fSpareRecords.back());
    // With five spares, entry 4 is taken now, 3 comes next and 2 is the one fetched ahead.
    fSpareRecords.pop_back();
    // The kept records are far apart and out of cache by now: the one after next is fetched
    // while this one and the next are filled.
    if (fSpareRecords.size() >= 2)
        PrefetchForWrite(fSpareRecords[fSpareRecords.size() - 2].get(), sizeof(TIEVObject));
    record->ReleaseOwned();
    // Assigning into a kept record reuses its strings' and lists' storage.
    static_cast<TIEVObjectValues&>(*record) = fTemplate;
    return record;
}

void TZazodEdVect::RemoveAllObjects() {
    ClearObjects(false);
}

void TZazodEdVect::ClearObjects(bool KeepRecords) {
    // The interaction ends while its objects still exist, and the undo snapshot is written before
    // they are freed.
    EndInteraction();
    if (ObjAutoUndo)
        SaveObjectsUndo();
    FreeAllObjects(KeepRecords);
    // Only the template's picture stays; it becomes the first entry.
    std::unique_ptr<TIEBitmap> kept;
    if (fTemplate.BitmapIndex >= 0 && fTemplate.BitmapIndex < int32_t(fPictures.size()))
        kept = std::move(fPictures[fTemplate.BitmapIndex].Bitmap);
    fPictures.clear();
    // The table is empty now, so the kept picture gets index 0 and a count of 1.
    fTemplate.BitmapIndex = kept ? StoreSharedBitmap(std::move(kept)) : -1;
    FireVectorialChanged();
    Update();
}

void TZazodEdVect::SetObjectUserData(int32_t hobj, void* Data) {
    if (TIEVObject* r = GetObjectRecord(hobj))
        r->UserData = Data;
}

void TZazodEdVect::SetObjectUserDataLength(int32_t hobj, int32_t Length) {
    if (TIEVObject* r = GetObjectRecord(hobj))
        r->UserDataLength = Length;
}

void TZazodEdVect::SetObjectFont(int32_t hobj, const platform::TFont& Font) {
    TIEVObject* r = GetObjectRecord(hobj);
    if (!r)
        return;
    r->Font = IELogFontFromFont(Font);
    // The log font has no colour field, so the font's colour goes to PenColor, as in InitTemplate.
    r->PenColor = platform::ColorToRGB(Font.Color);
    UpdateUnlessTemplate(hobj);
}

platform::TFontStyles TZazodEdVect::GetObjectFontStyle(int32_t hobj) {
    platform::TFont font;
    TIEVObject* r = GetObjectRecord(hobj);
    if (!r || !r->Font)
        return {};
    IELogFontToFont(*r->Font, font);
    return font.Style;
}

// ---- shared pictures ----

TIEBitmap* TZazodEdVect::GetSharedBitmap(int32_t Index) const {
    // Null means an index out of range or an entry left empty. The table keeps ownership of the
    // bitmap it returns.
    if (Index < 0 || Index >= int32_t(fPictures.size()))
        return nullptr;
    return fPictures[Index].Bitmap.get();
}

int32_t TZazodEdVect::SharedBitmapRefCount(int32_t Index) const {
    if (Index < 0 || Index >= int32_t(fPictures.size()))
        return 0;
    return fPictures[Index].RefCount;
}

// Fills the first empty entry before growing the table, and returns its index with a count of 1
// that the caller takes over. Bitmap must not be null, as an entry without a bitmap counts as
// empty.
int32_t TZazodEdVect::StoreSharedBitmap(std::unique_ptr<TIEBitmap> Bitmap) {
    auto free = std::find_if(fPictures.begin(), fPictures.end(),
                             [](const TSharedPicture& p) { return !p.Bitmap; });
    if (free == fPictures.end())
        free = fPictures.insert(fPictures.end(), TSharedPicture{});
    free->Bitmap = std::move(Bitmap);
    free->RefCount = 1;
    return int32_t(free - fPictures.begin());
}

int32_t TZazodEdVect::FindEqualSharedBitmap(TIEBitmap& Bitmap) {
    for (int32_t i = int32_t(fPictures.size()) - 1; i >= 0; --i)
        if (fPictures[i].Bitmap && IEBitmapsEqual(*fPictures[i].Bitmap, Bitmap))
            return i;
    return -1;
}

void TZazodEdVect::ReleaseSharedBitmap(int32_t Index) {
    if (Index < 0 || Index >= int32_t(fPictures.size()))
        return;
    TSharedPicture& entry = fPictures[Index];
    // The entry is emptied but not erased, since erasing would shift the indexes that records
    // hold. An index of -1 is turned away above, so callers need not test it.
    if (entry.RefCount <= 1) {
        entry.Bitmap.reset();
        entry.RefCount = 0;
    } else {
        --entry.RefCount;
    }
}

// Drops the old reference, then counts up an equal picture (with ShareBitmaps) or stores a copy,
// so the caller keeps its Bitmap. Null leaves the object without a picture.
void TZazodEdVect::SetObjectBitmap(int32_t hobj, TIEBitmap* Bitmap) {
    TIEVObject* r = GetObjectRecord(hobj);
    if (!r)
        return;
    ReleaseSharedBitmap(r->BitmapIndex);
    r->BitmapIndex = -1;
    if (Bitmap) {
        const int32_t equal = ShareBitmaps ? FindEqualSharedBitmap(*Bitmap) : -1;
        if (equal >= 0) {
            ++fPictures[equal].RefCount;
            r->BitmapIndex = equal;
        } else {
            r->BitmapIndex = StoreSharedBitmap(CopyOf(*Bitmap));
        }
    }
    UpdateUnlessTemplate(hobj);
}

void TZazodEdVect::SetObjectBitmapIndex(int32_t hobj, int32_t Index) {
    TIEVObject* r = GetObjectRecord(hobj);
    if (!r)
        return;
    ReleaseSharedBitmap(r->BitmapIndex);
    r->BitmapIndex = -1;
    TIEBitmap* picture = GetSharedBitmap(Index);
    if (Index < 0 || !picture) {
        // A negative Index is stored as given, while one that names no picture becomes -1.
        r->BitmapIndex = Index < 0 ? Index : -1;
    } else if (ShareBitmaps) {
        ++fPictures[Index].RefCount;
        r->BitmapIndex = Index;
    } else {
        r->BitmapIndex = StoreSharedBitmap(CopyOf(*picture));
    }
    UpdateUnlessTemplate(hobj);
}

void TZazodEdVect::SetObjectBitmapFromIcon(int32_t hobj, int32_t Resource, int32_t Width,
                                           int32_t Height) {
    std::unique_ptr<TIEBitmap> picture = IconPicture(Resource, Width, Height);
    SetObjectBitmap(hobj, picture.get());
}

void TZazodEdVect::PackSharedBitmaps() {
    // Maps old indexes to new ones: entries A, empty, B give 0, -1, 1, so a record at 2 moves to
    // 1. Counts travel with their entries.
    std::vector<int32_t> renumber(fPictures.size(), -1);
    std::vector<TSharedPicture> packed;
    for (size_t i = 0; i < fPictures.size(); ++i) {
        if (!fPictures[i].Bitmap)
            continue;
        renumber[i] = int32_t(packed.size());
        packed.push_back(std::move(fPictures[i]));
    }
    fPictures = std::move(packed);
    const auto apply = [&](TIEVObject& r) {
        if (r.BitmapIndex >= 0)
            r.BitmapIndex = r.BitmapIndex < int32_t(renumber.size()) ? renumber[r.BitmapIndex] : -1;
    };
    // The template is not in fOrder and must be renumbered apart, or its index would go stale.
    apply(fTemplate);
    for (int32_t hobj : fOrder)
        apply(*fObjects[hobj]);
}

platform::TRect TZazodEdVect::GetObjectsExtent() {
    platform::TRect extent;
    for (int32_t hobj : fOrder) {
        const TIEVObject& r = *fObjects[hobj];
        // Corners are inclusive, so an object ending at 99 gives 100. Both corners are compared
        // because lines may run either way.
        extent.Right = std::max({extent.Right, r.X1 + 1, r.X2 + 1});
        extent.Bottom = std::max({extent.Bottom, r.Y1 + 1, r.Y2 + 1});
    }
    return extent;
}

void TZazodEdVect::CopyObjectsTo(TZazodEdVect& Target) {
    for (int32_t hobj : fOrder) {
        const TIEVObject& source = *fObjects[hobj];
        // This reads the source's BitmapIndex against the target's table, so the copy may briefly
        // hold an unrelated picture; SetObjectBitmap below releases it and puts the right one in.
        const int32_t copy = Target.AddObjectFromTemplate(source);
        // Pictures go into new entries of the target's table, never shared across views.
        if (UsesPicture(source))
            Target.SetObjectBitmap(copy, GetSharedBitmap(source.BitmapIndex));
    }
}

void TZazodEdVect::Assign(TZazodEdView* Source) {
    TZazodEdView::Assign(Source);
    if (!Source) {
        EndInteraction();
        RemoveAllObjects();
        return;
    }
    if (auto* vect = dynamic_cast<TZazodEdVect*>(Source)) {
        vect->CopyObjectsTo(*this);
        fMeasureScale = vect->fMeasureScale;
        RecomputeUnitScale();
        FireVectorialChanged();
        Update();
    }
}

// ---- object undo ----

void TZazodEdVect::SaveObjectsUndo() {
    if (ObjUndoLimit <= 0)
        return;
    auto state = std::make_unique<platform::TMemoryStream>();
    WriteObjectsStream(*state);
    // A loop, as ObjUndoLimit may have been lowered: with 8 snapshots and a limit of 5, four go
    // and the new one makes 5.
    while (!fUndo.empty() && int32_t(fUndo.size()) >= ObjUndoLimit)
        fUndo.erase(fUndo.begin());
    fUndo.push_back(std::move(state));
    if (GetOnSaveUndo())
        GetOnSaveUndo()(this, ieuObject);
}

void TZazodEdVect::BeginObjectsEdit() {
    fAutoUndoAtEdit = ObjAutoUndo;
    if (!ObjAutoUndo)
        return;
    if (ObjUndoMode == ieumSeparated)
        SaveObjectsUndo();
    else
        GetAttachedProc()->SaveUndo(ieuObject);
}

void TZazodEdVect::DropLastObjectsUndo() {
    if (!fUndo.empty())
        fUndo.pop_back();
}

void TZazodEdVect::ClearObjectsUndo() {
    fUndo.clear();
}

// ---- selection ----

void TZazodEdVect::AddToSelection(int32_t hobj) {
    hobj = ResolveHandle(hobj);
    if (hobj >= 0 && GetObjectRecord(hobj) && !IsSelected(hobj))
        fSelection.push_back(hobj);
}

void TZazodEdVect::SelectObject(int32_t hobj) {
    hobj = ResolveHandle(hobj);
    TIEVObject* r = hobj >= 0 ? GetObjectRecord(hobj) : nullptr;
    // Selecting an object twice, or one without vosSelectable, changes nothing and fires no event.
    if (!r || !(r->Style & IEVS(vosSelectable)) || IsSelected(hobj))
        return;
    fSelection.push_back(hobj);
    if (OnSelectObject)
        OnSelectObject(this);
}

bool TZazodEdVect::IsSelected(int32_t hobj) const {
    hobj = ResolveHandle(hobj);
    return std::find(fSelection.begin(), fSelection.end(), hobj) != fSelection.end();
}

void TZazodEdVect::DeselectObject(int32_t hobj) {
    hobj = ResolveHandle(hobj);
    const auto it = std::find(fSelection.begin(), fSelection.end(), hobj);
    if (it == fSelection.end())
        return;
    fSelection.erase(it);
    if (OnSelectObject)
        OnSelectObject(this);
}

void TZazodEdVect::UnselectAll() {
    fSelection.clear();
    if (OnSelectObject)
        OnSelectObject(this);
}

void TZazodEdVect::UnselectAllAndUpdate() {
    UnselectAll();
    Update();
}

// Adds objects lying wholly inside the rectangle, edges included, to the present selection;
// vosSelectable is not tested and OnSelectObject is not called. With a rectangle 0..100 across, an
// object 10..100 fits and one 10..101 does not.
void TZazodEdVect::SelectObjectsInRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                                       int32_t hobj) {
    IEOrderCorners(X1, Y1, X2, Y2);
    const auto consider = [&](int32_t h) {
        TIEVObject& r = *fObjects[h];
        // Ordered on copies, so that a line keeps its own start and end.
        int32_t x1 = r.X1, y1 = r.Y1, x2 = r.X2, y2 = r.Y2;
        IEOrderCorners(x1, y1, x2, y2);
        if (x1 >= X1 && y1 >= Y1 && x2 <= X2 && y2 <= Y2 && !IsSelected(h))
            fSelection.push_back(h);
    };
    hobj = ResolveHandle(hobj);
    if (hobj == IEV_ALL_OBJECTS) {
        for (int32_t h : fOrder)
            consider(h);
    } else if (hobj >= 0 && GetObjectRecord(hobj)) {
        consider(hobj);
    }
}

platform::TRect TZazodEdVect::GetSelectionBounds() {
    // Starts inside out so that objects pull the edges in: on a 200 x 100 image, one at 20..50 by
    // 10..30 gives 20, 10, 50, 30. With nothing selected the result stays 200, 100, 0, 0, which is
    // no usable box.
    platform::TRect bounds{ImageWidth(), ImageHeight(), 0, 0};
    for (int32_t hobj : fSelection) {
        TIEVObject& r = *fObjects[hobj];
        int32_t x1 = r.X1, y1 = r.Y1, x2 = r.X2, y2 = r.Y2;
        IEOrderCorners(x1, y1, x2, y2);
        bounds.Left = std::min(bounds.Left, x1);
        bounds.Top = std::min(bounds.Top, y1);
        bounds.Right = std::max(bounds.Right, x2);
        bounds.Bottom = std::max(bounds.Bottom, y2);
    }
    return bounds;
}

} // namespace imaging
