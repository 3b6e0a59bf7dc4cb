// The container's pixel operations and the processing routines give the same bytes whether an
// image keeps its pixels in memory or in a temporary file, also where they hold several rows of
// one image at once (a neighbour row, a source row while writing into the same image, a row kept
// across ReadPixel). Each operation runs on the same pixels in both storages (and, for two images,
// in every pair of storages) and the results must be byte-equal.
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iegaussblur.h"
#include "imaging/core/neurquant.h"
#include "imaging/core/stdquant.h"
#include "imaging/core/zazodedproc_routines.h"
#include "imaging/core/zazodedproc_routines_bilevel.h"
#include "imaging/core/zazodedproc_routines_color.h"
#include "imaging/core/zazodedproc_routines_crop.h"
#include "imaging/core/zazodedproc_routines_filter.h"
#include "imaging/core/zazodedproc_routines_geometry.h"
#include "imaging/core/zazodedproc_routines_resamplebitmap.h"
#include "imaging/core/zazodedproc_routines_rotate.h"
#include "imaging/core/zazodedproc_routines_wand.h"
#include "imaging/core/zazodedproc_routines_yuv.h"

#include "imaging/support/FileStorage.h"
#include "platform/gui/Rect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace imaging {
namespace {

// The odd width makes rows end inside a byte at 1 bit per pixel: 37 pixels take 5 bytes and leave
// 3 bits unused. The rectangles in the cases below are chosen against these two numbers, so
// changing them can move a rectangle over an edge.
constexpr int32_t kWidth = 37, kHeight = 23;

// Serves both as the source formats of many cases and as the target formats of the
// ChangePixelFormat case, so one more entry here adds a row and a column to that ten by ten table
// of conversions.
const std::vector<TIEPixelFormat> kAllFormats = {ie1g,  ie8p,   ie8g,    ie16g,    ie24RGB,
                                                 ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB};

// Bytes of a pseudo-random sequence, the same for the same seed.
struct TNoise {
    uint32_t State;
    uint8_t Next() {
        // Unsigned arithmetic wraps modulo 2^32, which keeps the sequence well defined. The top
        // byte is returned because the low bits of such a linear congruential sequence repeat
        // after short periods.
        State = State * 1664525u + 1013904223u;
        return uint8_t(State >> 24);
    }
};

// An empty bitmap whose next Allocate lands in Location.
void Place(TIEBitmap& Bitmap, TIELocation Location) {
    // The cast comes before the shift because shifting a 32-bit int by 40 is undefined. 2^40 lies
    // far above the size of the images made here, so the threshold does not push a memory image
    // into a file.
    Bitmap.FileThreshold = Location == ieFile ? 0 : int64_t(1) << 40;
    Bitmap.ChangeLocation(Location);
}

// A Width x Height image of Format in Location filled with noise of Seed; ie32f holds samples
// in 0..1, ie8p a noisy palette. WithAlpha attaches an alpha channel in the same storage with
// runs of 0 and 255 among its noise.
std::unique_ptr<TIEBitmap> MakeImage(TIELocation Location, TIEPixelFormat Format, bool WithAlpha,
                                     uint32_t Seed = 7, int32_t Width = kWidth,
                                     int32_t Height = kHeight) {
    auto image = std::make_unique<TIEBitmap>();
    // Placement has to precede Allocate, since it decides where the next allocation goes.
    Place(*image, Location);
    EXPECT_TRUE(image->Allocate(Width, Height, Format));
    // Without this check a fallback to the other storage would go unnoticed, and the comparison
    // would set two images of the same kind against each other.
    EXPECT_EQ(image->Location(), Location);
    TNoise noise{Seed};
    // Rounded up to whole bytes: 37 pixels at 1 bit give (37 + 7) / 8 = 5, at 24 bits (888 + 7) /
    // 8 = 111.
    const int32_t bytes = (Width * image->BitCount() + 7) / 8;
    for (int32_t y = 0; y < Height; ++y) {
        uint8_t* row = image->GetScanline(y);
        // Clears the whole row, padding included, because the noise below covers only the pixel
        // bytes.
        std::memset(row, 0, size_t(image->RowLen()));
        // Random bytes read as floats could be NaN, infinite or huge, so each sample is made from
        // one noise byte divided by 255. The memcpy stores it without treating the byte row as an
        // array of floats.
        if (Format == ie32f) {
            for (int32_t x = 0; x < Width; ++x) {
                const float sample = float(noise.Next()) / 255;
                std::memcpy(row + 4 * x, &sample, 4);
            }
        } else {
            for (int32_t x = 0; x < bytes; ++x)
                row[x] = noise.Next();
        }
    }
    // The three Next calls stand in a braced list, which is evaluated left to right, so a seed
    // gives the same palette whatever the compiler. Ordinary function arguments would have no
    // fixed order.
    if (Format == ie8p)
        for (int32_t i = 0; i < image->GetPaletteLength(); ++i)
            image->SetPaletteColor(i, {noise.Next(), noise.Next(), noise.Next()});
    // The alpha noise is drawn after the pixels and the palette, so the same seed gives the same
    // colours with or without an alpha channel.
    if (WithAlpha) {
        auto alpha = std::make_unique<TIEBitmap>();
        Place(*alpha, Location);
        EXPECT_TRUE(alpha->Allocate(Width, Height, ie8g));
        for (int32_t y = 0; y < Height; ++y) {
            uint8_t* row = alpha->GetScanline(y);
            for (int32_t x = 0; x < Width; ++x) {
                const uint8_t v = noise.Next();
                // Roughly a third of the pixels become fully transparent, a third opaque and the
                // rest keep their noise value: 6 gives 0, 7 gives 255, 8 stays 8. Code that treats
                // 0 and 255 as special cases is thus reached along with the blending in between.
                row[x] = v % 3 == 0 ? 0 : v % 3 == 1 ? 255 : v;
            }
        }
        // The image takes over the alpha bitmap here; the local pointer must not be used
        // afterwards.
        image->AttachAlphaChannel(std::move(alpha));
        EXPECT_TRUE(image->HasAlphaChannel());
    }
    return image;
}

// Dest allocated and every byte of its rows set, so that what an operation leaves alone compares
// equal too.
void Blank(TIEBitmap& Dest, int32_t Width, int32_t Height, TIEPixelFormat Format) {
    // ASSERT_TRUE needs a function returning void and leaves only this helper when it fails; the
    // calling lambda goes on. MakeImage returns a value and therefore uses EXPECT_TRUE.
    ASSERT_TRUE(Dest.Allocate(Width, Height, Format));
    for (int32_t y = 0; y < Height; ++y)
        std::memset(Dest.GetScanline(y), 0x5A, size_t(Dest.RowLen()));
}

// The pixel bytes of Bitmap's rows, padding left out.
std::vector<uint8_t> PixelBytes(TIEBitmap& Bitmap) {
    std::vector<uint8_t> bytes;
    // The length is in whole bytes, so the unused low-order remainder of a 1-bit row's last byte
    // is compared as well. An operation has to leave the same bits there in both storages.
    const int32_t length = (Bitmap.Width() * Bitmap.BitCount() + 7) / 8;
    for (int32_t y = 0; y < Bitmap.Height(); ++y) {
        const uint8_t* row = Bitmap.GetScanline(y);
        bytes.insert(bytes.end(), row, row + length);
    }
    return bytes;
}

// What an operation leaves in both storages must be the same: size, format, pixel bytes,
// palette and alpha.
void ExpectSameImage(TIEBitmap& Actual, const std::string& Expected) {
    // Comparing inside EXPECT_TRUE instead of EXPECT_EQ keeps a failure from printing two whole
    // dumps; the message names the first difference, and it is built only when the check fails.
    const std::string actual = test::ImageDump(Actual);
    EXPECT_TRUE(actual == Expected) << test::FirstDifference(Expected, actual);
}

// Anything else an operation answers, as bytes.
using TAnswer = std::vector<uint8_t>;
// Copies the object representation, so T must be trivially copyable and free of pointers and
// padding. Addresses or indeterminate padding bytes could differ between two runs that gave equal
// results.
template <typename T> void Append(TAnswer& Answer, const T& Value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&Value);
    Answer.insert(Answer.end(), p, p + sizeof(T));
}
void AppendPixels(TAnswer& Answer, TIEBitmap& Bitmap) {
    const std::vector<uint8_t> bytes = PixelBytes(Bitmap);
    Answer.insert(Answer.end(), bytes.begin(), bytes.end());
}
TAnswer MaskAnswer(const TIEMask& Mask) {
    // Starts as a copy of the mask's bits and then takes the four bounds, so two masks with equal
    // bits but a different box still count as different.
    TAnswer answer(Mask.Bits);
    for (int32_t v : {Mask.X1, Mask.Y1, Mask.X2, Mask.Y2})
        Append(answer, v);
    return answer;
}

