// The undo and redo stacks of the processing component: taking snapshots of the image, the
// view's selection and layers, the vector layer's objects, and putting them back.
#include "imaging/core/hyieutils_numeric.h"
#include "imaging/proc/zazodedproc.h"
#include "imaging/view/ielayer.h"
#include "imaging/view/zazodedvect.h"
#include "imaging/view/zazodedview.h"

#include <algorithm>
#include <array>

namespace imaging {

namespace {

// Bytes every layer record starts with: its length and its layer's ID.
constexpr int64_t kRecordHeadSize = 4 + 16;

} // namespace

void IERestoreLayerRecords(TZazodEdView& View, platform::TStream& Stream) {
    // A length below the fixed part or past the end cannot be trusted to lead to the next
    // record (0 would read the same record forever): the walk ends there.
    std::vector<std::array<uint8_t, 16>> ids;
    // Layers are matched by ID, not by position, so records still find their layers after a
    // reordering. A record whose layer is gone is skipped, and a layer without a record keeps its
    // state.
    ids.reserve(size_t(View.GetLayerCount()));
    for (int32_t i = 0; i < View.GetLayerCount(); ++i)
        ids.push_back(View.GetLayer(i)->RecordID());
    const int64_t size = Stream.Size();
    Stream.SetPosition(0);
    try {
        while (size - Stream.Position() >= kRecordHeadSize) {
            const int64_t start = Stream.Position();
            const int64_t length = Stream.ReadLE<int32_t>();
            std::array<uint8_t, 16> id;
            Stream.ReadBuffer(id.data(), int64_t(id.size()));
            // The length counts from the record's start, its own four bytes included. With records
            // of 130 and 150 bytes, the second starts at 130 and may claim at most 280 - 130 =
            // 150.
            if (length < TIELayer::RecordFixedSize || length > size - start)
                break;
            const auto match = std::find_if(ids.begin(), ids.end(), [&](const auto& layerId) {
                return IESameGUID(layerId.data(), id.data());
            });
            // ReadFromStream expects to start at the length field, so the head just read is given
            // back.
            Stream.SetPosition(start);
            if (match != ids.end())
                View.GetLayer(int32_t(match - ids.begin()))->ReadFromStream(Stream);
            else
                Stream.SetPosition(start + length);
        }
    } catch (const platform::EReadError&) {
        // The refused record left its layer unchanged; the ones before it stay restored.
    }
    View.Update();
}

void TZazodEdProc::Push(TUndoStack& Stack, TUndoEntry Entry) {
    // The floor of 1 keeps the erase below within the stack: a limit of 0 would ask for one entry
    // more than there are.
    const auto limit = size_t(std::max(UndoLimit, 1));
    // The newest entry is at the back, so the oldest go first. With 5 entries and a limit lowered
    // to 3, 5 - 3 + 1 = 3 are erased, and the push brings the stack back to 3.
    if (Stack.size() >= limit)
        Stack.erase(Stack.begin(), Stack.begin() + std::ptrdiff_t(Stack.size() - limit + 1));
    // Lets SaveUndoCaptioned see whether a push took place; the stack's size cannot tell, since a
    // full stack keeps its size.
    if (&Stack == &fUndo)
        ++fUndoPushes;
    Stack.push_back(std::move(Entry));
}

std::unique_ptr<TIEBitmap> TZazodEdProc::ImageSnapshot() {
    // Snapshots live in temporary files: threshold 0 keeps the copy out of memory.
    auto copy = std::make_unique<TIEBitmap>();
    copy->FileThreshold = 0;
    copy->ChangeLocation(ieFile);
    copy->Assign(fImage);
    // A copy that found no storage, for the image or its alpha channel, is no snapshot: pushed,
    // it would take the place of a good entry.
    if (copy->IsEmpty() || (copy->HasAlphaChannel() && copy->EnsureAlphaChannel()->IsEmpty()))
        return nullptr;
    const auto* view = dynamic_cast<TZazodEdView*>(fAttachedView);
    // Remembers which layer was current, so that RestoreImage can put the pixels back there; -1
    // means there was no layered view.
    copy->UndoTag = view ? view->CurrentLayerIndex() : -1;
    return copy;
}

std::unique_ptr<platform::TMemoryStream> TZazodEdProc::StreamSnapshot(TIEUndoSource Source) {
    auto* view = dynamic_cast<TZazodEdView*>(fAttachedView);
    auto* vect = dynamic_cast<TZazodEdVect*>(fAttachedView);
    auto stream = std::make_unique<platform::TMemoryStream>();
    switch (Source) {
    case ieuSelection:
        if (!view)
            return nullptr;
        view->WriteSelectionToStream(*stream);
        break;
    case ieuLayer:
    case ieuFullLayer:
        if (!view)
            return nullptr;
        // A record is written for each layer, but ieuFullLayer adds pixels for the current one
        // alone. With three layers and the second current, only the second record carries a
        // bitmap.
        for (int32_t i = 0; i < view->GetLayerCount(); ++i)
            view->GetLayer(i)->WriteToStream(*stream, Source == ieuFullLayer &&
                                                          i == view->CurrentLayerIndex());
        break;
    case ieuObject:
        if (!vect)
            return nullptr;
        vect->WriteObjectsStream(*stream);
        break;
    case ieuObjectsAndLayers:
        if (!vect)
            return nullptr;
        vect->WriteLayersAndObjectsStream(*stream, -1);
        break;
    default:
        return nullptr;
    }
    return stream;
}

void TZazodEdProc::PushSnapshot(TUndoStack& Stack, TIEUndoSource Source) {
    // An entry made here holds either an image or a stream, and Restore picks its path by that. A
    // null snapshot pushes nothing and so drops no older entry.
    if (Source != ieuImage) {
        if (auto stream = StreamSnapshot(Source))
            Push(Stack, {nullptr, std::move(stream), Source, ""});
    } else if (fImage->Width() >= 2 && fImage->Height() >= 2) {
        if (auto copy = ImageSnapshot())
            Push(Stack, {std::move(copy), nullptr, Source, ""});
    }
}

void TZazodEdProc::SaveUndo(TIEUndoSource Source) {
    // Only an image snapshot needs a prepared image; the other sources are read from the attached
    // view.
    if (UndoLimit <= 0 || (Source == ieuImage && !PrepareImage({})))
        return;
    PushSnapshot(fUndo, Source);
    // The event is raised even when PushSnapshot had nothing to push.
    if (OnSaveUndo)
        OnSaveUndo(this, Source);
}

void TZazodEdProc::SaveRedo(TIEUndoSource Source) {
    if (UndoLimit <= 0 || (Source == ieuImage && !PrepareImage({})))
        return;
    PushSnapshot(fRedo, Source);
}

void TZazodEdProc::SaveUndoCaptioned(const std::string& Caption, TIEUndoSource Source) {
    if (!PrepareImage({}) || fImage->Width() < 2 || fImage->Height() < 2)
        return;
    const uint64_t pushes = fUndoPushes;
    SaveUndo(Source);
    // Without this check, a snapshot that failed would put its caption on the previous operation's
    // entry.
    if (fUndoPushes != pushes && !fUndo.empty())
        fUndo.back().Caption = Caption;
}

void TZazodEdProc::Undo(bool SaveRedoFirst) {
    UndoAt(0, SaveRedoFirst);
}

void TZazodEdProc::UndoAt(int32_t Position, bool SaveRedoFirst) {
    RestoreAt(fUndo, Position, SaveRedoFirst);
}

void TZazodEdProc::Redo() {
    RedoAt(0);
}

void TZazodEdProc::RedoAt(int32_t Position) {
    // Passes false, so a redo does not push the present state back onto the stack it is reading.
    RestoreAt(fRedo, Position, false);
}

void TZazodEdProc::RestoreAt(TUndoStack& Stack, int32_t Position, bool SaveRedoFirst) {
    if (!PrepareImage({}) || Position < 0 || size_t(Position) >= Stack.size())
        return;
    // Position counts back from the newest entry: with 4 entries, position 1 is index 2. The entry
    // stays in the stack after it is restored.
    const size_t index = Stack.size() - size_t(Position) - 1;
    if (SaveRedoFirst) {
        // Saves the present state of the same kind as the entry, so that a later redo puts back
        // what this undo replaces.
        SaveRedo(Stack[index].Source);
        // An overriding SaveRedo may have cleared entries.
        if (index >= Stack.size())
            return;
    }
    Restore(Stack[index]);
}

void TZazodEdProc::Restore(TUndoEntry& Entry) {
    if (Entry.Image) {
        RestoreImage(*Entry.Image);
        return;
    }
    auto* view = dynamic_cast<TZazodEdView*>(fAttachedView);
    auto* vect = dynamic_cast<TZazodEdVect*>(fAttachedView);
    platform::TMemoryStream& stream = *Entry.Stream;
    // Writing, or an earlier restore of the same entry, leaves the position away from the start.
    stream.SetPosition(0);
    switch (Entry.Source) {
    case ieuSelection:
        // The attached view may have changed since the snapshot; without one of the right type the
        // entry does nothing.
        if (view)
            view->ReadSelectionFromStream(stream, 1);
        break;
    case ieuLayer:
    case ieuFullLayer:
        if (view)
            IERestoreLayerRecords(*view, stream);
        break;
    case ieuObject:
        if (vect)
            vect->ReadObjectsStream(stream);
        break;
    case ieuObjectsAndLayers:
        if (vect)
            vect->ReadLayersAndObjectsStream(stream);
        break;
    default:
        break;
    }
}

void TZazodEdProc::RestoreImage(TIEBitmap& Snapshot) {
    TIEBitmap* target = fImage;
    auto* view = dynamic_cast<TZazodEdView*>(fAttachedView);
    // Layers may have been removed since the snapshot, so the tag is clamped: tag 4 with three
    // layers left goes to layer 2. A tag of -1, or no layered view, restores into fImage.
    if (view && Snapshot.UndoTag >= 0 && view->GetLayerCount() > 0)
        target =
            view->GetLayer(std::clamp(Snapshot.UndoTag, 0, view->GetLayerCount() - 1))->Bitmap();
    target->AssignKeepingStorage(&Snapshot);
    UpdateTarget();
}

void TZazodEdProc::ClearUndoAt(int32_t Position) {
    if (Position < 0 || size_t(Position) >= fUndo.size())
        return;
    // Position 0 is the newest entry, as in UndoAt.
    fUndo.erase(fUndo.end() - 1 - Position);
}

void TZazodEdProc::ClearOneRedo() {
    if (!fRedo.empty())
        fRedo.pop_back();
}

void TZazodEdProc::ClearStack(TUndoStack& Stack) {
    // Oldest first, in the order the entries were made.
    for (TUndoEntry& entry : Stack) {
        entry.Image.reset();
        entry.Stream.reset();
    }
    Stack.clear();
}

TIEUndoSource TZazodEdProc::GetUndoSource(int32_t Index) const {
    // Index counts from the oldest entry, the reverse of UndoAt's Position: with three entries,
    // index 2 is the one UndoAt(0) restores. The caption and image getters count the same way.
    return Index >= 0 && Index < UndoCount() ? fUndo[size_t(Index)].Source : ieuUnknown;
}

std::string TZazodEdProc::GetUndoCaption(int32_t Index) const {
    return Index >= 0 && Index < UndoCount() ? fUndo[size_t(Index)].Caption : std::string();
}

const TIEBitmap* TZazodEdProc::GetUndoImage(int32_t Index) const {
    // Also null for entries that hold a stream. The stack keeps ownership, so the pointer dies
    // with its entry.
    return Index >= 0 && Index < UndoCount() ? fUndo[size_t(Index)].Image.get() : nullptr;
}

} // namespace imaging
