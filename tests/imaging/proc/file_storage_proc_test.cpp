// The processing operations give the same image whether it keeps its pixels in a temporary file
// or in memory, on the whole image and on a selection, and undo gives the same image back.

#include "../view/ViewTestSupport.h"

#include "imaging/proc/zazodedproc.h"
#include "imaging/support/FileStorage.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

using namespace imaging;

namespace {

class FileStorageProc : public test::ViewTest {};

TEST_F(FileStorageProc, OperationsGiveTheSameImageForEitherStorage) {
    // The formats an operation is run on: every one by default.
    const std::vector<TIEPixelFormat> allFormats = {ie24RGB, ie8g,    ie8p,  ie1g,
                                                    ie16g,   ieRGB48, ieCMYK};
    // Each operation runs on all of allFormats unless its row names its own Formats. Run gets the
    // component with the image already attached and any selection already made, so a new row needs
    // only the one call under test.
    const struct Operation {
        const char* Name;
        std::function<void(TZazodEdProc&)> Run;
        std::vector<TIEPixelFormat> Formats = {};
    } operations[] = {
        {"resample nearest", [](TZazodEdProc& p) { p.Resample(29, 31, rfNone); }},
        {"resample linear", [](TZazodEdProc& p) { p.Resample(51, 17, rfFastLinear); }},
        {"resample lanczos", [](TZazodEdProc& p) { p.Resample(23, 29, rfLanczos3); }},
        {"convert to 16 colours", [](TZazodEdProc& p) { p.ConvertTo(16, 0); }},
        {"convert to 2 colours dithered", [](TZazodEdProc& p) { p.ConvertTo(2, 0); }},
        {"convert to palette",
         [](TZazodEdProc& p) {
             // The 64 entries start as zeros, so both storages are given the same palette and a
             // difference can only come from the operation.
             std::array<TIERGBPixel, 64> palette{};
             p.ConvertToPalette(64, palette, 1);
         }},
        {"gray", [](TZazodEdProc& p) { p.ConvertToGray(); }},
        {"clear", [](TZazodEdProc& p) { p.Clear(); }},
        {"fill",
         [](TZazodEdProc& p) {
             p.Fill({1, 2, 3});
         }},
        {"rotate 90", [](TZazodEdProc& p) { p.Rotate(90, false, 0, 0); }},
        {"rotate 180", [](TZazodEdProc& p) { p.Rotate(180, false, 0, 0); }},
        {"rotate 30 nearest", [](TZazodEdProc& p) { p.Rotate(30, false, 0, 0); }},
        {"rotate 30 sheared", [](TZazodEdProc& p) { p.Rotate(30, true, 0, 0); }},
        {"rotate 30 bilinear", [](TZazodEdProc& p) { p.Rotate(30, true, 1, 0); }},
        {"rotate -17 bicubic", [](TZazodEdProc& p) { p.Rotate(-17, true, 2, 0); }},
        {"crop", [](TZazodEdProc& p) { p.Crop(3, 2, 30, 20); }},
        {"crop transparent border", [](TZazodEdProc& p) { p.CropTransparentBorder(); }},
        {"canvas larger", [](TZazodEdProc& p) { p.ImageResize(50, 40, 1, 2, 100); }},
        {"canvas smaller", [](TZazodEdProc& p) { p.ImageResize(30, 19, 2, 1, 255); }},
    };
    // With the default seven formats one operation gives 7 x 2 x 2 = 28 cases, and each case runs
    // once per storage.
    for (const Operation& operation : operations)
        for (const TIEPixelFormat format :
             operation.Formats.empty() ? allFormats : operation.Formats)
            for (const bool alpha : {false, true})
                for (const bool selection : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << operation.Name << ", format " << int(format)
                                 << (alpha ? ", alpha" : "") << (selection ? ", selection" : ""));
                    // Index 0 holds the dump from memory and index 1 the dump from the file,
                    // chosen below by the bool location == ieFile, so the order of kStorages does
                    // not matter.
                    std::string results[2];
                    for (const TIELocation location : test::kStorages) {
                        const test::LibraryStorage storage(location);
                        fView.reset(); // before its parent, which would free it
                        TZazodEdView& view = MakeView(60, 50);
                        view.SetLegacyBitmap(false);
                        TIEBitmap& image = *view.GetImageBitmap();
                        image.Assign(test::PatternImage(37, 23, format, alpha).get());
                        // The copy is moved to the storage under test explicitly and the move is
                        // asserted. If it stayed where it was, both runs could use the same
                        // storage and the comparison would prove nothing.
                        image.ChangeLocation(location);
                        ASSERT_EQ(image.Location(), location);
                        view.Update();
                        if (selection) {
                            // The corners are given in image pixels, with right and bottom
                            // exclusive: 18 x 15 pixels, well inside the 37 x 23 image, so there
                            // are untouched pixels on every side.
                            view.SelectionBase = iesbBitmap;
                            view.SelectRect(3, 2, 21, 17, 0);
                        }
                        TZazodEdProc& proc = *view.GetAttachedProc();
                        operation.Run(proc);
                        std::string& result = results[location == ieFile];
                        result = test::ImageDump(*view.GetImageBitmap());
                        // An operation that pushed a snapshot is also undone, and the restored
                        // image is appended to the same string. One comparison then covers both
                        // the result and the undo, and a storage that pushed no snapshot would
                        // differ too.
                        if (proc.UndoCount() > 0) {
                            proc.Undo(true);
                            result += "\nundone " + test::ImageDump(*view.GetImageBitmap());
                        }
                    }
                    // A bool is compared, not the two strings, so a failure prints the first
                    // difference and not two whole dumps.
                    EXPECT_TRUE(results[1] == results[0])
                        << test::FirstDifference(results[0], results[1]);
                }
}

} // namespace