// An operation on one image, over each of Formats (with an alpha channel when WithAlpha).
struct TOneImage {
    std::string Name;
    std::vector<TIEPixelFormat> Formats;
    bool WithAlpha;
    // Called once per storage on a freshly made image. It must give the same result for the same
    // pixels, so it may not carry anything over from the previous call. The returned bytes are
    // compared as they are; what it leaves in Image is compared separately through its dump.
    std::function<TAnswer(TIEBitmap& Image)> Run;
};

// An operation from Source into Dest (an empty bitmap placed in its storage).
struct TTwoImages {
    std::string Name;
    std::vector<TIEPixelFormat> Formats;
    bool WithAlpha;
    // Dest arrives without a size, so Run either sizes it with Blank, Allocate or Assign, or
    // passes it to an operation that does so itself. Anything written to Dest and then overwritten
    // within the same Run has to be appended to the answer to be compared.
    std::function<TAnswer(TIEBitmap& Source, TIEBitmap& Dest)> Run;
};

// The memory run supplies the expected result and the file run is measured against it. Agreement
// means only that the storages behave alike: a mistake made in both of them passes. Both images
// come from the same default seed and are made anew for each case and format, so cases cannot
// influence one another.
void ExpectSameInBothStorages(const std::vector<TOneImage>& Cases) {
    for (const TOneImage& c : Cases)
        for (TIEPixelFormat format : c.Formats) {
            SCOPED_TRACE(c.Name + ", format " + std::to_string(int(format)));
            auto memory = MakeImage(ieMemory, format, c.WithAlpha);
            auto file = MakeImage(ieFile, format, c.WithAlpha);
            const TAnswer expected = c.Run(*memory);
            const TAnswer answer = c.Run(*file);
            EXPECT_TRUE(answer == expected) << "answer";
            ExpectSameImage(*file, test::ImageDump(*memory));
        }
}

