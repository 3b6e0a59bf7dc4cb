/*
 * Holds the parameters of one image: the plain fields, the metadata lists, the ICC profiles and
 * the link to an optional owner. The plain fields sit in base structs that are reset or copied as
 * a block, while owned objects are reset or deep-copied one by one. Resolution, image index and
 * image count each exist in several fields, and the setters write them together; code that needs
 * the copies to differ must write the single fields after calling the setter.
 */
#include "imaging/codecs/zazodedio_params.h"

#include "imaging/core/iebitmap.h"
#include "platform/gui/Bitmap.h"

#include <algorithm>
#include <ctime>

namespace imaging {

namespace {

// Today's date as a day count from 1899-12-30 (the date-time fields' origin).
double Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Days from 1970-01-01 to the local calendar date, then the origin's offset.
    std::tm midnight{};
    // Only the date parts are copied, so timegm sees midnight UTC and the division by 86400 is
    // exact. For 2 January 1970 that gives 1 day, and 25570 is answered.
    midnight.tm_year = local.tm_year;
    midnight.tm_mon = local.tm_mon;
    midnight.tm_mday = local.tm_mday;
    const auto days = int64_t(timegm(&midnight) / 86400);
    return double(days + 25569);
}

// The integer part, held to the Integer range (NaN gives 0).
int32_t IntegerPart(double value) {
    // NaN is the one value unequal to itself. It has to be caught here, because clamp would let it
    // through and converting it to an integer is undefined.
    if (!(value == value))
        return 0;
    // Held to the range before the cast, since casting an out-of-range double is undefined as
    // well: 72.9 gives 72 and 1e12 gives 2147483647.
    return int32_t(std::clamp(value, -2147483648.0, 2147483647.0));
}

} // namespace

TIOParamsVals::TIOParamsVals(TIOParamsOwner* Owner) : fOwnerIO(Owner) {
    SetDefaultParams();
}

TIOParamsVals::~TIOParamsVals() = default;

void TIOParamsVals::SetDefaultParams() {
    // Resets the whole block of plain fields to their initialisers. It comes first so that nothing
    // set below is overwritten.
    static_cast<TIOParamsFields&>(*this) = TIOParamsFields{};
    TGADate = Today();
    // Without an owner there is no bitmap to take a size from, and the default resolution is not
    // set here. With one, the setters also pass the resolution on to the owner.
    if (fOwnerIO) {
        if (const platform::TBitmap* bitmap = fOwnerIO->Bitmap()) {
            Width = bitmap->Width();
            Height = bitmap->Height();
        }
        SetDpiX(IEDefaultDPIX);
        SetDpiY(IEDefaultDPIY);
    }
    SetImageIndex(0);
    SetImageCount(0);
    fThumbnailOnly = false;
    fOrientation = 1;
    JPEGMarkerList.Clear();
    ResetEXIF();
    DICOMTags.Clear();
    IPTCInfoList.Clear();
    ImagingAnnot.reset();
    SourceProfile.reset();
    TargetProfile.reset();
    FallbackProfile.reset();
}

// Drops the descriptive data that came with an image. Unlike SetDefaultParams, it keeps the target
// and fallback profiles, the image index and count, and the orientation.
void TIOParamsVals::ResetInfo() {
    IPTCInfoList.Clear();
    ImagingAnnot.reset();
    JPEGMarkerList.Clear();
    ResetEXIF();
    GIFComments.clear();
    DICOMTags.Clear();
    PNGTextKeys.clear();
    PNGTextValues.clear();
    TIFFDocumentName.clear();
    TIFFImageDescription.clear();
    TIFFPageName.clear();
    TGAImageID.clear();
    TGAAuthor.clear();
    TGAJobName.clear();
    PXMComments.clear();
    XMPPacket.clear();
    SourceProfile.reset();
}

void TIOParamsVals::ResetEXIF() {
    static_cast<TIEEXIFFields&>(*this) = TIEEXIFFields{};
    EXIFThumbnail.reset();
    EXIFMakerNote.Clear();
    for (int32_t i = 0; i < JPEGMarkerList.Count(); ++i) {
        // 0xE1 is the APP1 marker, which XMP packets use as well, so the content is tested too.
        // The search stops at the first match, so the index is not used after the deletion has
        // shifted the list.
        if (JPEGMarkerList.MarkerType(i) == 0xE1 &&
            IEIsEXIFBlock(JPEGMarkerList.MarkerData(i), JPEGMarkerList.MarkerLength(i))) {
            JPEGMarkerList.DeleteMarker(i);
            break;
        }
    }
}

