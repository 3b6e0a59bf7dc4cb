// The view's layer operations give the same layers whether their bitmaps keep the pixels in
// temporary files or in memory.

#include "ViewTestSupport.h"

#include "imaging/codecs/iecodecdefs.h"
#include "imaging/support/FileStorage.h"
#include "imaging/view/ielayer.h"
#include "platform/rtl/Stream.h"

#include <functional>
#include <string>
#include <vector>

using namespace imaging;

namespace {

// Builds the same scene of a base image and four added layers once per storage location, runs one
// operation on it and compares the resulting text dumps. The operations change the view in place,
// so MakeScene replaces the fixture's view before every run and no case sees the layers left by
// another. LayersDump or the rendering lambda then reduces the view to a string, which is all that
// outlives the run.
class FileStorageLayers : public test::ViewTest {
protected:
    // A base image, a moved, resized and turned layer with alpha, a gray layer masked by the
    // mask layer above it, and a half-transparent palette layer.
    void MakeScene(TIELocation Location) {
        fView.reset(); // before its parent, which would free it
        TZazodEdView& view = MakeView(120, 90);
        view.SetLegacyBitmap(false);
        view.GetImageBitmap()->Assign(test::PatternImage(37, 23, ie24RGB).get());
        view.GetImageBitmap()->ChangeLocation(Location);
        view.Update();
        const auto add = [&](TIEPixelFormat Format, int32_t Width, int32_t Height, bool Alpha) {
            TIELayer* layer = view.GetLayer(view.AddLayer());
            layer->Bitmap()->Assign(test::PatternImage(Width, Height, Format, Alpha).get());
            layer->Bitmap()->ChangeLocation(Location);
            // Guards the comparison itself: if a bitmap stayed where it was, both runs could use
            // the same storage and agree without testing anything.
            EXPECT_EQ(layer->Bitmap()->Location(), Location);
            return layer;
        };
        TIELayer* sized = add(ie24RGB, 19, 13, true);
        sized->PosX = 5;
        sized->PosY = 3;
        // Differs from the 19 x 13 bitmap, so the layer's shown size and its pixel size are not
        // the same.
        sized->Width = 23;
        sized->Height = 17;
        sized->SetRotate(30);
        TIELayer* gray = add(ie8g, 21, 11, true);
        gray->PosX = 11;
        gray->PosY = 9;
        TIELayer* mask = add(ie8g, 21, 11, false);
        // Same position and size as the gray layer, so the mask covers it exactly.
        mask->PosX = 11;
        mask->PosY = 9;
        mask->MaskLayer = true;
        TIELayer* palette = add(ie8p, 15, 9, false);
        // With 15 x 9 pixels the layer reaches to (40, 25), past the 37 x 23 base image at the
        // right and bottom.
        palette->PosX = 25;
        palette->PosY = 16;
        palette->Transparency = 128;
        view.Update();
    }

    std::string LayersDump() {
        std::string dump;
        for (int32_t i = 0; i < fView->GetLayerCount(); ++i) {
            const TIELayer* layer = fView->GetLayer(i);
            dump += "layer " + std::to_string(i) + " at " + std::to_string(layer->PosX) + "," +
                    std::to_string(layer->PosY) + "\n" + test::ImageDump(*layer->Bitmap());
        }
        return dump;
    }
};

TEST_F(FileStorageLayers, LayerOperationsGiveTheSameLayersForEitherStorage) {
    const auto rendered = [this] {
        TIEBitmap all;
        fView->RenderAllLayersTo(&all);
        return test::ImageDump(all);
    };
    const auto roundTrip = [this](int32_t Format) {
        platform::TMemoryStream stream;
        fView->WriteLayersStream(stream, Format);
        // Writing leaves the position at the end of the data, so reading needs the rewind.
        stream.SetPosition(0);
        fView->ReadLayersStream(stream);
    };
    const struct Case {
        const char* Name;
        std::function<std::string()> Run;
    } cases[] = {
        {"render all layers", rendered},
        {"flatten",
         [&] {
             fView->FlattenLayers();
             return LayersDump();
         }},
        {"apply layer sizes",
         [&] {
             fView->ApplyLayerSizes(-1);
             return LayersDump();
         }},
        {"crop layer borders",
         [&] {
             fView->CropLayerBorders(-1);
             return LayersDump();
         }},
        {"bake layer rotations",
         [&] {
             fView->BakeLayerRotations(-1);
             return LayersDump();
         }},
        {"discard alpha merged",
         [&] {
             // DiscardAlpha takes no layer index, so the layer is chosen beforehand as the current
             // one.
             fView->SetCurrentLayer(1);
             fView->DiscardAlpha(true);
             return LayersDump();
         }},
        {"raw layers stream",
         [&] {
             roundTrip(-1);
             return LayersDump();
         }},
        {"PNG layers stream",
         [&] {
             roundTrip(iefPNG);
             return LayersDump();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string results[2];
        for (const TIELocation location : test::kStorages) {
            // Declared before MakeScene and destroyed at the end of the iteration, so it spans
            // both the building of the scene and the operation.
            const test::LibraryStorage storage(location);
            MakeScene(location);
            // The comparison serves as the index: the file run lands in results[1], the other in
            // results[0].
            results[location == ieFile] = c.Run();
        }
        // Comparing inside EXPECT_TRUE keeps a failure to the first difference, where EXPECT_EQ
        // would print both dumps.
        EXPECT_TRUE(results[1] == results[0]) << test::FirstDifference(results[0], results[1]);
    }
}

} // namespace