// The run from memory to memory is the reference, and its answer and dumps are taken once per
// format. The other three storage pairs are compared with it. The source is compared too, which
// reveals an operation that disturbs its source in one storage but not in the other.
void ExpectSameInEveryStoragePair(const std::vector<TTwoImages>& Cases) {
    for (const TTwoImages& c : Cases)
        for (TIEPixelFormat format : c.Formats) {
            auto source = MakeImage(ieMemory, format, c.WithAlpha);
            TIEBitmap dest;
            Place(dest, ieMemory);
            const TAnswer expected = c.Run(*source, dest);
            const std::string expectedSource = test::ImageDump(*source);
            const std::string expectedDest = test::ImageDump(dest);
            for (TIELocation from : {ieMemory, ieFile})
                for (TIELocation to : {ieMemory, ieFile}) {
                    // This pair is the reference itself.
                    if (from == ieMemory && to == ieMemory)
                        continue;
                    SCOPED_TRACE(c.Name + ", format " + std::to_string(int(format)) + ", source " +
                                 std::to_string(int(from)) + ", dest " + std::to_string(int(to)));
                    // Made again for each pair, because the previous run may have changed its
                    // source.
                    auto otherSource = MakeImage(from, format, c.WithAlpha);
                    TIEBitmap otherDest;
                    Place(otherDest, to);
                    // The operation runs inside this expectation, so the two image comparisons
                    // have to come after it.
                    EXPECT_TRUE(c.Run(*otherSource, otherDest) == expected) << "answer";
                    ExpectSameImage(*otherSource, expectedSource);
                    ExpectSameImage(otherDest, expectedDest);
                }
        }
}

