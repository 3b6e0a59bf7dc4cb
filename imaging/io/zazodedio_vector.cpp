// The I/O component's vector and layer files: objects (IEV), layers (LYR) and both (ALL), read
// into an attached view of the right class, else through a temporary view whose flattened
// image becomes the component's image. Views live on the GUI thread: the reading runs there
// also for a queued job.
#include "imaging/io/zazodedio.h"

#include "imaging/io/zazodedio_threads.h"
#include "imaging/proc/zazodedproc.h"
#include "imaging/view/zazodedvect.h"
#include "imaging/view/zazodedview.h"

namespace imaging {

namespace {

constexpr double kWhite = 0xFFFFFF;

// The view's image becomes the objects' extent, white and fully transparent, for the objects to
// be drawn on.
void FitImageToObjects(TZazodEdVect& View) {
    const platform::TRect extent = View.GetObjectsExtent();
    // The resize grows an image; an empty one has no pixel format to grow in.
    if (View.GetImageBitmap()->IsEmpty())
        View.GetImageBitmap()->Allocate(1, 1, ie24RGB);
    View.GetAttachedProc()->ImageResize(std::max(extent.Right, 1), std::max(extent.Bottom, 1), 0, 0,
                                        0);
    TIEBitmap* image = View.GetImageBitmap();
    image->Fill(kWhite);
    TIEBitmap* alpha = image->EnsureAlphaChannel();
    alpha->Fill(0);
    alpha->Full = false;
}

// Reads a file into a view of its own and answers whether the read worked; Image receives the
// view's flattened image with the objects drawn on it.
bool ReadThroughTemporaryView(const std::string& FileName, TIEFileFormat FileType,
                              TIEBitmap& Image) {
    TZazodEdVect view;
    view.SetLegacyBitmap(false);
    bool read = false;
    if (FileType == iefIEV) {
        read = view.ReadObjectsFile(FileName);
        FitImageToObjects(view);
    } else {
        read = FileType == iefLYR ? view.ReadLayersFile(FileName)
                                  : view.ReadLayersAndObjectsFile(FileName);
        view.FlattenLayers();
    }
    if (FileType != iefLYR) {
        view.DrawObjectsOntoImage(true);
    }
    Image.Assign(view.GetImageBitmap());
    return read;
}

} // namespace

void TZazodEdIO::LoadFromFileVectorial(const std::string& FileName, TIEFileFormat FileType) {
    if (QueueJob(iojFileIntProc, iojReads,
                 [this, FileName, FileType] { LoadFromFileVectorial(FileName, FileType); }))
        return;
    Aborting = false;
    bool read = false;
    RunViewWork([&] {
        auto* view = dynamic_cast<TZazodEdView*>(fAttachedView);
        auto* vect = dynamic_cast<TZazodEdVect*>(fAttachedView);
        if (FileType == iefIEV && vect) {
            read = vect->ReadObjectsFile(FileName);
            FitImageToObjects(*vect);
        } else if (FileType == iefLYR && view) {
            read = view->ReadLayersFile(FileName);
        } else if (FileType == iefALL && vect) {
            read = vect->ReadLayersAndObjectsFile(FileName);
        } else if (fIEBitmap) {
            read = ReadThroughTemporaryView(FileName, FileType, *fIEBitmap);
        }
    });
    // A file that did not read is a failure, not a success with an empty image.
    Aborting = !read;
    fParams->FileName = FileName;
    fParams->FileType = FileType;
    Update();
    DoFinishWork();
}

void TZazodEdIO::LoadFromStreamVectorial(platform::TStream& Stream, TIEFileFormat FileType) {
    if (QueueJob(iojStreamIntProc, iojReads,
                 [this, &Stream, FileType] { LoadFromStreamVectorial(Stream, FileType); }))
        return;
    bool handled = false, read = false;
    RunViewWork([&] {
        auto* view = dynamic_cast<TZazodEdView*>(fAttachedView);
        auto* vect = dynamic_cast<TZazodEdVect*>(fAttachedView);
        handled =
            (FileType == iefLYR && view) || ((FileType == iefIEV || FileType == iefALL) && vect);
        if (!handled)
            return;
        if (FileType == iefIEV) {
            read = vect->ReadObjectsStream(Stream);
            FitImageToObjects(*vect);
        } else if (FileType == iefLYR) {
            read = view->ReadLayersStream(Stream);
        } else {
            read = vect->ReadLayersAndObjectsStream(Stream);
        }
    });
    if (!handled)
        return;
    Aborting = !read;
    fParams->FileType = FileType;
    Update();
    DoFinishWork();
}

} // namespace imaging
