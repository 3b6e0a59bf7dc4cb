// Reads a layers stream into a view (after the detection test on it) and paints the view:
// whatever the counts, lengths and positions claim, nothing is read or written outside its
// buffers, and a refused stream raises only the read error or a decompression error.
#include "FuzzInput.h"
#include "FuzzView.h"

#include "imaging/core/iebitmap.h"
#include "imaging/core/iezlib.h"
#include "imaging/view/zazodedview.h"
#include "platform/rtl/Stream.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    imaging::TZazodEdView& view = fuzz::SceneView();
    view.GetImageBitmap()->Allocate(16, 12, imaging::ie24RGB);
    platform::TMemoryStream stream;
    stream.WriteBuffer(data, int64_t(size));
    stream.SetPosition(0);
    imaging::IEIsLayersStream(stream);
    if (stream.Position() != 0)
        std::abort();
    try {
        view.ReadLayersStream(stream);
    } catch (const platform::EReadError&) {
    } catch (const imaging::EZLibError&) {
    }
    // Large claimed images only take time once they are sound; positions and display sizes
    // near the integer range overflow the view's coordinate mapping, which is not under test.
    for (int32_t i = 0; i < view.GetLayerCount(); ++i) {
        const imaging::TIELayer& layer = *view.GetLayer(i);
        if (int64_t(layer.Bitmap()->Width()) * layer.Bitmap()->Height() > (1 << 20))
            return 0;
        for (const int32_t v : {layer.PosX, layer.PosY, layer.Width, layer.Height})
            if (v < -(1 << 20) || v > (1 << 20))
                return 0;
    }
    view.viewport()->grab();
    return 0;
}
