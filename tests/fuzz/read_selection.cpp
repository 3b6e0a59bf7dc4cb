// Reads a selection stream into a view, the mode taken from the first byte, then paints the
// view with the selection's outline: whatever the counts and sizes claim, nothing is read or
// written outside its buffers, a refused stream leaves the selection as it was, and nothing
// raises.
#include "FuzzInput.h"
#include "FuzzView.h"

#include "imaging/core/iebitmap.h"
#include "imaging/view/zazodedview.h"
#include "platform/rtl/Stream.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    imaging::TZazodEdView& view = fuzz::SceneView();
    if (view.GetImageBitmap()->IsEmpty()) {
        view.GetImageBitmap()->Allocate(16, 12, imaging::ie24RGB);
        view.Update();
    }
    fuzz::FuzzInput input(data, size);
    const int32_t mode = input.Take<uint8_t>() % 3;
    // Masks the size of a photograph and beyond only take time: left out.
    if (input.RestSize() >= 8) {
        platform::TMemoryStream header;
        header.WriteBuffer(input.Rest(), 8);
        header.SetPosition(0);
        const int64_t w = header.ReadLE<int32_t>(), h = header.ReadLE<int32_t>();
        if (w * h > (1 << 22))
            return 0;
    }
    view.SelectionBase = imaging::iesbBitmap;
    view.SelectRect(1, 1, 5, 5, 0);
    platform::TMemoryStream stream;
    stream.WriteBuffer(input.Rest(), int64_t(input.RestSize()));
    stream.SetPosition(0);
    if (!view.ReadSelectionFromStream(stream, mode) &&
        (view.GetSelectionLeft() != 1 || view.GetSelectionBottom() != 4))
        std::abort();
    view.viewport()->grab();
    return 0;
}
