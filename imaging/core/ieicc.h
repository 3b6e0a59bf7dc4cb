#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/hyiedefs.h"

namespace platform {
class TStream;
}

// One ICC colour profile: the raw bytes as found in an image file, the profile opened in
// Little CMS, and one cached transform from this profile to another TIEICC. Readers and writers
// load and save the raw bytes; the colour-row converter and the Photoshop reader convert pixels.
// An object belongs to one thread at a time.
namespace imaging {

class TIEBitmap;

// Pixel codes of a conversion (the caller's layout):
//   0 R,G,B bytes            1 B,G,R bytes (TIERGBPixel)     2 CMYK bytes, inverted (ieCMYK)
//   3 six bytes, C,M,Y,K ink amounts first                   4 L,a,b bytes, a and b signed
//   5 one gray byte          6 R,G,B 16-bit native          7 R,G,B 16-bit big-endian
//   8 three bytes of any three-channel colour space
// A code that does not fit the profile's colour space gives no transform.
enum : int32_t { IEICCCodeCount = 9 };

// Little CMS needs no module to load: always True.
bool IELoadColorManagement();

class TIEICC {
public:
    TIEICC() = default;
    ~TIEICC();
    TIEICC(const TIEICC&) = delete;
    TIEICC& operator=(const TIEICC&) = delete;

    // Replaces the profile by a copy of Length bytes and opens it. A profile Little CMS
    // rejects stays closed (IsValid False) and its raw bytes are still kept and saved.
    void LoadFromBuffer(const void* Data, int32_t Length);
    // The same with Source's raw bytes (a valid Source without raw bytes is the built-in sRGB
    // profile, which is opened again).
    void CopyFrom(const TIEICC& Source);
    // The 32-bit little-endian length (unless RawOnly), then the raw bytes.
    void SaveToStream(platform::TStream& Stream, bool RawOnly) const;
    // Closes transform and profile, frees the raw bytes, clears the applied flag.
    void Clear();
    // Opens the built-in sRGB profile (the raw bytes stay empty).
    void LoadSRGBProfile();

    bool IsValid() const { return fProfile != nullptr; }
    bool HasTransform() const { return fTransform != nullptr; }
    // Deletes the transform; a deleted transform marks the profile as applied.
    void FreeTransform();
    // Set whenever a transform has been deleted: the profile has been used for a conversion.
    bool IsApplied() const { return fApplied; }

    const std::vector<uint8_t>& Raw() const { return fRaw; }
    // Texts of the "desc" and "cprt" tags of the raw profile.
    const std::string& Description() const { return fDescription; }
    const std::string& Copyright() const { return fCopyright; }

    // Converts Count pixels of InputCode at Input into OutputCode at Output through the
    // transform from this profile to Dest's; Input and Output may be the same or overlap.
    // The transform is reused while the codes, Intent and Flags stay the same (Intent and Flags
    // only key the cache: Little CMS always gets the perceptual intent). False when no
    // transform can be made; Count 0 still makes it.
    bool TransformPixels(TIEICC& Dest, int32_t InputCode, int32_t OutputCode, int32_t Intent,
                         int32_t Flags, const void* Input, void* Output, int32_t Count);
    // Converts an ie8g, ie24RGB, ieCMYK, ieRGB48 or ieCIELab bitmap in place into TargetFormat
    // (one of those) through the transform to Dest, then frees the transform. False, with the
    // bitmap as it was, for other formats or when a row fails.
    bool TransformBitmap(TIEBitmap& Bitmap, TIEPixelFormat TargetFormat, TIEICC& Dest);

private:
    void Open();
    void ReadProfileTexts();

    std::vector<uint8_t> fRaw;
    void* fProfile = nullptr;   // cmsHPROFILE
    void* fTransform = nullptr; // cmsHTRANSFORM
    int32_t fInputCode = -1, fOutputCode = -1, fIntent = 0, fFlags = 0;
    bool fApplied = false;
    std::string fDescription, fCopyright;
};

} // namespace imaging