// Runs the bitmap's own methods on a single image. Where an image is its own destination, the
// source and target rectangles overlap, so the order in which rows are read and written decides
// the result.
TEST(FileStorageRows, ContainerOperationsOnOneImage) {
    std::vector<TOneImage> cases = {
        {"Fill", kAllFormats, false,
         [](TIEBitmap& b) {
             b.Fill(0.4);
             return TAnswer{};
         }},
        {"FillRect", kAllFormats, false,
         [](TIEBitmap& b) {
             b.FillRect(3, 2, 30, 20, 0.7);
             return TAnswer{};
         }},
        {"CopyRectTo itself, down and right", kAllFormats, false,
         [](TIEBitmap& b) {
             // Rows 1 to 15 go to rows 4 to 18. Row 4 is a target (of row 1) and also the source
             // of row 7, so a copy working from the top would overwrite it before reading it; the
             // rows have to be taken from the bottom up.
             b.CopyRectTo(&b, 1, 1, 5, 4, 25, 15);
             return TAnswer{};
         }},
        {"CopyRectTo itself, up and left", kAllFormats, false,
         [](TIEBitmap& b) {
             // The opposite case: rows 5 to 19 go to rows 1 to 15. Row 5 is the source of row 1
             // and the target of row 9, so here the rows have to be taken from the top down.
             b.CopyRectTo(&b, 6, 5, 2, 1, 25, 15);
             return TAnswer{};
         }},
        {"MoveRect", kAllFormats, false,
         [](TIEBitmap& b) {
             b.MoveRect(2, 3, 20, 15, 9, 6, 0.2);
             return TAnswer{};
         }},
        {"MergeAlphaRectTo itself",
         {ie24RGB},
         true,
         [](TIEBitmap& b) {
             b.MergeAlphaRectTo(&b, 2, 1, 7, 5, 20, 12);
             return TAnswer{};
         }},
        {"MergeAlphaRectTo itself upward",
         {ie24RGB},
         true,
         [](TIEBitmap& b) {
             b.MergeAlphaRectTo(&b, 7, 5, 2, 1, 20, 12);
             return TAnswer{};
         }},
        {"ChangeWidth", kAllFormats, true,
         [](TIEBitmap& b) {
             // Goes below and then above the width of 37, so both cutting and widening run. The
             // columns gained by the second call must have equal contents in both storages too.
             b.ChangeWidth(29);
             b.ChangeWidth(41);
             return TAnswer{};
         }},
        {"ChangeHeight", kAllFormats, true,
         [](TIEBitmap& b) {
             // From 23 rows down to 17 and then up to 26, to cover removing and adding rows.
             b.ChangeHeight(17);
             b.ChangeHeight(26);
             return TAnswer{};
         }},
        {"ResizeCanvas",
         {ie1g, ie8g, ie24RGB, ieRGB48},
         true,
         [](TIEBitmap& b) {
             // Each call enlarges one dimension and reduces the other: 37 x 23 becomes 45 x 19,
             // then 31 x 27.
             b.ResizeCanvas(45, 19, 0.3, 77, 1, 2);
             b.ResizeCanvas(31, 27, 0.6, 9, 2, 1);
             return TAnswer{};
         }},
        {"RemoveAlphaChannel merged",
         {ie24RGB},
         true,
         [](TIEBitmap& b) {
             b.RemoveAlphaChannel(true, 0x336699);
             return TAnswer{};
         }},
        {"ChangePixelFormat to each format", kAllFormats, false,
         [](TIEBitmap& b) {
             TAnswer answer;
             for (TIEPixelFormat to : kAllFormats) {
                 TIEBitmap converted;
                 // The copy is given the storage of the image under test, and this has to happen
                 // before Assign allocates its pixels. Each target format starts from a new copy,
                 // so conversion losses do not add up from one format to the next.
                 converted.FileThreshold = b.Location() == ieFile ? 0 : int64_t(1) << 40;
                 converted.Assign(&b);
                 converted.ChangePixelFormat(to);
                 // The converted image ends with this iteration, so its pixels go into the answer;
                 // the driver sees only b, which stays unconverted.
                 AppendPixels(answer, converted);
             }
             return answer;
         }},
        {"readers", kAllFormats, true,
         [](TIEBitmap& b) {
             TAnswer answer;
             Append(answer, b.IsAllZero());
             Append(answer, IEIsGrayBitmap(&b));
             for (int32_t y = 0; y < b.Height(); ++y)
                 for (int32_t x = 0; x < b.Width(); ++x)
                     Append(answer, b.ReadPixelAsRGB(x, y));
             return answer;
         }},
        {"StretchRectTo itself",
         {ie24RGB},
         true,
         [](TIEBitmap& b) {
             // The target rectangle comes first, then the source. This call enlarges 20 x 15 to 30
             // x 19 and the next one reduces 31 x 18 to 17 x 11, both over overlapping areas, and
             // the second reads what the first has written.
             b.StretchRectTo(&b, 3, 2, 30, 19, 1, 1, 20, 15, rfNone, 255);
             b.StretchRectTo(&b, 0, 0, 17, 11, 5, 4, 31, 18, rfTriangle, 128);
             return TAnswer{};
         }},
        {"DrawToTIEBitmap itself",
         {ie24RGB},
         true,
         [](TIEBitmap& b) {
             b.DrawToTIEBitmap(&b, 4, 3, 25, 16, 0, 0, 30, 20, 200, rfNone, 0);
             return TAnswer{};
         }},
    };
    ExpectSameInBothStorages(cases);
}

// Runs the bitmap's copying, converting and drawing methods from one image into another, so that a
// source row and a target row from different storages are in use together.
TEST(FileStorageRows, ContainerOperationsBetweenImages) {
    std::vector<TTwoImages> cases = {
        {"Assign", kAllFormats, true,
         [](TIEBitmap& s, TIEBitmap& d) {
             d.Assign(&s);
             return TAnswer{};
         }},
        {"AssignKeepingStorage", kAllFormats, true,
         [](TIEBitmap& s, TIEBitmap& d) {
             // Gives the destination its own pixels in its own storage first, so that there is a
             // storage to keep when the source lies in the other one.
             d.Allocate(s.Width(), s.Height(), s.PixelFormat());
             d.AssignKeepingStorage(&s);
             return TAnswer{};
         }},
        {"ConvertCopyFrom", kAllFormats, false,
         [](TIEBitmap& s, TIEBitmap& d) {
             // Picks a destination format that differs from the source: ie24RGB goes to ie8g and
             // the other formats go to ie24RGB. With equal formats there would be nothing to
             // convert.
             Blank(d, s.Width(), s.Height(), s.PixelFormat() == ie24RGB ? ie8g : ie24RGB);
             d.ConvertCopyFrom(&s);
             return TAnswer{};
         }},
        {"CopyRectTo and MergeAlphaRectTo", kAllFormats, true,
         [](TIEBitmap& s, TIEBitmap& d) {
             // The destination is narrower and taller than the source. The first copy starts at
             // column 5 and is 30 wide, but only 31 - 5 = 26 columns exist there, so the operation
             // has to cut it off at the right edge.
             Blank(d, 31, 29, s.PixelFormat());
             s.CopyRectTo(&d, 3, 2, 5, 7, 30, 20);
             s.MergeAlphaRectTo(&d, 1, 2, 3, 4, 25, 19);
             return TAnswer{};
         }},
        {"StretchRectTo",
         {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f},
         true,
         [](TIEBitmap& s, TIEBitmap& d) {
             // The first stretch widens and flattens (30 x 19 to 35 x 16); the second reduces the
             // whole 37 x 23 image to 13 x 7 and blends it over part of the first result.
             Blank(d, 41, 19, ie24RGB);
             s.StretchRectTo(&d, 2, 1, 35, 16, 1, 2, 30, 19, rfNone, 255);
             s.StretchRectTo(&d, 0, 0, 13, 7, 0, 0, 37, 23, rfFastLinear, 100);
             return TAnswer{};
         }},
        {"DrawToTIEBitmap",
         {ie1g, ie8g, ie24RGB},
         true,
         [](TIEBitmap& s, TIEBitmap& d) {
             Blank(d, 43, 27, ie24RGB);
             s.DrawToTIEBitmap(&d, 2, 3, 40, 21, 1, 1, 33, 20, 180, rfNone, 0);
             return TAnswer{};
         }},
    };
    ExpectSameInEveryStoragePair(cases);
}

