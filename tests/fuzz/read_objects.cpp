// Reads an objects stream (first byte even) or a combined layers-and-objects stream (odd) into
// a vector view after the detection test on it, then writes the objects back: whatever the
// counts, lengths, indices and nesting claim, nothing is read or written outside its buffers,
// the detection test keeps the position, a refused stream raises only the read error or a
// decompression error, and whatever was read draws without harm.
#include "FuzzInput.h"
#include "FuzzView.h"

#include "imaging/core/iebitmap.h"
#include "imaging/core/iezlib.h"
#include "imaging/view/zazodedvect.h"
#include "platform/gui/Bitmap.h"
#include "platform/rtl/Stream.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const bool combined = input.Take<uint8_t>() & 1;
    imaging::TZazodEdVect& view = fuzz::SceneVect();
    view.GetImageBitmap()->Allocate(16, 12, imaging::ie24RGB);
    platform::TMemoryStream stream;
    stream.WriteBuffer(input.Rest(), int64_t(input.RestSize()));
    stream.SetPosition(0);
    if (combined)
        imaging::IEIsLayersAndObjectsStream(stream);
    else
        imaging::IEIsObjectsStream(stream);
    if (stream.Position() != 0)
        std::abort();
    try {
        if (combined)
            view.ReadLayersAndObjectsStream(stream);
        else
            view.ReadObjectsStream(stream);
    } catch (const platform::EReadError&) {
    } catch (const imaging::EZLibError&) {
    }
    // Pictures the size of a photograph and beyond only take time to write back.
    for (int32_t i = 0; i < view.SharedBitmapsCount(); ++i)
        if (imaging::TIEBitmap* picture = view.GetSharedBitmap(i))
            if (int64_t(picture->Width()) * picture->Height() > (1 << 20))
                return 0;
    // What was read is drawn into a small buffer: at bitmap scale, then through the cache road
    // (supersampled, as without the antialiased layer) and on the view's back buffer.
    platform::TBitmap small(32, 24, platform::pf24bit);
    view.RenderObjects(view.GetImageBitmap(), true, -1, true, small);
    view.SetForceAntialias(true);
    view.RenderObjects(view.GetImageBitmap(), true, -1, true, small);
    view.SetForceAntialias(false);
    view.DrawObjectsOnBackBuffer(small);
    platform::TMemoryStream written;
    view.WriteObjectsStream(written);
    written.SetPosition(0);
    if (!imaging::IEIsObjectsStream(written))
        std::abort();
    return 0;
}
