#include "imaging/proc/zazodedproc.h"
#include "imaging/view/zazodedview.h"

namespace imaging {

void TZazodEdProc::Push(std::vector<TUndoEntry>& Stack, TUndoEntry Entry) {
    const auto limit = size_t(std::max(UndoLimit, 1));
    if (Stack.size() >= limit)
        Stack.erase(Stack.begin(), Stack.begin() + std::ptrdiff_t(Stack.size() - limit + 1));
    Stack.push_back(std::move(Entry));
}

std::unique_ptr<TIEBitmap> TZazodEdProc::ImageSnapshot() {
    // Snapshots live in temporary files: threshold 0 keeps the copy out of memory.
    auto copy = std::make_unique<TIEBitmap>();
    copy->FileThreshold = 0;
    copy->Assign(fImage);
    const auto* view = dynamic_cast<TZazodEdView*>(fAttachedView);
    copy->UndoTag = view ? view->CurrentLayerIndex() : -1;
    return copy;
}

void TZazodEdProc::SaveUndo(TIEUndoSource Source) {
    if (UndoLimit <= 0)
        return;
    if (Source == ieuImage) {
        if (!PrepareImage({}))
            return;
        if (fImage->Width() >= 2 && fImage->Height() >= 2)
            Push(fUndo, {ImageSnapshot(), Source, ""});
    }
    if (OnSaveUndo)
        OnSaveUndo(this, Source);
}

void TZazodEdProc::SaveUndoCaptioned(const std::string& Caption, TIEUndoSource Source) {
    if (!PrepareImage({}) || fImage->Width() < 2 || fImage->Height() < 2)
        return;
    const size_t before = fUndo.size();
    const TIEBitmap* newest = fUndo.empty() ? nullptr : fUndo.back().Image.get();
    SaveUndo(Source);
    if (!fUndo.empty() && (fUndo.size() != before || fUndo.back().Image.get() != newest))
        fUndo.back().Caption = Caption;
}

TIEUndoSource TZazodEdProc::GetUndoSource(int32_t Index) const {
    return Index >= 0 && Index < UndoCount() ? fUndo[size_t(Index)].Source : ieuUnknown;
}

std::string TZazodEdProc::GetUndoCaption(int32_t Index) const {
    return Index >= 0 && Index < UndoCount() ? fUndo[size_t(Index)].Caption : std::string();
}

const TIEBitmap* TZazodEdProc::GetUndoImage(int32_t Index) const {
    return Index >= 0 && Index < UndoCount() ? fUndo[size_t(Index)].Image.get() : nullptr;
}

} // namespace imaging