TEST(FileStorageRows, RoutinesOnOneImage) {
    // The weights add up to 12 - 8 = 4, the same as the number after them, so dividing by it
    // leaves evenly coloured areas unchanged.
    const TGraphFilter sharpen{{-1, -1, -1, -1, 12, -1, -1, -1, -1}, 4};
    TIEProgressRecord progress;
    // Stays false, so the routines are not asked to stop early. The record holds a pointer to this
    // local and the lambdas capture the record by reference, so the cases must run before the test
    // returns.
    bool aborting = false;
    progress.Aborting = &aborting;
    std::vector<TOneImage> cases = {
        {"IEApplyFilter3x3",
         {ie8g},
         false,
         [&](TIEBitmap& b) {
             // Filters the whole image first, where border pixels lack neighbours, and then an
             // inner rectangle of that result. Writing in place requires the original values of
             // the row above while the current row is computed.
             IEApplyFilter3x3(b, sharpen, 0, 0, b.Width(), b.Height());
             IEApplyFilter3x3(b, sharpen, 4, 3, 30, 19);
             return TAnswer{};
         }},
        {"IEAddSoftShadow",
         {ie24RGB, ie1g},
         true,
         [](TIEBitmap& b) {
             IEAddSoftShadow(b, 2.5, 3, 2, 60, {10, 20, 30}, 4, 3, 30, 18);
             IEAddSoftShadow(b, 0, -2, 1, 80, {200, 100, 0}, 0, 0, 36, 22);
             return TAnswer{};
         }},
        {"IEBlurGray8",
         {ie8g},
         false,
         [](TIEBitmap& b) {
             IEBlurGray8(&b, 2, 1, 33, 20, 2.5);
             return TAnswer{};
         }},
        {"IERotateAnyFormat", kAllFormats, false,
         [](TIEBitmap& b) {
             TAnswer answer;
             Append(answer, IERotateAnyFormat(b, 0x204060, nullptr, {}, 31.0));
             return answer;
         }},
        {"IERotateAnyFormat by right angles", kAllFormats, false,
         [](TIEBitmap& b) {
             TAnswer answer;
             // The turns add up: each starts from the previous result, so the image goes from 37 x
             // 23 to 23 x 37, stays so after 180 degrees and returns to 37 x 23, having made 540
             // degrees in all.
             for (double angle : {90.0, 180.0, 270.0})
                 Append(answer, IERotateAnyFormat(b, angle));
             return answer;
         }},
        {"IEFlipBitmap", kAllFormats, false,
         [](TIEBitmap& b) {
             IEFlipBitmap(b, 0);
             IEFlipBitmap(b, 1);
             return TAnswer{};
         }},
        {"IERotateShear24",
         {ie24RGB},
         false,
         [](TIEBitmap& b) {
             TAnswer answer;
             Append(answer, IERotateShear24(b, true, nullptr, {}, {1, 2, 3}, 17.0));
             Append(answer, IERotateShear24(b, false, nullptr, {}, {1, 2, 3}, -41.0));
             return answer;
         }},
        {"IERotateShear8",
         {ie8g, ie8p},
         false,
         [](TIEBitmap& b) {
             TAnswer answer;
             Append(answer, IERotateShear8(b, true, 9, nullptr, {}, 23.0));
             return answer;
         }},
        {"IERotateAntialias24",
         {ie24RGB},
         false,
         [](TIEBitmap& b) {
             TAnswer answer;
             Append(answer, IERotateAntialias24(b, 0x102030, 1, nullptr, {}, 13.0));
             Append(answer, IERotateAntialias24(b, 0x102030, 2, nullptr, {}, -29.0));
             return answer;
         }},
        {"IERotateAntialias8",
         {ie8g},
         false,
         [](TIEBitmap& b) {
             TAnswer answer;
             Append(answer, IERotateAntialias8(b, 3, 1, 13.0));
             Append(answer, IERotateAntialias8(b, 3, 2, -29.0));
             return answer;
         }},
        {"IERotate1Bit",
         {ie1g},
         false,
         [&](TIEBitmap& b) {
             TAnswer answer;
             Append(answer, IERotate1Bit(b, true, progress, 25.0));
             return answer;
         }},
        {"IERotate8Nearest",
         {ie8g},
         false,
         [](TIEBitmap& b) {
             TAnswer answer;
             Append(answer, IERotate8Nearest(b, 5, 37.0));
             return answer;
         }},
        {"IEInvertBitmap",
         {ie1g},
         false,
         [](TIEBitmap& b) {
             IEInvertBitmap(b);
             return TAnswer{};
         }},
        {"colour routines",
         {ie24RGB},
         false,
         [](TIEBitmap& b) {
             // The steps of this case build on each other, so a difference arising in an early one
             // is carried into the final image.
             IEReorderChannels(b, "RBG", nullptr, {});
             std::array<int64_t, 256> histogram{};
             // The counts repeat 0 to 6, which leaves bins 0, 7, 14 and so on empty and gives the
             // matching an uneven target.
             for (size_t i = 0; i < histogram.size(); ++i)
                 histogram[i] = int64_t(i % 7);
             IEMatchChannelHistogram(b, 1, histogram, 3 * 256);
             IEGrayRect(b, 3, 2, 20, 15, nullptr, {});
             IEFillRect(b, 10, 9, 30, 21, nullptr, {}, {1, 2, 3});
             // The 16 entries exist before the call, and they join the answer below because this
             // vector is not part of the image that the driver dumps.
             std::vector<TIERGBPixel> palette(16);
             IEQuantizeBitmap(b, 16, palette, nullptr, {});
             TAnswer answer;
             for (const TIERGBPixel& c : palette)
                 Append(answer, c);
             return answer;
         }},
        {"black and white",
         {ie24RGB},
         false,
         [&](TIEBitmap& b) {
             // Both conversions need the coloured pixels. The ordered one works on a copy, which
             // has to be taken before the threshold conversion replaces b. The copy takes over b's
             // threshold before Assign so that it is stored the same way.
             TIEBitmap ordered;
             ordered.FileThreshold = b.FileThreshold;
             ordered.Assign(&b);
             IEConvertToBWOrdered(ordered, progress);
             IEConvertTo1BitThreshold(b, 100, progress);
             return PixelBytes(ordered);
         }},
        {"IEResampleInPlace",
         {ie1g, ie8g, ie24RGB, ie16g, ieRGB48},
         false,
         [](TIEBitmap& b) {
             TAnswer answer;
             for (TResampleFilter filter : {rfNone, rfTriangle, rfLanczos3, rfFastLinear,
                                            rfBilinear, rfBicubic, rfProjectBW}) {
                 // Each filter starts from an unscaled copy, enlarges it to 53 x 31 and then
                 // reduces that to 19 x 11, so both directions are covered by one pass.
                 TIEBitmap copy;
                 copy.FileThreshold = b.FileThreshold;
                 copy.Assign(&b);
                 IEResampleInPlace(copy, 53, 31, filter);
                 IEResampleInPlace(copy, 19, 11, filter);
                 AppendPixels(answer, copy);
             }
             return answer;
         }},
        {"IEPaintTransparentPixels",
         {ie24RGB},
         true,
         [](TIEBitmap& b) {
             IEPaintTransparentPixels(b, 0x00FF8040);
             return TAnswer{};
         }},
        {"readers",
         {ie1g, ie8p, ie8g, ie16g, ie24RGB, ieRGB48, ie32f},
         true,
         [](TIEBitmap& b) {
             TAnswer answer;
             int32_t r = 0, g = 0, bl = 0;
             IEAverageColor(b, r, g, bl);
             Append(answer, r);
             Append(answer, g);
             Append(answer, bl);
             std::array<int32_t, 256> histogram{};
             IEGrayHistogram(b, histogram);
             Append(answer, histogram);
             // Zeroed so that the bytes appended below are defined even if no box is filled in.
             platform::TRect box{};
             Append(answer, IEAlphaBoundingBox(b, box));
             Append(answer, box);
             const std::vector<uint8_t> dib = _CopyBitmaptoDIBEx(b, 2, 1, 30, 20, 72, 72);
             answer.insert(answer.end(), dib.begin(), dib.end());
             return answer;
         }},
        {"magic wand",
         {ie24RGB, ie8g},
         false,
         [](TIEBitmap& b) {
             TAnswer answer;
             for (const platform::TPoint& p : IEMagicWandPolygon(b, 10, 10, true, 60))
                 Append(answer, p);
             TIEMask mask;
             mask.AllocateBits(b.Width(), b.Height(), 8);
             IEMagicWandMask(b, 12, 7, false, 90, mask, 200);
             // Taken before the mask is allocated again at 1 bit for the colour selection, which
             // reuses the same object.
             const TAnswer wand = MaskAnswer(mask);
             mask.AllocateBits(b.Width(), b.Height(), 1);
             IEColorSelectMask(b, 4, 18, 70, mask, 1);
             const TAnswer select = MaskAnswer(mask);
             answer.insert(answer.end(), wand.begin(), wand.end());
             answer.insert(answer.end(), select.begin(), select.end());
             return answer;
         }},
        {"quantizers",
         {ie24RGB},
         false,
         [](TIEBitmap& b) {
             TAnswer answer;
             std::vector<TIERGBPixel> palette(32);
             const TIEStdQuantHandle variance = IEStdQuantCreate(b, palette, 0, 32);
             // The palette is used again by the next quantizer, so its entries are appended after
             // each one.
             for (const TIERGBPixel& c : palette)
                 Append(answer, c);
             const TIENeuQuantHandle neural = IENeuQuantCreate(b, palette, 0, 32, 1);
             for (const TIERGBPixel& c : palette)
                 Append(answer, c);
             TIEQuantizer quantizer(b, palette, 0, 64, true);
             for (const TIERGBPixel& c : palette)
                 Append(answer, c);
             return answer;
         }},
        {"IEMatchHistogram onto itself",
         {ie24RGB},
         false,
         [](TIEBitmap& b) {
             // Source and target are the same image, so rows are read for one role while being
             // rewritten for the other. The equality check after it likewise walks two rows of one
             // image at once.
             IEMatchHistogram(b, b);
             TAnswer answer;
             Append(answer, IEBitmapsEqual(b, b));
             return answer;
         }},
        {"mask copies within the image",
         {ie24RGB, ie8g, ie1g},
         true,
         [](TIEBitmap& b) {
             TIEMask mask;
             mask.AllocateBits(b.Width(), b.Height(), 8);
             // Fills a box with graded values, from 5 * 7 + 6 = 41 at (5, 6) to 29 * 7 + 17 = 220
             // at (29, 17), so the selection is neither 0 nor 255 anywhere in the box.
             for (int32_t y = 6; y < 18; ++y)
                 for (int32_t x = 5; x < 30; ++x)
                     mask.SetPixel(x, y, (x * 7 + y) % 256);
             mask.CopyBitmap(b, b, false, true, true);
             mask.CopyBitmap(b, b, true, false, false);
             return TAnswer{};
         }},
    };
    ExpectSameInBothStorages(cases);
}

