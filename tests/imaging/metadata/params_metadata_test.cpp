// The parameter record's metadata holders: reset and copy rules, the creating getters, and the
// colour-row converter going through the image's profile.
#include "imaging/codecs/ieexif.h"
#include "imaging/codecs/zazodedio_cmyk.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/io/zazodedio_globals.h"
#include "imaging/support/TestProfiles.h"

#include <gtest/gtest.h>

using namespace imaging;

TEST(ParamsMetadata, ResetAndAssignRules) {
    TIOParamsVals params(nullptr);
    const std::string exif("Exif\0\0II*\0", 10), xmp("http://ns.adobe.com/xap/1.0/");
    params.JPEGMarkerList.AddMarker(0xE1, xmp.data(), int32_t(xmp.size()));
    params.JPEGMarkerList.AddMarker(0xE1, exif.data(), int32_t(exif.size()));
    params.JPEGMarkerList.AddMarker(0xFE, "c", 1);
    params.IPTCInfoList.AddBufferItem(2, 5, "t", 1);
    params.GetImagingAnnot()->Objects.push_back(std::make_unique<TIEImagingObject>());
    EXPECT_EQ(params.ImagingAnnot->Parent, &params);
    const std::vector<uint8_t> srgb = test::SRGBProfileBytes();
    params.GetSourceProfile()->LoadFromBuffer(srgb.data(), int32_t(srgb.size()));
    EXPECT_TRUE(params.GetTargetProfile()->IsValid()); // made as sRGB
    EXPECT_FALSE(params.GetFallbackProfile()->IsValid());
    params.EXIFMakerNote.Data.WriteBuffer("\0\0", 2);

    TIOParamsVals copy(nullptr);
    copy.Assign(params);
    EXPECT_EQ(copy.JPEGMarkerList.Count(), 3);
    EXPECT_EQ(copy.IPTCInfoList.Count(), 1);
    ASSERT_TRUE(copy.ImagingAnnot);
    EXPECT_EQ(copy.ImagingAnnot->Parent, &copy);
    EXPECT_EQ(copy.ImagingAnnot->Objects.size(), 1u);
    EXPECT_EQ(copy.SourceProfile->Raw(), srgb);
    EXPECT_TRUE(copy.TargetProfile->IsValid());
    EXPECT_EQ(copy.EXIFMakerNote.Data.Size(), 2);

    params.ResetEXIF(); // the EXIF APP1 marker goes, the XMP one stays
    EXPECT_EQ(params.JPEGMarkerList.Count(), 2);
    EXPECT_EQ(params.JPEGMarkerList.MarkerLength(0), int32_t(xmp.size()));
    EXPECT_EQ(params.EXIFMakerNote.Data.Size(), 0);

    copy.ResetInfo();
    EXPECT_EQ(copy.JPEGMarkerList.Count(), 0);
    EXPECT_EQ(copy.IPTCInfoList.Count(), 0);
    EXPECT_FALSE(copy.ImagingAnnot);
    EXPECT_FALSE(copy.SourceProfile);
    EXPECT_TRUE(copy.TargetProfile); // options stay

    copy.SetDefaultParams();
    EXPECT_FALSE(copy.TargetProfile);
}

TEST(ParamsMetadata, ColourRowsGoThroughTheImagesProfileOnce) {
    const bool saved = IEApplyICCProfiles;
    IEApplyICCProfiles = true;
    TIOParamsVals params(nullptr);
    const std::vector<uint8_t> cmyk = test::CMYKTableProfileBytes();
    params.GetSourceProfile()->LoadFromBuffer(cmyk.data(), int32_t(cmyk.size()));
    // Full cyan ink (stored inverted), through the profile's table: cyan, within its gamut.
    uint8_t stored[4] = {0, 255, 255, 255};
    TIERGBPixel out{};
    IEConvertColorRow(stored, 2, reinterpret_cast<uint8_t*>(&out), &params, 1, 1);
    EXPECT_LE(out.r, 40);
    EXPECT_GE(out.g, 200);
    EXPECT_TRUE(params.SourceProfile->HasTransform());
    // Once applied (its transform deleted), the profile is not used again.
    params.SourceProfile->FreeTransform();
    IEConvertColorRow(stored, 2, reinterpret_cast<uint8_t*>(&out), &params, 1, 1);
    EXPECT_FALSE(params.SourceProfile->HasTransform());
    IEApplyICCProfiles = saved;
}