void TIOParamsVals::Assign(const TIOParamsVals& Source) {
    // Needed for correctness, not just speed: the resets below would destroy the thumbnail,
    // annotation and profiles before they could be copied from the same object.
    if (&Source == this)
        return;
    static_cast<TIOParamsFields&>(*this) = Source;
    static_cast<TIEEXIFFields&>(*this) = Source;
    Width = Source.Width;
    Height = Source.Height;
    // SetDpiX and SetDpiY overwrite the EXIF resolutions with whole numbers, so the exact values
    // are put back afterwards; 72.5 would otherwise arrive as 72. The owner link is not copied,
    // and the setters inform this object's own owner.
    const double exifX = Source.EXIFXResolution, exifY = Source.EXIFYResolution;
    SetDpiX(Source.DpiX());
    SetDpiY(Source.DpiY());
    EXIFXResolution = exifX;
    EXIFYResolution = exifY;
    SetImageIndex(Source.ImageIndex());
    SetImageCount(Source.ImageCount());
    // The per-format indexes and counts may differ from the shared ones: copied after.
    TIFFImageIndex = Source.TIFFImageIndex;
    DCXImageIndex = Source.DCXImageIndex;
    GIFImageIndex = Source.GIFImageIndex;
    ICOImageIndex = Source.ICOImageIndex;
    CURImageIndex = Source.CURImageIndex;
    TIFFImageCount = Source.TIFFImageCount;
    VideoFrameCount = Source.VideoFrameCount;
    GIFImageCount = Source.GIFImageCount;
    DICOMImageCount = Source.DICOMImageCount;
    fThumbnailOnly = Source.fThumbnailOnly;
    fOrientation = Source.fOrientation;
    DICOMTags.CopyFrom(Source.DICOMTags);
    EXIFThumbnail.reset();
    if (Source.EXIFThumbnail) {
        EXIFThumbnail = std::make_unique<TIEBitmap>();
        EXIFThumbnail->Assign(Source.EXIFThumbnail.get());
    }
    JPEGMarkerList.Assign(&Source.JPEGMarkerList);
    IPTCInfoList.Assign(&Source.IPTCInfoList);
    IPTCInfoList.ItemsEdited = Source.IPTCInfoList.ItemsEdited;
    EXIFMakerNote.Assign(Source.EXIFMakerNote);
    ImagingAnnot.reset();
    if (Source.ImagingAnnot) {
        // Going through the getter creates the annotation with this object as its Parent, not the
        // source's.
        GetImagingAnnot()->CopyFrom(*Source.ImagingAnnot);
        ImagingAnnot->UserChanged = Source.ImagingAnnot->UserChanged;
    }
    // Profiles by value: a copy of the raw bytes, opened anew.
    for (auto [mine, theirs] : {std::pair{&SourceProfile, &Source.SourceProfile},
                                std::pair{&TargetProfile, &Source.TargetProfile},
                                std::pair{&FallbackProfile, &Source.FallbackProfile}}) {
        // Reset before the test, so a profile that is nil in Source ends up nil here as well.
        mine->reset();
        if (*theirs) {
            *mine = std::make_unique<TIEICC>();
            (*mine)->CopyFrom(**theirs);
        }
    }
}

TIEImagingAnnot* TIOParamsVals::GetImagingAnnot() {
    if (!ImagingAnnot) {
        ImagingAnnot = std::make_unique<TIEImagingAnnot>();
        ImagingAnnot->Parent = this;
    }
    return ImagingAnnot.get();
}

TIEICC* TIOParamsVals::GetSourceProfile() {
    // The profile created here has nothing loaded into it, so a non-nil answer does not mean a
    // usable profile; callers test IsValid.
    if (!SourceProfile)
        SourceProfile = std::make_unique<TIEICC>();
    return SourceProfile.get();
}

TIEICC* TIOParamsVals::GetTargetProfile() {
    // sRGB is loaded only on creation; a target that is already set is answered unchanged.
    if (!TargetProfile) {
        TargetProfile = std::make_unique<TIEICC>();
        TargetProfile->LoadSRGBProfile();
    }
    return TargetProfile.get();
}

TIEICC* TIOParamsVals::GetFallbackProfile() {
    if (!FallbackProfile)
        FallbackProfile = std::make_unique<TIEICC>();
    return FallbackProfile.get();
}

// Keeps the shared value, the EXIF value and the owner's view resolution in step.
void TIOParamsVals::SetDpiX(int32_t Value) {
    fDpiX = Value;
    EXIFXResolution = Value;
    if (fOwnerIO)
        fOwnerIO->SetViewResolutionX(Value);
}

void TIOParamsVals::SetDpiY(int32_t Value) {
    fDpiY = Value;
    EXIFYResolution = Value;
    if (fOwnerIO)
        fOwnerIO->SetViewResolutionY(Value);
}

// Sets the same fields as SetDpiX and SetDpiY but leaves the owner's view resolution alone.
void TIOParamsVals::StoreDpi(int32_t X, int32_t Y) {
    fDpiX = X;
    fDpiY = Y;
    EXIFXResolution = X;
    EXIFYResolution = Y;
}

void TIOParamsVals::SetEXIFXResolution(double Value) {
    // The setter has to run first, because it stores the whole number in EXIFXResolution: 72.5
    // leaves DpiX at 72 and the EXIF field at 72.5.
    SetDpiX(IntegerPart(Value));
    EXIFXResolution = Value;
}

void TIOParamsVals::SetEXIFYResolution(double Value) {
    SetDpiY(IntegerPart(Value));
    EXIFYResolution = Value;
}

void TIOParamsVals::SetImageIndex(int32_t Value) {
    // Overwrites every per-format index, so a format-specific value has to be set after this call,
    // as Assign does.
    fImageIndex = Value;
    TIFFImageIndex = DCXImageIndex = GIFImageIndex = ICOImageIndex = CURImageIndex = Value;
}

void TIOParamsVals::SetImageCount(int32_t Value) {
    fImageCount = Value;
    TIFFImageCount = VideoFrameCount = GIFImageCount = DICOMImageCount = Value;
}

} // namespace imaging
