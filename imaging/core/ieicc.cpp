/*
 * Keeps an ICC profile both as raw bytes and as an open Little CMS handle, and converts pixels
 * from it to another profile. Loading goes through Clear, Open and ReadProfileTexts, so the old
 * transform and profile are gone before the new bytes are opened. TransformPixels turns pixel
 * codes into Little CMS formats through ICCCodes and keeps the transform it made for later calls
 * with the same key. TransformBitmap derives the codes from the bitmap formats, runs
 * TransformPixels row by row and frees the transform at the end.
 */
#include "imaging/core/ieicc.h"

#include "imaging/core/iebitmap.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <lcms2.h>

#include <algorithm>
#include <cstring>

static_assert(LCMS_VERSION >= 2140, "Little CMS 2.14 or later");

namespace imaging {

namespace {

// The Little CMS format of each pixel code, with the bytes per pixel in the caller's buffer.
struct TICCCode {
    cmsUInt32Number Format;
    int32_t Bytes;
};
// Indexed by pixel code, so the order must follow the list of codes in the header. EXTRA_SH(2)
// makes Little CMS step over two more bytes per pixel, hence 4 + 2 = 6. The last entry names no
// colour space, which is why CodeFits counts the channels for it.
constexpr TICCCode ICCCodes[IEICCCodeCount] = {
    {TYPE_RGB_8, 3},
    {TYPE_BGR_8, 3},
    {TYPE_CMYK_8_REV, 4},
    {TYPE_CMYK_8 | EXTRA_SH(2), 6},
    {TYPE_Lab_8, 3},
    {TYPE_GRAY_8, 1},
    {TYPE_RGB_16, 6},
    {TYPE_RGB_16_SE, 6},
    {CHANNELS_SH(3) | BYTES_SH(1), 3},
};
constexpr int32_t LabCode = 4, AnyThreeChannelCode = 8;

bool CodeFits(int32_t Code, cmsHPROFILE Profile) {
    if (Code < 0 || Code >= IEICCCodeCount)
        return false;
    // Little CMS checks the colour space of every other format itself.
    return Code != AnyThreeChannelCode || cmsChannelsOf(cmsGetColorSpace(Profile)) == 3;
}

// The container's Lab holds a and b as signed bytes; Little CMS reads them with 128 as zero.
void FlipLabSigns(uint8_t* Pixels, int32_t Count) {
    for (int32_t i = 0; i < Count; ++i) {
        // Flipping the top bit adds 128 modulo 256: 0 becomes 128 and -1 (0xFF) becomes 127
        // (0x7F). The step is its own inverse, so it serves input and output alike.
        Pixels[i * 3 + 1] ^= 0x80;
        Pixels[i * 3 + 2] ^= 0x80;
    }
}

// Bitmap formats TransformBitmap converts, with their pixel codes.
int32_t CodeOfFormat(TIEPixelFormat Format) {
    switch (Format) {
    case ie8g:
        return 5;
    case ie24RGB:
        return 1;
    case ieCMYK:
        return 2;
    case ieRGB48:
        return 6;
    case ieCIELab:
        return LabCode;
    default:
        return -1;
    }
}

} // namespace

bool IELoadColorManagement() {
    return true;
}

TIEICC::~TIEICC() {
    Clear();
}

void TIEICC::FreeTransform() {
    if (!fTransform)
        return;
    cmsDeleteTransform(static_cast<cmsHTRANSFORM>(fTransform));
    fTransform = nullptr;
    // Reached only when a transform existed; a call without one leaves the flag alone.
    fApplied = true;
}

void TIEICC::Clear() {
    FreeTransform();
    if (fProfile)
        cmsCloseProfile(static_cast<cmsHPROFILE>(fProfile));
    fProfile = nullptr;
    fRaw.clear();
    fRaw.shrink_to_fit();
    fDescription.clear();
    fCopyright.clear();
    // Must come after FreeTransform, which sets the flag when it deletes a transform.
    fApplied = false;
}

void TIEICC::LoadFromBuffer(const void* Data, int32_t Length) {
    // The copy is made before Clear because Data may point into fRaw itself, which Raw() hands
    // out.
    std::vector<uint8_t> raw;
    if (Data && Length > 0)
        raw.assign(static_cast<const uint8_t*>(Data), static_cast<const uint8_t*>(Data) + Length);
    Clear();
    fRaw = std::move(raw);
    Open();
}

void TIEICC::CopyFrom(const TIEICC& Source) {
    if (&Source == this)
        return;
    // Raw bytes that did not open as a profile are copied as well, and a Source with neither bytes
    // nor profile just clears this object.
    if (Source.fRaw.empty() && Source.IsValid())
        LoadSRGBProfile();
    else
        LoadFromBuffer(Source.fRaw.data(), int32_t(Source.fRaw.size()));
}

void TIEICC::Open() {
    if (!fRaw.empty())
        fProfile = cmsOpenProfileFromMem(fRaw.data(), cmsUInt32Number(fRaw.size()));
    // Runs whether or not the profile opened, so the texts depend on the raw bytes alone.
    ReadProfileTexts();
}

void TIEICC::LoadSRGBProfile() {
    Clear();
    fProfile = cmsCreate_sRGBProfile();
}

void TIEICC::SaveToStream(platform::TStream& Stream, bool RawOnly) const {
    if (!RawOnly)
        Stream.WriteLE<int32_t>(int32_t(fRaw.size()));
    if (!fRaw.empty())
        Stream.WriteBuffer(fRaw.data(), int64_t(fRaw.size()));
}

void TIEICC::ReadProfileTexts() {
    fDescription.clear();
    fCopyright.clear();
    const int64_t length = int64_t(fRaw.size());
    // The header and the tag count.
    if (length < 132)
        return;
    constexpr int32_t MaxTags = 1000, MaxText = 1000;
    // A count of 0x80000000 or more turns negative in the cast and is refused by the next test.
    const int32_t count = int32_t(platform::GetBE32(fRaw.data() + 128));
    if (count < 0 || count > MaxTags)
        return;
    // A zero-terminated text that starts at Offset and ends inside the profile.
    auto textAt = [&](int64_t Offset, std::string& Text) {
        // Offset can lie up to 12 bytes past the end, as the caller checks it before adding 8 or
        // 12, so this test must precede the iterator arithmetic.
        if (Offset >= length)
            return;
        const auto begin = fRaw.begin() + Offset;
        const auto end = std::find(begin, fRaw.end(), uint8_t(0));
        if (end != fRaw.end() && end - begin < MaxText)
            Text.assign(begin, end);
    };
    for (int32_t i = 0; i < count; ++i) {
        // Each entry has a four-byte signature, an offset and a size. Entry 2 starts at 132 + 24 =
        // 156.
        const int64_t entry = 132 + int64_t(i) * 12;
        if (entry + 12 > length)
            return;
        const uint8_t* p = fRaw.data() + entry;
        const int32_t offset = int32_t(platform::GetBE32(p + 4));
        const int32_t size = int32_t(platform::GetBE32(p + 8));
        // One entry out of range ends the scan; texts found before it are kept.
        if (offset < 0 || size < 0 || offset > length || size > length)
            return;
        if (std::memcmp(p, "cprt", 4) == 0 && size < MaxText)
            textAt(int64_t(offset) + 8, fCopyright);
        else if (std::memcmp(p, "desc", 4) == 0 && size < MaxText)
            textAt(int64_t(offset) + 12, fDescription);
    }
}

bool TIEICC::TransformPixels(TIEICC& Dest, int32_t InputCode, int32_t OutputCode, int32_t Intent,
                             int32_t Flags, const void* Input, void* Output, int32_t Count) {
    if (!(fTransform && fInputCode == InputCode && fOutputCode == OutputCode && fIntent == Intent &&
          fFlags == Flags)) {
        FreeTransform();
        if (fProfile && Dest.fProfile && CodeFits(InputCode, static_cast<cmsHPROFILE>(fProfile)) &&
            CodeFits(OutputCode, static_cast<cmsHPROFILE>(Dest.fProfile))) {
            fTransform = cmsCreateTransform(
                static_cast<cmsHPROFILE>(fProfile), ICCCodes[InputCode].Format,
                static_cast<cmsHPROFILE>(Dest.fProfile), ICCCodes[OutputCode].Format,
                INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC);
        }
        // The key is stored even when no transform could be made. A null fTransform never matches,
        // so the next call tries again.
        fInputCode = InputCode;
        fOutputCode = OutputCode;
        fIntent = Intent;
        fFlags = Flags;
    }
    if (!fTransform)
        return false;
    // Placed after the transform is made, so a Count of 0 tests a pair of codes without touching
    // the buffers.
    if (Count <= 0)
        return true;
    const auto transform = static_cast<cmsHTRANSFORM>(fTransform);
    const size_t inBytes = size_t(Count) * size_t(ICCCodes[InputCode].Bytes);
    const size_t outBytes = size_t(Count) * size_t(ICCCodes[OutputCode].Bytes);
    const auto* in = static_cast<const uint8_t*>(Input);
    auto* out = static_cast<uint8_t*>(Output);
    // Both ranges are half-open: ten RGB pixels read from byte 0 and written from byte 30 do not
    // overlap.
    const bool overlap = in < out + outBytes && out < in + inBytes;
    std::vector<uint8_t> scratchIn;
    // The signs are flipped in a copy, so the flip does not alter the caller's input. The copy
    // also removes any overlap with the output, and no second buffer is needed.
    if (InputCode == LabCode) {
        scratchIn.assign(in, in + inBytes);
        FlipLabSigns(scratchIn.data(), Count);
        in = scratchIn.data();
    }
    // In one shared buffer, gray to 16-bit RGB would write six bytes for the first pixel and
    // destroy the next five gray values before they are read.
    if (overlap && scratchIn.empty()) {
        std::vector<uint8_t> scratchOut(outBytes);
        cmsDoTransform(transform, in, scratchOut.data(), cmsUInt32Number(Count));
        std::memcpy(out, scratchOut.data(), outBytes);
    } else {
        cmsDoTransform(transform, in, out, cmsUInt32Number(Count));
    }
    if (OutputCode == LabCode)
        FlipLabSigns(out, Count);
    return true;
}

bool TIEICC::TransformBitmap(TIEBitmap& Bitmap, TIEPixelFormat TargetFormat, TIEICC& Dest) {
    const int32_t inputCode = CodeOfFormat(Bitmap.PixelFormat());
    const int32_t outputCode = CodeOfFormat(TargetFormat);
    if (inputCode < 0 || outputCode < 0)
        return false;
    const int32_t width = Bitmap.Width(), height = Bitmap.Height();
    // The rows go into a separate bitmap, so a failure leaves Bitmap unchanged.
    TIEBitmap converted;
    if (!converted.Allocate(width, height, TargetFormat))
        return false;
    for (int32_t y = 0; y < height; ++y) {
        // The first row makes the transform and later rows reuse it, as their codes stay the same.
        if (!TransformPixels(Dest, inputCode, outputCode, 0, 0, Bitmap.GetScanline(y),
                             converted.GetScanline(y), width)) {
            FreeTransform();
            return false;
        }
    }
    // This marks the profile as applied, and the next conversion has to build its transform anew.
    FreeTransform();
    // Without an alpha channel to keep, the new pixels move over instead of being copied.
    if (!Bitmap.HasAlphaChannel() && Bitmap.Location() != ieTBitmap)
        converted.TransferImageTo(&Bitmap);
    else
        Bitmap.AssignImage(&converted);
    return true;
}

} // namespace imaging