// Runs the processing routines that read one image and write another. Many cases produce several
// results in the same destination and append each to the answer, since the driver itself sees only
// the last one.
TEST(FileStorageRows, RoutinesBetweenImages) {
    TIEProgressRecord progress;
    bool aborting = false;
    progress.Aborting = &aborting;
    std::vector<TTwoImages> cases = {
        {"IEResampleBitmap",
         {ie1g, ie8p, ie8g, ie16g, ie24RGB, ieRGB48, ie32RGB},
         true,
         [](TIEBitmap& s, TIEBitmap& d) {
             TAnswer answer;
             for (TResampleFilter filter :
                  {rfNone, rfTriangle, rfHermite, rfBell, rfBSpline, rfLanczos3, rfMitchell,
                   rfNearest, rfLinear, rfFastLinear, rfBilinear, rfBicubic, rfProjectBW,
                   rfProjectWB}) {
                 // One size enlarges both dimensions, one reduces both, and 41 x 9 widens while
                 // flattening. With 14 filters this makes 42 results per format, each written over
                 // a newly blanked destination.
                 for (auto [w, h] : {std::pair{53, 41}, std::pair{19, 11}, std::pair{41, 9}}) {
                     Blank(d, w, h, s.PixelFormat());
                     IEResampleBitmap(s, d, filter, nullptr, {});
                     AppendPixels(answer, d);
                 }
             }
             return answer;
         }},
        {"IERotateInto", kAllFormats, false,
         [](TIEBitmap& s, TIEBitmap& d) {
             TAnswer answer;
             // Unlike the case on one image, the angles do not add up: each pass reads the
             // unchanged source. The destination still has the size of the previous result when
             // the next pass begins, so it also has to be resized correctly.
             for (double angle : {90.0, 270.0, 180.0, 33.0}) {
                 Append(answer, IERotateInto(s, d, 0x405060, nullptr, {}, angle));
                 AppendPixels(answer, d);
             }
             return answer;
         }},
        {"IERotate90",
         {ie8g},
         false,
         [](TIEBitmap& s, TIEBitmap& d) {
             TAnswer answer;
             IERotate90CW8(s, d);
             answer = PixelBytes(d);
             IERotate90CCW8(s, d);
             AppendPixels(answer, d);
             return answer;
         }},
        {"IEConvertToBW", kAllFormats, false,
         [&](TIEBitmap& s, TIEBitmap& d) {
             TAnswer answer;
             for (int32_t threshold : {128, -1, -2}) {
                 IEConvertToBW(s, d, threshold, progress);
                 AppendPixels(answer, d);
             }
             return answer;
         }},
        {"IEMatchHistogram",
         {ie24RGB},
         false,
         [](TIEBitmap& s, TIEBitmap& d) {
             // Another seed and a 17 x 13 size give the destination a histogram unlike the
             // source's. This helper image stays in memory for each storage pair, because it only
             // supplies the starting pixels.
             auto target = MakeImage(ieMemory, ie24RGB, false, 99, 17, 13);
             d.Assign(target.get());
             IEMatchHistogram(s, d);
             return TAnswer{};
         }},
        {"IEMakeBilevelFromTwoColors",
         {ie24RGB},
         false,
         [](TIEBitmap& s, TIEBitmap& d) {
             d.Allocate(s.Width(), s.Height(), ie24RGB);
             // Only the source's size is used. The destination gets exactly two colours in
             // diagonal stripes: (0, 0) and (3, 0) take {9, 8, 7}, while (1, 0) and (2, 0) take
             // {1, 2, 3}.
             for (int32_t y = 0; y < s.Height(); ++y)
                 for (int32_t x = 0; x < s.Width(); ++x)
                     d.WritePixel24(x, y,
                                    (x + y) % 3 ? TIERGBPixel{1, 2, 3} : TIERGBPixel{9, 8, 7});
             TIERGBPixel dark{}, light{};
             const auto bilevel = IEMakeBilevelFromTwoColors(d, dark, light);
             // A null result gives an empty answer instead of a crash, and the two
             // zero-initialised colours are appended either way, so a refusal is compared as well.
             TAnswer answer = bilevel ? PixelBytes(*bilevel) : TAnswer{};
             Append(answer, dark);
             Append(answer, light);
             return answer;
         }},
        {"mask copies",
         {ie24RGB, ie8g, ie1g},
         true,
         [](TIEBitmap& s, TIEBitmap& d) {
             Blank(d, s.Width(), s.Height(), s.PixelFormat());
             TIEMask mask;
             mask.AllocateBits(s.Width(), s.Height(), 8);
             // Graded values again, from 2 * 5 + 3 * 3 = 19 to 32 * 5 + 19 * 3 = 217, inside a box
             // that stays clear of the image's edges.
             for (int32_t y = 3; y < 20; ++y)
                 for (int32_t x = 2; x < 33; ++x)
                     mask.SetPixel(x, y, (x * 5 + y * 3) % 256);
             mask.CopyBitmap(d, s, false, false, true);
             return TAnswer{};
         }},
        {"YUV decoders",
         {ie24RGB},
         false,
         [](TIEBitmap& s, TIEBitmap& d) {
             std::vector<uint8_t> frame = PixelBytes(s);
             // The image supplies 111 * 23 = 2553 noise bytes and the buffer grows to 45 * 23 * 4
             // = 4140, the rest being 0x55. One buffer thus serves decoders with different frame
             // sizes, and its contents are defined throughout.
             frame.resize(size_t(s.Width() + 8) * s.Height() * 4, 0x55);
             TAnswer answer;
             for (TIEYUVDecoder decoder : {IEDecodeI420, IEDecodeYV12, IEDecodeYVU9, IEDecodeYUY2,
                                           IEDecodeUYVY, IEDecodeYVYU, IEDecodeIYU1, IEDecodeIYU2,
                                           IEDecodeY41P, IEDecodeY211, IEDecodeCLJR}) {
                 // Both row orders run for each of the 11 decoders. The width of 37 is no multiple
                 // of 2 or 4, so layouts that pack pixels in groups end each row with an
                 // incomplete group. If a decoder refuses, the blanked destination is what gets
                 // compared.
                 for (bool topDown : {false, true}) {
                     Blank(d, s.Width(), s.Height(), ie24RGB);
                     Append(answer, decoder(frame.data(), int64_t(frame.size()), d, topDown));
                     AppendPixels(answer, d);
                 }
             }
             return answer;
         }},
        {"IECopyDIBToBitmap",
         {ie1g, ie8p, ie8g, ie24RGB},
         false,
         [](TIEBitmap& s, TIEBitmap& d) {
             // Makes a round trip: the DIB bytes are built from the source in its storage and then
             // read into the destination, which is handed over empty and has to get its size and
             // format from the DIB.
             const std::vector<uint8_t> dib =
                 _CopyBitmaptoDIBEx(s, 0, 0, s.Width(), s.Height(), 96, 96);
             TAnswer answer;
             Append(answer, IECopyDIBToBitmap(dib.data(), int64_t(dib.size()), d));
             return answer;
         }},
    };
    ExpectSameInEveryStoragePair(cases);
}

} // namespace
} // namespace imaging
