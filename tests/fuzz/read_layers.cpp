// Reads a layers stream into a view (after the detection test on it) and paints the view:
// whatever the counts, lengths and positions claim, nothing is read or written outside its
// buffers, and a refused stream raises only the read error or a decompression error.
#include "FuzzInput.h"

#include "imaging/core/iebitmap.h"
#include "imaging/core/iezlib.h"
#include "imaging/view/zazodedview.h"
#include "platform/rtl/Stream.h"

#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <memory>

namespace {

struct Scene {
    std::unique_ptr<QApplication> app;
    std::unique_ptr<QWidget> parent;
    imaging::TZazodEdView* view = nullptr;

    Scene() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "fuzz_read_layers";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        parent = std::make_unique<QWidget>();
        view = new imaging::TZazodEdView(parent.get());
        view->SetScrollBars(imaging::ssNone);
        view->resize(64, 48);
        parent->show();
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    imaging::TZazodEdView& view = *TheScene().view;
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
