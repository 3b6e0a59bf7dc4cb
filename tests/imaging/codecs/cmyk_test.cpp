#include "imaging/support/IOTestSupport.h"

#include "imaging/codecs/zazodedio_cmyk.h"
#include "imaging/core/iebitmap_color.h"

#include <lcms2.h>

#include <vector>

using namespace imaging;

namespace {

// The library up with the profile path on; tests switch it or the profile file as they need.
class CMYKRows : public test::ImagingIOTest {
protected:
    void TearDown() override {
        IEUseCMYKProfile = true;
        IECMYKProfileFile = fDefaultProfile;
        test::ImagingIOTest::TearDown();
    }
    const std::string fDefaultProfile = IECMYKProfileFile;
};

} // namespace

TEST_F(CMYKRows, FormulasWhenTheProfileIsOff) {
    IEUseCMYKProfile = false;
    struct Case {
        std::array<uint8_t, 4> CMYK;
        TIERGBPixel RGB;
    };
    const Case cases[] = {{{255, 255, 255, 255}, {255, 255, 255}},
                          {{0, 255, 255, 255}, {255, 255, 0}},
                          {{200, 100, 50, 0}, {0, 0, 0}}};
    for (const auto& c : cases) {
        TIERGBPixel rgb{};
        IECMYKToRGBRow(c.CMYK.data(), &rgb, 1);
        EXPECT_EQ(rgb, c.RGB);
    }
    const TIERGBPixel inputs[2] = {{0, 0, 0}, {0, 128, 255}};
    uint8_t cmyk[8];
    IERGBToCMYKRow(inputs, cmyk, 2);
    EXPECT_EQ(std::vector<uint8_t>(cmyk, cmyk + 8),
              (std::vector<uint8_t>{0, 0, 0, 1, 255, 128, 0, 255}));
}

// Through the profile a row equals one Little CMS transform of it, high bytes taken.
TEST_F(CMYKRows, TheProfileRowMatchesLittleCMS) {
    ASSERT_TRUE(IEInitCMYKProfile());
    std::vector<uint8_t> cmyk(4 * 500);
    for (size_t i = 0; i < cmyk.size(); ++i)
        cmyk[i] = uint8_t(i * 37 % 256);
    std::vector<TIERGBPixel> ours(500);
    IECMYKToRGBRow(cmyk.data(), ours.data(), 500);

    cmsHPROFILE profile = cmsOpenProfileFromFile(IECMYKProfileFile.c_str(), "r");
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(profile, TYPE_CMYK_16, srgb, TYPE_RGB_16,
                                                 INTENT_RELATIVE_COLORIMETRIC, 0);
    for (size_t i = 0; i < 500; ++i) {
        uint16_t ink[4], rgb[3];
        for (int k = 0; k < 4; ++k)
            ink[k] = uint16_t(65535 - 257 * cmyk[4 * i + k]);
        cmsDoTransform(transform, ink, rgb, 1);
        ASSERT_EQ(ours[i],
                  (TIERGBPixel{uint8_t(rgb[2] >> 8), uint8_t(rgb[1] >> 8), uint8_t(rgb[0] >> 8)}))
            << i;
    }
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(profile);

    // No ink is white; the per-pixel conversions of the container take the same path.
    TIERGBPixel white{};
    IECMYKToRGB(0xFFFFFFFF, white);
    EXPECT_GE(white.r, 250);
    EXPECT_GE(white.b, 250);
    TIERGBPixel pixel{};
    IECMYKToRGB(platform::GetLE<uint32_t>(cmyk.data() + 40), pixel);
    EXPECT_EQ(pixel, ours[10]);
    const uint32_t stored = IERGBToCMYK(TIERGBPixel{255, 255, 255});
    EXPECT_LE(stored >> 24, 255u);
    EXPECT_GE(stored & 0xFF, 250u); // white takes (almost) no cyan
}

TEST_F(CMYKRows, AMissingProfileStaysFailedAndTheFormulasServe) {
    IEFreeCMYKProfile();
    IECMYKProfileFile = Path("missing.icc");
    EXPECT_FALSE(IEInitCMYKProfile());
    IECMYKProfileFile = fDefaultProfile;
    EXPECT_FALSE(IEInitCMYKProfile()); // failed once, failed until freed
    const uint8_t cmyk[4] = {0, 255, 255, 255};
    TIERGBPixel rgb{};
    IECMYKToRGBRow(cmyk, &rgb, 1);
    EXPECT_EQ(rgb, (TIERGBPixel{255, 255, 0}));
    IEFreeCMYKProfile();
    EXPECT_TRUE(IEInitCMYKProfile());
}

TEST_F(CMYKRows, ColourRowLayouts) {
    IEUseCMYKProfile = false;
    std::vector<uint8_t> rgb{10, 20, 30, 40, 50, 60};
    std::vector<uint8_t> out(6);
    IEConvertColorRow(rgb.data(), 0, out.data(), nullptr, 2, 1);
    EXPECT_EQ(out, (std::vector<uint8_t>{30, 20, 10, 60, 50, 40}));
    // Six-byte ink pixels: the caller's first four bytes are inverted in place.
    std::vector<uint8_t> ink{0, 255, 0, 0, 9, 9};
    IEConvertColorRow(ink.data(), 3, out.data(), nullptr, 1, 1);
    EXPECT_EQ(ink, (std::vector<uint8_t>{255, 0, 255, 255, 9, 9}));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 3),
              (std::vector<uint8_t>{255, 0, 255})); // magenta ink: blue and red
    // 16-bit samples: layout 6 takes the high bytes, layout 7 the first bytes.
    std::vector<uint8_t> wide{1, 2, 3, 4, 5, 6};
    IEConvertColorRow(wide.data(), 6, out.data(), nullptr, 1, 1);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 3), (std::vector<uint8_t>{6, 4, 2}));
    IEConvertColorRow(wide.data(), 7, out.data(), nullptr, 1, 1);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 3), (std::vector<uint8_t>{5, 3, 1}));
    std::vector<uint8_t> bgr{100, 100, 100};
    uint8_t gray = 0;
    IEConvertColorRow(bgr.data(), 1, &gray, nullptr, 1, 5);
    EXPECT_EQ(gray, 100);
    std::vector<uint8_t> untouched{7, 7, 7};
    IEConvertColorRow(bgr.data(), 5, untouched.data(), nullptr, 1, 1);
    EXPECT_EQ(untouched, (std::vector<uint8_t>{7, 7, 7}));
}
