/*
 * Checks the record of image I/O parameters, both on its own and as held by an I/O component: its
 * defaults, the setters that write several fields at once, the two kinds of reset and the copy. A
 * record built with a null owner lets the fields be looked at alone, while an owned one also
 * passes its resolution on to the view attached to the component. Each test builds its own
 * records, so no value carries over from one test to the next.
 */
#include "imaging/support/IOTestSupport.h"

#include "imaging/codecs/zazodedio_params.h"
#include "imaging/io/zazodedio.h"
#include "imaging/view/ieview.h"

using namespace imaging;

namespace {

using ParamsRecord = test::ImagingIOTest;

} // namespace

TEST_F(ParamsRecord, DefaultsWithAndWithoutOwner) {
    TIOParamsVals free(nullptr);
    EXPECT_EQ(free.Width, 0);
    EXPECT_EQ(free.DpiX(), 0);
    EXPECT_EQ(free.DpiY(), 0);
    EXPECT_EQ(free.BitsPerSample, 8);
    EXPECT_EQ(free.SamplesPerPixel, 3);
    EXPECT_EQ(free.TIFFSubImageIndex, -1);
    EXPECT_EQ(free.GIFVersion, "GIF89a");
    EXPECT_EQ(free.ICOImageSizes[0], (std::array<int32_t, 2>{64, 64}));
    EXPECT_EQ(free.ICOImageSizes[1], (std::array<int32_t, 2>{0, 0}));
    EXPECT_EQ(free.ICOImageDepths[0], 8);
    EXPECT_EQ(free.PSTitle, "No Title");
    EXPECT_EQ(free.TIFFOrientation(), 1);
    EXPECT_EQ(free.EXIFRating, -1);
    EXPECT_EQ(free.EXIFDigitalZoomRatio, -1.0);
    EXPECT_GT(free.TGADate, 40000.0); // a date after 2009
    // Both values differ from the initial 0, so a reset that touched them would show.
    free.SetDpiX(150);
    free.Width = 9;
    free.SetDefaultParams();
    EXPECT_EQ(free.DpiX(), 150); // owner-less records keep size and resolution
    EXPECT_EQ(free.Width, 9);

    TZazodEdIO io;
    EXPECT_EQ(io.Params().DpiX(), 300);
    EXPECT_EQ(io.Params().DpiY(), 300);
    EXPECT_EQ(io.Params().EXIFXResolution, 0.0); // the EXIF fields are reset after
}

TEST_F(ParamsRecord, SettersFanOut) {
    TIOParamsVals p(nullptr);
    // The general setter also writes the per-format indexes, so code that reads only its own
    // format's field still gets the chosen page.
    p.SetImageIndex(3);
    for (int32_t v : {p.ImageIndex(), p.TIFFImageIndex, p.GIFImageIndex, p.DCXImageIndex,
                      p.ICOImageIndex, p.CURImageIndex})
        EXPECT_EQ(v, 3);
    p.SetImageCount(4);
    for (int32_t v :
         {p.ImageCount(), p.TIFFImageCount, p.VideoFrameCount, p.GIFImageCount, p.DICOMImageCount})
        EXPECT_EQ(v, 4);
    p.SetThumbnailOnly(true);
    EXPECT_TRUE(p.JPEGLoadEXIFThumbnail());
    p.SetEXIFOrientation(6);
    EXPECT_EQ(p.TIFFOrientation(), 6);
    // The integer resolution drops the fraction, 72.9 giving 72 and not 73, while the EXIF field
    // keeps the exact value.
    p.SetEXIFXResolution(72.9);
    EXPECT_EQ(p.DpiX(), 72);
    EXPECT_EQ(p.EXIFXResolution, 72.9);
    p.SetEXIFYResolution(1e30); // held to the Integer range
    EXPECT_EQ(p.DpiY(), INT32_MAX);
}

TEST_F(ParamsRecord, ResolutionReachesTheOwnersView) {
    // Declared before the component and so destroyed after it, which keeps the attached pointer
    // valid for the component's whole life.
    TIEView view;
    TZazodEdIO io;
    io.SetAttachedZazodEd(&view);
    io.Params().SetDpiX(123);
    io.Params().SetDpiY(0); // the view ignores 0
    EXPECT_EQ(view.ResolutionX(), 123);
    EXPECT_EQ(view.ResolutionY(), 300);
    EXPECT_EQ(io.Params().EXIFXResolution, 123.0);
}

