/*
 * Converts rows and single pixels between stored CMYK, RGB, L*a*b*, YCbCr and gray. One shared
 * pair of Little CMS transforms is built on first use and serves the CMYK conversions; when it is
 * switched off or could not be built, the row functions fall back to per-pixel formulas and the
 * pixel functions answer false. IEConvertColorRow sits on top: it tries the image's own ICC
 * profile first and otherwise picks a conversion by the layout pair.
 */
#include "imaging/codecs/zazodedio_cmyk.h"

#include "imaging/codecs/iecodecglobals.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/iebitmap_color.h"
#include "imaging/core/zazodedproc_routines.h"
#include "platform/rtl/ByteOrder.h"

#include <lcms2.h>

#include <memory>
#include <mutex>
#include <vector>

namespace imaging {

namespace {

// The two process-wide transforms. Built once under the flag; a failure leaves both nil.
struct TCMYKTransforms {
    // A once_flag cannot be rearmed, so it lives beside the handles it guards: replacing the whole
    // object is what permits another build.
    std::once_flag Built;
    cmsHTRANSFORM ToRGB = nullptr;
    cmsHTRANSFORM ToCMYK = nullptr;

    TCMYKTransforms() = default;
    // The object owns its handles; a copy would delete them a second time.
    TCMYKTransforms(const TCMYKTransforms&) = delete;
    TCMYKTransforms& operator=(const TCMYKTransforms&) = delete;
    ~TCMYKTransforms() {
        if (ToRGB)
            cmsDeleteTransform(ToRGB);
        if (ToCMYK)
            cmsDeleteTransform(ToCMYK);
    }

