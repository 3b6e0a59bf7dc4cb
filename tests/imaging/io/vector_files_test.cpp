#include "imaging/support/IOTestSupport.h"

#include "imaging/io/zazodedio.h"
#include "imaging/view/ielayer.h"
#include "imaging/view/zazodedvect.h"
#include "imaging/view/zazodedview.h"
#include "platform/rtl/Stream.h"

#include <string>

using namespace imaging;

namespace {

void FillColour(TIEBitmap& bitmap, int width, int height, TIERGBPixel colour) {
    bitmap.Allocate(width, height, ie24RGB);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.WritePixel24(x, y, colour);
}

// A view of two layers: a 20 x 10 red base and a 5 x 4 blue layer at (3, 2); with objects, a
// filled green box from (2, 3) to (12, 9).
void MakeDocument(TZazodEdVect& view, bool withObjects) {
    view.SetLegacyBitmap(false);
    FillColour(*view.GetLayer(0)->Bitmap(), 20, 10, {0, 0, 200});
    const int32_t top = view.AddLayer();
    FillColour(*view.GetLayer(top)->Bitmap(), 5, 4, {200, 0, 0});
    view.GetLayer(top)->PosX = 3;
    view.GetLayer(top)->PosY = 2;
    if (!withObjects)
        return;
    TIEVObject& box = *view.GetObjectRecord(IEV_TEMPLATE);
    box.Kind = vokBox;
    box.X1 = 2, box.Y1 = 3, box.X2 = 12, box.Y2 = 9;
    box.BrushColor = 0x00C000;
    box.BrushStyle = platform::bsSolid;
    view.AddObjectFromTemplate(box);
}

void WriteFile(const std::string& path, const std::function<void(platform::TStream&)>& write) {
    platform::TFileStream file(path, platform::fmCreate);
    write(file);
}

class VectorFiles : public test::ImagingIOTest {};

// Each file loads into an attached view of its class, and without one into the component's
// image as the document's flattened rendering.
TEST_F(VectorFiles, LoadWithAndWithoutAViewOfTheirClass) {
    TZazodEdVect source;
    MakeDocument(source, true);
    const std::string lyr = Path("doc.lyr"), iev = Path("doc.iev"), all = Path("doc.all");
    WriteFile(lyr, [&](platform::TStream& s) { source.WriteLayersStream(s, -1); });
    WriteFile(iev, [&](platform::TStream& s) { source.WriteObjectsStream(s); });
    WriteFile(all, [&](platform::TStream& s) { source.WriteLayersAndObjectsStream(s, -1); });

    // The renderings the component must give: a view that reads the file, flattened, the
    // objects drawn on it.
    const auto rendering = [&](const std::string& path, TIEFileFormat type) {
        TZazodEdVect view;
        view.SetLegacyBitmap(false);
        if (type == iefLYR)
            EXPECT_TRUE(view.ReadLayersFile(path));
        else
            EXPECT_TRUE(view.ReadLayersAndObjectsFile(path));
        view.FlattenLayers();
        if (type == iefALL)
            view.DrawObjectsOntoImage(true);
        return test::BitmapRGB(*view.GetImageBitmap());
    };

    for (const auto& [path, type] : {std::pair{lyr, iefLYR}, std::pair{all, iefALL}}) {
        TZazodEdIO io;
        int finished = 0;
        io.OnFinishWork = [&](void*) { ++finished; };
        io.LoadFromFile(path);
        EXPECT_EQ(finished, 1) << path;
        EXPECT_FALSE(io.Aborting) << path;
        EXPECT_EQ(io.Params().FileType, type) << path;
        EXPECT_EQ(io.IEBitmap()->Width(), 20) << path;
        EXPECT_EQ(test::BitmapRGB(*io.IEBitmap()), rendering(path, type)) << path;
        EXPECT_EQ(io.IEBitmap()->ReadPixel24(4, 2), (TIERGBPixel{200, 0, 0})) << path;
    }
    {
        TZazodEdIO io;
        io.LoadFromFile(iev);
        EXPECT_FALSE(io.Aborting);
        EXPECT_EQ(io.Params().FileType, iefIEV);
        // The objects' extent, white where nothing is drawn, the box drawn.
        EXPECT_EQ(io.IEBitmap()->Width(), 13);
        EXPECT_EQ(io.IEBitmap()->Height(), 10);
        EXPECT_EQ(io.IEBitmap()->ReadPixel24(0, 0), (TIERGBPixel{255, 255, 255}));
        EXPECT_EQ(io.IEBitmap()->ReadPixel24(6, 6), (TIERGBPixel{0, 0xC0, 0}));
    }

    // Into views of the right class: their layers and objects.
    TZazodEdVect into;
    into.SetLegacyBitmap(false);
    TZazodEdIO io;
    int finished = 0;
    io.OnFinishWork = [&](void*) { ++finished; };
    io.SetAttachedZazodEd(&into);
    io.LoadFromFile(all);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(into.GetLayerCount(), 2);
    EXPECT_EQ(into.ObjectsCount(), 1);
    TZazodEdView plain;
    io.SetAttachedZazodEd(&plain);
    io.LoadFromFile(lyr);
    EXPECT_EQ(plain.GetLayerCount(), 2);

    // The stream form needs that view; a damaged file is a failure.
    platform::TFileStream stream(iev, platform::fmOpenRead);
    io.Params().FileType = 0;
    io.LoadFromStreamVectorial(stream, iefIEV);
    EXPECT_EQ(io.Params().FileType, 0);
    io.SetAttachedZazodEd(&into);
    io.LoadFromStreamVectorial(stream, iefIEV);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params().FileType, iefIEV);
    EXPECT_EQ(finished, 3);
    const std::string broken = Path("broken.lyr");
    WriteFile(broken, [](platform::TStream& s) { s.WriteBuffer("not layers at all", 17); });
    TZazodEdIO alone;
    alone.LoadFromFile(broken);
    EXPECT_TRUE(alone.Aborting);
}

} // namespace