TEST_F(ParamsRecord, ResetInfoKeepsOptionsAndClearsWhatTheFileTold) {
    TIOParamsVals p(nullptr);
    p.JPEGQuality = 55;
    p.TIFFCompression = 5;
    p.BMPReadAlpha = true;
    p.EXIFPresent = true;
    p.EXIFMake = "camera";
    p.EXIFRating = 4;
    p.EXIFThumbnail = std::make_unique<TIEBitmap>(2, 2, ie24RGB);
    p.GIFComments = {"c"};
    p.PNGTextKeys = {"k"};
    p.TIFFPageName = "page";
    p.XMPPacket = "<x/>";
    p.JPEGWarningCount = 3;
    p.ResetInfo();
    EXPECT_EQ(p.JPEGQuality, 55);
    EXPECT_EQ(p.TIFFCompression, 5);
    EXPECT_TRUE(p.BMPReadAlpha);
    EXPECT_FALSE(p.EXIFPresent);
    EXPECT_EQ(p.EXIFMake, "");
    EXPECT_EQ(p.EXIFRating, -1);
    EXPECT_EQ(p.EXIFThumbnail, nullptr);
    EXPECT_TRUE(p.GIFComments.empty());
    EXPECT_TRUE(p.PNGTextKeys.empty());
    EXPECT_EQ(p.TIFFPageName, "");
    EXPECT_EQ(p.XMPPacket, "");
    // The warning count is neither an option nor file information: ResetInfo and SetDefaultParams
    // both leave it at 3.
    EXPECT_EQ(p.JPEGWarningCount, 3);
    p.SetDefaultParams();
    EXPECT_EQ(p.JPEGQuality, 80);
    EXPECT_EQ(p.JPEGWarningCount, 3);
}

TEST_F(ParamsRecord, AssignCopiesByValueAndKeepsOwnerAndWarnings) {
    TIOParamsVals source(nullptr);
    source.FilePalette.assign(16, TIERGBPixel{1, 2, 3});
    // SetImageIndex writes GIFImageIndex too, so the 5 has to be stored after it. The differing
    // values 2 and 5 then show that Assign copies each field as it stands and does not spread the
    // general index again.
    source.SetImageIndex(2);
    source.GIFImageIndex = 5;
    source.SetDpiX(200);
    source.EXIFThumbnail = std::make_unique<TIEBitmap>(3, 1, ie24RGB);
    source.EXIFThumbnail->Fill(0x123456);
    source.JPEGWarningCount = 8;
    source.PXMComments = {"hello"};
    TZazodEdIO io;
    TIOParamsVals& target = io.Params();
    target.JPEGWarningCount = 1;
    target.Assign(source);
    EXPECT_EQ(target.OwnerIO(), &io);
    EXPECT_EQ(target.JPEGWarningCount, 1);
    EXPECT_EQ(target.FilePaletteCount(), 16);
    source.FilePalette[0] = TIERGBPixel{7, 7, 7};
    EXPECT_EQ(target.FilePalette[0], (TIERGBPixel{1, 2, 3}));
    EXPECT_EQ(target.ImageIndex(), 2);
    EXPECT_EQ(target.GIFImageIndex, 5);
    EXPECT_EQ(target.DpiX(), 200);
    ASSERT_NE(target.EXIFThumbnail, nullptr);
    EXPECT_NE(target.EXIFThumbnail.get(), source.EXIFThumbnail.get());
    EXPECT_EQ(target.EXIFThumbnail->ReadPixel24(2, 0), source.EXIFThumbnail->ReadPixel24(2, 0));
    // Guards the comparison above, which would also hold between two blank thumbnails.
    EXPECT_NE(source.EXIFThumbnail->ReadPixel24(2, 0), (TIERGBPixel{0, 0, 0}));
    EXPECT_EQ(target.PXMComments, std::vector<std::string>{"hello"});
}