    // Leaves either both handles set or both nil, so a test of ToRGB alone also answers for
    // ToCMYK. Each early way out still counts as a finished build for call_once.
    void Build() {
        cmsHPROFILE cmyk = cmsOpenProfileFromFile(IECMYKProfileFile.c_str(), "r");
        if (!cmyk)
            return;
        if (cmsGetColorSpace(cmyk) == cmsSigCmykData &&
            cmsGetDeviceClass(cmyk) == cmsSigOutputClass) {
            cmsHPROFILE srgb = cmsCreate_sRGBProfile();
            // Stored CMYK is inverted ink, which is lcms's reversed flavour: byte x enters as
            // the ink value 65535 - 257 x.
            ToRGB = cmsCreateTransform(cmyk, TYPE_CMYK_8_REV, srgb, TYPE_BGR_16,
                                       INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
            ToCMYK = cmsCreateTransform(srgb, TYPE_BGR_8, cmyk, TYPE_CMYK_16,
                                        INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
            // A transform does not need its profiles once it is created, so both are closed here
            // whether or not creation worked.
            cmsCloseProfile(srgb);
            if (!ToRGB || !ToCMYK) {
                if (ToRGB)
                    cmsDeleteTransform(ToRGB);
                if (ToCMYK)
                    cmsDeleteTransform(ToCMYK);
                // Cleared so that the destructor does not delete the surviving handle again.
                ToRGB = ToCMYK = nullptr;
            }
        }
        cmsCloseProfile(cmyk);
    }
};

// Answers a reference to the owning pointer, not to the object, so that IEFreeCMYKProfile can put
// a new object in its place.
std::unique_ptr<TCMYKTransforms>& Transforms() {
    static auto transforms = std::make_unique<TCMYKTransforms>();
    return transforms;
}

// The transforms when the profile path is on and usable, else nil.
TCMYKTransforms* UsableTransforms() {
    // The switch is tested first, so the profile file is not opened while the profile path is off.
    if (!IEUseCMYKProfile || !IEInitCMYKProfile())
        return nullptr;
    return Transforms().get();
}

// Pixels per transform call: bounds the 16-bit row buffer.
constexpr int32_t kChunk = 4096;

} // namespace

bool IEInitCMYKProfile() {
    auto& transforms = *Transforms();
    // Threads that arrive during the first build wait here until it ends, and then all see the
    // same handles.
    std::call_once(transforms.Built, [&] { transforms.Build(); });
    return transforms.ToRGB != nullptr;
}

void IEFreeCMYKProfile() {
    // The assignment destroys the old object and its handles. No conversion may be running at that
    // moment, since the row functions hold a plain pointer to the object for their whole run. The
    // next build reads IECMYKProfileFile afresh, so a changed path takes effect then.
    Transforms() = std::make_unique<TCMYKTransforms>();
}

bool IECMYKPixelThroughProfile(uint32_t CMYK, TIERGBPixel& RGB) {
    auto* transforms = UsableTransforms();
    if (!transforms)
        return false;
    // C is in the lowest byte: 0x04030201 gives the bytes 1, 2, 3, 4. Shifting keeps this
    // independent of the machine's byte order.
    const uint8_t stored[4] = {uint8_t(CMYK), uint8_t(CMYK >> 8), uint8_t(CMYK >> 16),
                               uint8_t(CMYK >> 24)};
    uint16_t wide[3];
    cmsDoTransform(transforms->ToRGB, stored, wide, 1);
    // The transform writes blue, green, red, which is also the order of the pixel's fields. The
    // high byte is taken without rounding, so 0x80FF becomes 0x80.
    RGB = TIERGBPixel{uint8_t(wide[0] >> 8), uint8_t(wide[1] >> 8), uint8_t(wide[2] >> 8)};
    return true;
}

bool IERGBPixelThroughProfile(const TIERGBPixel& RGB, uint32_t& CMYK) {
    auto* transforms = UsableTransforms();
    if (!transforms)
        return false;
    uint16_t wide[4];
    cmsDoTransform(transforms->ToCMYK, &RGB, wide, 1);
    CMYK = 0;
    // Full ink, 65535, is stored as 0 and no ink as 255; component k lands in bits 8k to 8k + 7,
    // matching the unpacking in IECMYKPixelThroughProfile.
    for (int k = 0; k < 4; ++k)
        CMYK |= uint32_t(255 - (wide[k] >> 8)) << (8 * k);
    return true;
}

void IECMYKToRGBRow(const uint8_t* CMYK, TIERGBPixel* RGB, int32_t Count) {
    auto* transforms = UsableTransforms();
    if (!transforms) {
        for (int32_t i = 0; i < Count; ++i)
            IECMYKToRGB(platform::GetLE<uint32_t>(CMYK + 4 * size_t(i)), RGB[i]);
        return;
    }
    // Sized for one chunk and reused: 10000 pixels go through as 4096, 4096 and 1808, and a short
    // row allocates only what it needs.
    std::vector<uint16_t> wide(size_t(std::min(Count, kChunk)) * 3);
    for (int32_t done = 0; done < Count; done += kChunk) {
        const int32_t n = std::min(kChunk, Count - done);
        cmsDoTransform(transforms->ToRGB, CMYK + size_t(done) * 4, wide.data(), cmsUInt32Number(n));
        // Treats the pixels as a run of bytes, which relies on TIERGBPixel being exactly three
        // bytes with no padding.
        auto* out = reinterpret_cast<uint8_t*>(RGB + done);
        for (size_t k = 0; k < size_t(n) * 3; ++k)
            out[k] = uint8_t(wide[k] >> 8);
    }
}

void IERGBToCMYKRow(const TIERGBPixel* RGB, uint8_t* CMYK, int32_t Count) {
    auto* transforms = UsableTransforms();
    if (!transforms) {
        for (int32_t i = 0; i < Count; ++i)
            platform::PutLE<uint32_t>(CMYK + 4 * size_t(i), IERGBToCMYK(RGB[i]));
        return;
    }
    std::vector<uint16_t> wide(size_t(std::min(Count, kChunk)) * 4);
    for (int32_t done = 0; done < Count; done += kChunk) {
        const int32_t n = std::min(kChunk, Count - done);
        cmsDoTransform(transforms->ToCMYK, RGB + done, wide.data(), cmsUInt32Number(n));
        uint8_t* out = CMYK + size_t(done) * 4;
        // The output is ink, so it is inverted into the stored sense: 0xC000 has the high byte 192
        // and is stored as 63.
        for (size_t k = 0; k < size_t(n) * 4; ++k)
            out[k] = uint8_t(255 - (wide[k] >> 8));
    }
}

void IEConvertColorRow(uint8_t* Source, int32_t SourceLayout, uint8_t* Dest, TIOParamsVals* Params,
                       int32_t Count, int32_t DestLayout) {
    if (Params && IEApplyICCProfiles) {
        // The embedded profile is taken if it is valid or if there is no fallback to use instead,
        // so the result may be nil or invalid and is tested again below.
        TIEICC* profile =
            !Params->FallbackProfile || (Params->SourceProfile && Params->SourceProfile->IsValid())
                ? Params->SourceProfile.get()
                : Params->FallbackProfile.get();
        // The order matters: GetTargetProfile creates the sRGB target when none is set, which
        // makes the dereference of TargetProfile in the next step valid. TransformPixels comes
        // last, and if it fails, control falls through to the layout conversion.
        if (profile && profile->IsValid() && !profile->IsApplied() &&
            Params->GetTargetProfile()->IsValid() &&
            profile->TransformPixels(*Params->TargetProfile, SourceLayout, DestLayout, 0, 0, Source,
                                     Dest, Count))
            return;
    }
    auto* rgbOut = reinterpret_cast<TIERGBPixel*>(Dest);
    const auto* rgbIn = reinterpret_cast<const TIERGBPixel*>(Source);
    if (DestLayout == 1) {
        switch (SourceLayout) {
        case 0:
            IECopyRGBSwapped(Dest, Source, Count);
            return;
        case 1:
            std::copy(rgbIn, rgbIn + Count, rgbOut);
            return;
        case 2:
            IECMYKToRGBRow(Source, rgbOut, Count);
            return;
        case 3: {
            // Ink amounts, six bytes apart: inverted in the caller's buffer into the stored
            // sense, then converted as one row.
            std::vector<uint8_t> stored(size_t(Count) * 4);
            // Pixel 1 is read from bytes 6 to 9 and packed into bytes 4 to 7 of the row; bytes 10
            // and 11 are skipped. Since the caller's bytes are flipped too, a second pass over the
            // same buffer would flip them back.
            for (int32_t i = 0; i < Count; ++i) {
                uint8_t* p = Source + 6 * size_t(i);
                for (int k = 0; k < 4; ++k) {
                    p[k] = uint8_t(~p[k]);
                    stored[4 * size_t(i) + k] = p[k];
                }
            }
            IECMYKToRGBRow(stored.data(), rgbOut, Count);
            return;
        }
        case 4:
            // L is unsigned, while a and b are signed bytes: 0xF6 is read as -10.
            for (int32_t i = 0; i < Count; ++i)
                rgbOut[i] = IECIELab2RGB(
                    TCIELab{Source[3 * i], int8_t(Source[3 * i + 1]), int8_t(Source[3 * i + 2])});
            return;
        case 6:
        case 7: {
            // 6: the high byte of each little-endian sample; 7: its first byte.
            const int hi = SourceLayout == 6 ? 1 : 0;
            // Red is the first sample and blue the third, so the samples are taken in reverse to
            // fill the blue, green, red fields.
            for (int32_t i = 0; i < Count; ++i) {
                const uint8_t* p = Source + 6 * i;
                rgbOut[i] = TIERGBPixel{p[4 + hi], p[2 + hi], p[hi]};
            }
            return;
        }
        case 8:
            for (int32_t i = 0; i < Count; ++i)
                IEYCbCrToRGB(rgbOut[i], Source[3 * i], Source[3 * i + 1], Source[3 * i + 2]);
            return;
        default:
            return;
        }
    }
    // From here on, only TIERGBPixel sources have a conversion.
    if (SourceLayout != 1)
        return;
    switch (DestLayout) {
    case 2:
        IERGBToCMYKRow(rgbIn, Dest, Count);
        return;
    case 4:
        for (int32_t i = 0; i < Count; ++i) {
            const TCIELab lab = IERGB2CIELab(rgbIn[i]);
            Dest[3 * i] = lab.l;
            Dest[3 * i + 1] = uint8_t(lab.a);
            Dest[3 * i + 2] = uint8_t(lab.b);
        }
        return;
    case 5: {
        // The weights read once: stores to Dest could otherwise change them for the compiler.
        const int32_t r = IEGrayWeightRed, g = IEGrayWeightGreen, b = IEGrayWeightBlue;
        // The weights act as percentages: if they add up to 100, white gives 255 * 100 / 100 = 255
        // and the result fits a byte. The division drops the fraction.
        for (int32_t i = 0; i < Count; ++i)
            Dest[i] = uint8_t((rgbIn[i].r * r + rgbIn[i].g * g + rgbIn[i].b * b) / 100);
        return;
    }
    default:
        return;
    }
}

} // namespace imaging
