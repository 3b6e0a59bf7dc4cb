#include "imaging/io/zazodedio_psd.h"

#include "imaging/codecs/iepsd.h"
#include "imaging/core/iebitmap.h"
#include "imaging/io/zazodedio.h"
#include "imaging/io/zazodedio_builtin.h"
#include "imaging/view/ielayer.h"
#include "imaging/view/zazodedview.h"
#include "platform/rtl/Stream.h"
#include "platform/sys/GuiThread.h"

#include <algorithm>
#include <vector>

namespace imaging {

namespace {

using TLayerList = std::vector<std::unique_ptr<TIELayer>>;

// The document's layers into the view: from layer 0 when replacing, else from a new layer;
// a first layer placed off the origin gets a transparent base of the document's size below it.
void LayersIntoView(TZazodEdView& View, const TLayerList& Layers, bool Replace, int32_t Width,
                    int32_t Height) {
    int32_t index = Replace ? 0 : View.AddLayer();
    if (Layers.front()->PosX != 0 || Layers.front()->PosY != 0) {
        TIELayer* base = View.GetLayer(index);
        base->SetDefaults();
        TIEBitmap* bitmap = base->Bitmap();
        bitmap->Allocate(Width, Height, ie24RGB);
        bitmap->Fill(0);
        TIEBitmap* alpha = bitmap->EnsureAlphaChannel();
        alpha->Fill(0);
        alpha->Full = false;
        index = View.AddLayer();
    }
    for (size_t i = 0; i < Layers.size(); ++i) {
        if (i > 0)
            index = View.AddLayer();
        View.GetLayer(index)->Assign(Layers[i].get());
    }
}

// The alpha of the layer becomes the image's, placed at the layer's offset; the rest of the
// image is transparent.
void AlphaFromLayer(TIEBitmap& Image, TIELayer& Layer) {
    TIEBitmap* source = Layer.Bitmap();
    if (Image.IsEmpty() || !source->HasAlphaChannel())
        return;
    TIEBitmap* from = source->EnsureAlphaChannel();
    TIEBitmap* to = Image.EnsureAlphaChannel();
    to->Fill(0);
    const int32_t left = std::max(Layer.PosX, 0), top = std::max(Layer.PosY, 0);
    const int32_t right = std::min<int64_t>(int64_t(Layer.PosX) + from->Width(), Image.Width());
    const int32_t bottom = std::min<int64_t>(int64_t(Layer.PosY) + from->Height(), Image.Height());
    for (int32_t y = top; y < bottom; ++y) {
        const uint8_t* in = from->GetScanline(y - Layer.PosY);
        uint8_t* out = to->GetScanline(y);
        for (int32_t x = left; x < right; ++x)
            out[x] = in[x - Layer.PosX];
    }
    to->UpdateFullFlag();
}

} // namespace

void IELoadPSD(TZazodEdIO& IO, platform::TStream& Stream, TIEProgressRecord& Progress,
               std::unique_ptr<TIEMask>&) {
    TIOParamsVals& params = IO.Params();
    auto* view = dynamic_cast<TZazodEdView*>(IO.AttachedZazodEd());
    const bool intoView = params.PSDReadLayers && view;
    // The view's layers change on the GUI thread, also when the job runs on a worker.
    if (intoView && params.PSDLayersReplace)
        IO.RunViewWork([view] { view->ClearLayers(); });
    TLayerList layers;
    IEReadPSD(Stream, IO.IEBitmap(), params, Progress, intoView, &layers);
    if (intoView && !layers.empty()) {
        // Read on this thread, the layers are copied on the GUI thread, which reads what this
        // thread's rows of them hold only once they are stored.
        IO.RunViewWork([&] {
            LayersIntoView(*view, layers, params.PSDLayersReplace, params.Width, params.Height);
        });
        return;
    }
    const auto colourLayers =
        std::count_if(layers.begin(), layers.end(), [](const auto& l) { return !l->MaskLayer; });
    if (colourLayers == 1 && !params.ThumbnailOnly())
        AlphaFromLayer(*IO.IEBitmap(), *layers.front());
}

void IELoadPSDParams(TZazodEdIO& IO, TIEBitmap&, platform::TStream& Stream,
                     TIEProgressRecord& Progress) {
    IEReadPSD(Stream, nullptr, IO.Params(), Progress, false, nullptr);
}

void IESavePSD(TZazodEdIO& IO, platform::TStream& Stream, TIEBitmap& Image,
               TIEProgressRecord& Progress) {
    auto* view = dynamic_cast<TZazodEdView*>(IO.AttachedZazodEd());
    if (!view)
        return IEWritePSD(Stream, IO.Params(), Progress, &Image, {});
    // The view is composed on the GUI thread, also for a job on a worker: the composition
    // borrows the view's geometry and its layers' alpha channels, as painting does. A worker
    // then writes copies of the layers, which the view's painting cannot change meanwhile.
    const bool copyLayers = IO.IsInsideAsyncThread();
    TIEBitmap merged;
    TIEPixelFormat first = ieNoPixelFormat;
    TLayerList copies;
    std::vector<TIELayer*> layers;
    platform::CallInGuiThread([&] {
        view->RenderAllLayersTo(&merged);
        first = view->GetLayer(0)->Bitmap()->PixelFormat();
        for (int32_t i = 0; i < view->GetLayerCount(); ++i) {
            TIELayer* layer = view->GetLayer(i);
            if (copyLayers) {
                copies.push_back(std::make_unique<TIELayer>(nullptr, false, nullptr));
                copies.back()->Assign(layer);
                layer = copies.back().get();
            }
            layers.push_back(layer);
        }
    });
    if (merged.PixelFormat() != first)
        merged.ChangePixelFormat(first);
    IEWritePSD(Stream, IO.Params(), Progress, &merged, layers);
}

void TZazodEdIO::LoadFromFilePSD(const std::string& FileName) {
    LoadBuiltinFile(*IEBuiltinFormat(iefPSD), FileName);
}
void TZazodEdIO::LoadFromStreamPSD(platform::TStream& Stream) {
    SyncLoadBuiltinStream(*IEBuiltinFormat(iefPSD), &Stream, nullptr);
}
void TZazodEdIO::SaveToFilePSD(const std::string& FileName) {
    SaveBuiltinFile(*IEBuiltinFormat(iefPSD), FileName);
}
void TZazodEdIO::SaveToStreamPSD(platform::TStream& Stream) {
    SyncSaveBuiltinStream(*IEBuiltinFormat(iefPSD), Stream);
}

} // namespace imaging
