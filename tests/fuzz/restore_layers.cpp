// Puts layer records back into a view of three layers above its image, as an undo of the
// layers does: whatever the lengths, IDs and bitmaps claim, the walk ends, nothing raises,
// nothing is read outside the stream, and no layer is added or removed.
#include "FuzzInput.h"
#include "FuzzView.h"

#include "imaging/core/iebitmap.h"
#include "imaging/proc/zazodedproc.h"
#include "imaging/view/ielayer.h"
#include "imaging/view/zazodedview.h"
#include "platform/rtl/Stream.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    imaging::TZazodEdView& view = fuzz::SceneView();
    while (view.GetLayerCount() < 4)
        view.AddLayer();
    // Fixed IDs (the seeds carry them) and small bitmaps, whatever the last input left.
    for (int32_t i = 0; i < 4; ++i) {
        imaging::TIELayer& layer = *view.GetLayer(i);
        layer.LayerID = {};
        layer.LayerID[0] = uint8_t(i + 1);
        layer.Bitmap()->Allocate(6, 4, imaging::ie24RGB);
    }
    platform::TMemoryStream stream;
    stream.WriteBuffer(data, int64_t(size));
    imaging::IERestoreLayerRecords(view, stream);
    if (view.GetLayerCount() != 4)
        std::abort();
    return 0;
}
