#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/codecs/iecodecdefs.h"
#include "imaging/codecs/iecodecglobals.h"
#include "imaging/codecs/ietagshandler.h"
#include "imaging/core/hyiedefs.h"
#include "imaging/core/ieannot.h"
#include "imaging/core/iedicomtags.h"
#include "imaging/core/ieicc.h"
#include "imaging/core/iemarkers.h"

// The per-image I/O parameter record: what a reader found in a file (size, bits, resolution,
// page count, per-format header values, metadata) and what a writer is to produce (per-format
// options). Each I/O component owns one; the codecs read and write its fields directly; other
// code makes owner-less records. A record belongs to one thread at a time.
//
// The metadata holders (JPEG markers, IPTC records, the EXIF maker-note directory, imaging
// annotations and ICC profiles) are the metadata unit's classes: that unit adds them here as
// owned members, with their steps in ResetInfo, ResetEXIF, SetDefaultParams and Assign.
namespace platform {
class TBitmap;
}

namespace imaging {

class TIEBitmap;

// The component a parameter record belongs to, as the record sees it: the platform bitmap the
// component works on and the view that shows the image's resolution. The I/O component is one.
class TIOParamsOwner {
public:
    // The wrapped platform bitmap, or nil.
    virtual platform::TBitmap* Bitmap() const = 0;
    // Passes a new horizontal or vertical resolution to the attached view, if any.
    virtual void SetViewResolutionX(int32_t Value) = 0;
    virtual void SetViewResolutionY(int32_t Value) = 0;

protected:
    ~TIOParamsOwner() = default;
};

// The EXIF and GPS fields, their reset values as initializers (-1 where absent is told apart).
struct TIEEXIFFields {
    bool EXIFPresent = false;
    std::string EXIFImageDescription, EXIFMake, EXIFModel;
    // Stored as they come; SetEXIFXResolution / SetEXIFYResolution also set the resolution.
    double EXIFXResolution = 0, EXIFYResolution = 0;
    int32_t EXIFResolutionUnit = 0;
    std::string EXIFSoftware, EXIFArtist, EXIFDateTime;
    std::array<double, 2> EXIFWhitePoint{};
    std::array<double, 6> EXIFPrimaryChromaticities{};
    std::array<double, 3> EXIFYCbCrCoefficients{};
    int32_t EXIFYCbCrPositioning = 0;
    std::array<double, 6> EXIFReferenceBlackWhite{};
    std::string EXIFCopyright;
    double EXIFExposureTime = 0, EXIFFNumber = 0;
    int32_t EXIFExposureProgram = 0;
    std::array<int32_t, 2> EXIFISOSpeedRatings{};
    std::string EXIFVersion, EXIFDateTimeOriginal, EXIFDateTimeDigitized;
    double EXIFCompressedBitsPerPixel = 0, EXIFShutterSpeedValue = 0, EXIFApertureValue = 0,
           EXIFBrightnessValue = 0, EXIFExposureBiasValue = 0, EXIFMaxApertureValue = 0,
           EXIFSubjectDistance = 0;
    int32_t EXIFMeteringMode = 0, EXIFLightSource = 0, EXIFFlash = 0;
    double EXIFFocalLength = 0;
    std::string EXIFSubsecTime, EXIFSubsecTimeOriginal, EXIFSubsecTimeDigitized,
        EXIFFlashPixVersion;
    int32_t EXIFColorSpace = 0, EXIFImageWidth = 0, EXIFImageHeight = 0;
    std::string EXIFRelatedSoundFile;
    double EXIFFocalPlaneXResolution = 0, EXIFFocalPlaneYResolution = 0;
    int32_t EXIFFocalPlaneResolutionUnit = 0;
    double EXIFExposureIndex = 0;
    int32_t EXIFSensingMethod = 0, EXIFFileSource = 0, EXIFSceneType = 0;
    std::string EXIFUserCommentCharset, EXIFUserComment;
    int32_t EXIFRating = -1;
    std::string EXIFXPTitle, EXIFXPComment, EXIFXPAuthor, EXIFXPKeywords, EXIFXPSubject;
    int32_t EXIFExposureMode = -1, EXIFWhiteBalance = -1;
    double EXIFDigitalZoomRatio = -1;
    int32_t EXIFFocalLengthIn35mmFilm = -1, EXIFSceneCaptureType = -1, EXIFGainControl = -1,
            EXIFContrast = -1, EXIFSaturation = -1, EXIFSharpness = -1,
            EXIFSubjectDistanceRange = -1;
    std::string EXIFImageUniqueID;
    std::string EXIFGPSVersionID, EXIFGPSLatitudeRef;
    double EXIFGPSLatitudeDegree = 0, EXIFGPSLatitudeMinute = 0, EXIFGPSLatitudeSecond = 0;
    std::string EXIFGPSLongitudeRef;
    double EXIFGPSLongitudeDegree = 0, EXIFGPSLongitudeMinute = 0, EXIFGPSLongitudeSecond = 0;
    std::string EXIFGPSAltitudeRef;
    double EXIFGPSAltitude = 0;
    double EXIFGPSTimeStampHour = 0, EXIFGPSTimeStampMinute = 0, EXIFGPSTimeStampSecond = 0;
    std::string EXIFGPSSatellites, EXIFGPSStatus, EXIFGPSMeasureMode;
    double EXIFGPSDOP = 0;
    std::string EXIFGPSSpeedRef;
    double EXIFGPSSpeed = 0;
    std::string EXIFGPSTrackRef;
    double EXIFGPSTrack = 0;
    std::string EXIFGPSImgDirectionRef;
    double EXIFGPSImgDirection = 0;
    std::string EXIFGPSMapDatum, EXIFGPSDestLatitudeRef;
    double EXIFGPSDestLatitudeDegree = 0, EXIFGPSDestLatitudeMinute = 0,
           EXIFGPSDestLatitudeSecond = 0;
    std::string EXIFGPSDestLongitudeRef;
    double EXIFGPSDestLongitudeDegree = 0, EXIFGPSDestLongitudeMinute = 0,
           EXIFGPSDestLongitudeSecond = 0;
    std::string EXIFGPSDestBearingRef;
    double EXIFGPSDestBearing = 0;
    std::string EXIFGPSDestDistanceRef;
    double EXIFGPSDestDistance = 0;
    std::string EXIFGPSDateStamp;
};

// The plain fields with their defaults as initializers (SetDefaultParams restores them).
struct TIOParamsFields {
    // General
    int32_t BitsPerSample = 8;
    std::string FileName;
    int32_t SamplesPerPixel = 3;
    TIEFileFormat FileType = iefUnknown;
    int32_t StoredWidth = 0, StoredHeight = 0;
    // TIFF
    uint8_t TIFFCompression = 0;
    int32_t TIFFImageIndex = 0;
    int32_t TIFFSubImageIndex = -1;
    uint8_t TIFFPhotometric = 2;
    int32_t TIFFPlanarConfig = 1;
    int32_t TIFFXPosition = 0, TIFFYPosition = 0;
    int32_t TIFFTileIndex = -1;
    std::string TIFFDocumentName, TIFFImageDescription, TIFFPageName;
    int32_t TIFFPageNumber = -1, TIFFPageCount = -1;
    bool TIFFApplyOrientation = false;
    int32_t TIFFJPEGQuality = 80;
    uint8_t TIFFJPEGColorSpace = 2;
    int32_t TIFFDeflateLevel = 1;
    int32_t TIFFImageCount = 0;
    int32_t TIFFFillOrder = 1;
    bool TIFFByteOrder = true;
    TTIFFLZWDecompressor TIFFLZWDecoder = IETIFFLZWDecoder;
    TTIFFLZWCompressor TIFFLZWEncoder = IETIFFLZWEncoder;
    // DCX and GIF
    int32_t DCXImageIndex = 0;
    std::string GIFVersion = "GIF89a";
    int32_t GIFImageIndex = 0;
    int32_t GIFFrameLeft = 0, GIFFrameTop = 0;
    int32_t GIFDelayTime = 0;
    bool GIFHasTransparentColor = false;
    TIERGBPixel GIFTransparentColor{0, 0, 0};
    bool GIFInterlaced = false;
    int32_t GIFScreenWidth = 0, GIFScreenHeight = 0;
    TIERGBPixel GIFBackground{0, 0, 0};
    int32_t GIFAspectByte = 0;
    std::vector<std::string> GIFComments;
    uint8_t GIFDisposal = 2;
    int32_t GIFImageCount = 0;
    TGIFLZWDecompressor GIFLZWDecoder = IEGIFLZWDecoder;
    TGIFLZWCompressor GIFLZWEncoder = IEGIFLZWEncoder;
    // JPEG
    uint8_t JPEGColorSpace = 2;
    int32_t JPEGQuality = 80;
    uint8_t JPEGDCTMethod = 0;
    uint8_t JPEGChromaSubsampling = 1;
    bool JPEGOptimizeCoding = false;
    int32_t JPEGSmoothing = 0;
    bool JPEGProgressive = false;
    uint8_t JPEGScale = 1;
    int32_t JPEGAppliedScale = 1;
    bool JPEGApplyOrientation = false;
    // JPEG 2000, PCX, BMP
    uint8_t J2000ColorSpace = 1;
    double J2000Rate = 1.0;
    uint8_t J2000ProgressionOrder = 0;
    int32_t PCXVersion = 5;
    bool PCXCompression = true;
    uint8_t BMPHeaderKind = 1;
    uint8_t BMPCompression = 0;
    bool BMPReadAlpha = false;
    // ICO and CUR
    int32_t ICOImageIndex = 0;
    TIERGBPixel ICOBackground{255, 255, 255};
    int32_t CURImageIndex = 0;
    int32_t CURHotSpotX = 0, CURHotSpotY = 0;
    TIERGBPixel CURBackground{255, 255, 255};
    // Icon images to write: a pair with zero width ends the list.
    std::array<std::array<int32_t, 2>, 16> ICOImageSizes{{{64, 64}}};
    std::array<int32_t, 16> ICOImageDepths{8};
    // PNG, TGA
    bool PNGInterlaced = false;
    TIERGBPixel PNGBackground{0, 0, 0};
    uint8_t PNGRowFilter = 0;
    int32_t PNGCompressionLevel = 5;
    std::vector<std::string> PNGTextKeys, PNGTextValues;
    int32_t TGAOriginX = 0, TGAOriginY = 0;
    bool TGARunLength = true;
    std::string TGAImageID, TGAAuthor;
    double TGADate = 0; // days since 1899-12-30; SetDefaultParams sets today's date
    std::string TGAJobName;
    TIERGBPixel TGAKeyColor{0, 0, 0};
    double TGAAspectRatio = 1.0;
    double TGAGamma = 2.2;
    bool TGAWriteGray = false;
    // Metadata
    std::vector<std::string> PXMComments;
    // Media, PostScript, PDF, camera RAW, headerless pixels, PSD
    int32_t VideoFrameCount = 0;
    int32_t VideoFrameDelay = 0;
    int32_t DICOMImageCount = 0;
    int32_t PSPageWidth = 595, PSPageHeight = 842;
    uint8_t PSZazodEdcoding = 1;
    std::string PSTitle = "No Title";
    int32_t PDFPageWidth = 595, PDFPageHeight = 842;
    uint8_t PDFZazodEdcoding = 2;
    std::string PDFTitle, PDFAuthor, PDFSubject, PDFKeywords, PDFCreator, PDFProducer;
    bool RAWHalfSize = false;
    double RAWGamma = 0.6;
    double RAWBright = 1.0;
    double RAWRedScale = 1.0, RAWBlueScale = 1.0;
    bool RAWQuickInterpolate = true;
    bool RAWUseAutoWB = false, RAWUseCameraWB = false;
    bool RAWFourColorRGB = false;
    bool RAWLoadPreview = false;
    bool RAWMatchColors = false;
    std::string RAWCamera;
    bool RawPixelsBGR = false;
    bool RawPixelsPlanar = false;
    int32_t RawPixelsRowAlign = 8;
    int32_t RawPixelsHeaderSize = 0;
    bool PSDReadLayers = false;
    bool PSDLayersReplace = true;
    std::string XMPPacket;
    bool NativePixelFormat = false;
    // The file's palette (blue, green, red entries); empty when the file has none.
    std::vector<TIERGBPixel> FilePalette;
};

class TIOParamsVals : public TIOParamsFields, public TIEEXIFFields {
public:
    // Owner may be nil; an owned record passes resolution changes to the owner's view.
    explicit TIOParamsVals(TIOParamsOwner* Owner);
    ~TIOParamsVals();
    TIOParamsVals(const TIOParamsVals&) = delete;
    TIOParamsVals& operator=(const TIOParamsVals&) = delete;

    TIOParamsOwner* OwnerIO() const { return fOwnerIO; }

    // Every default; with an owner the resolution becomes IEDefaultDPIX/Y and, when the owner
    // wraps a platform bitmap, the size that bitmap's. Owner-less records keep size and
    // resolution.
    void SetDefaultParams();
    // Before every load: clears what the last file told (metadata, texts, EXIF) and keeps the
    // options.
    void ResetInfo();
    // EXIF and GPS fields to their reset values, the EXIF thumbnail freed.
    void ResetEXIF();
    // Copies every field and owned holder by value; keeps OwnerIO and the JPEG warning counts.
    // Resolution and indexes go through their setters.
    void Assign(const TIOParamsVals& Source);

    int32_t Width = 0, Height = 0;

    int32_t DpiX() const { return fDpiX; }
    int32_t DpiY() const { return fDpiY; }
    // Store the value, also as EXIFXResolution / EXIFYResolution, and pass it to the owner's
    // attached view.
    void SetDpiX(int32_t Value);
    void SetDpiY(int32_t Value);
    // Both resolutions (and their EXIF copies) without telling the view.
    void StoreDpi(int32_t X, int32_t Y);
    // SetDpiX / SetDpiY with the integer part, then the Double stored.
    void SetEXIFXResolution(double Value);
    void SetEXIFYResolution(double Value);

    int32_t ImageIndex() const { return fImageIndex; }
    // Also TIFFImageIndex, DCXImageIndex, GIFImageIndex, ICOImageIndex and CURImageIndex.
    void SetImageIndex(int32_t Value);
    int32_t ImageCount() const { return fImageCount; }
    // Also TIFFImageCount, VideoFrameCount, GIFImageCount and DICOMImageCount.
    void SetImageCount(int32_t Value);

    // One flag under two names.
    bool ThumbnailOnly() const { return fThumbnailOnly; }
    bool JPEGLoadEXIFThumbnail() const { return fThumbnailOnly; }
    void SetThumbnailOnly(bool Value) { fThumbnailOnly = Value; }
    void SetJPEGLoadEXIFThumbnail(bool Value) { fThumbnailOnly = Value; }

    // One orientation under two names (TIFF tag 274, EXIF orientation).
    int32_t TIFFOrientation() const { return fOrientation; }
    int32_t EXIFOrientation() const { return fOrientation; }
    void SetTIFFOrientation(int32_t Value) { fOrientation = Value; }
    void SetEXIFOrientation(int32_t Value) { fOrientation = Value; }

    int32_t FilePaletteCount() const { return int32_t(FilePalette.size()); }

    // The EXIF thumbnail, owned; nil when none.
    std::unique_ptr<TIEBitmap> EXIFThumbnail;
    // Tags of the last DICOM file.
    TIEDICOMTags DICOMTags;

    // Metadata holders, owned. JPEG markers kept from the file and written back; IPTC records;
    // the EXIF maker note as a TIFF directory.
    TIEMarkerList JPEGMarkerList;
    TIEIPTCInfoList IPTCInfoList;
    TIETagsHandler EXIFMakerNote;
    // Made on first use by the getters below; nil until then. SourceProfile is the file's
    // embedded profile, TargetProfile the destination (sRGB when made by its getter),
    // FallbackProfile the source for images without a valid embedded one.
    std::unique_ptr<TIEImagingAnnot> ImagingAnnot;
    std::unique_ptr<TIEICC> SourceProfile, TargetProfile, FallbackProfile;
    // Create on first use: the annotations with this record as parent, the source and fallback
    // profiles empty, the target profile as sRGB.
    TIEImagingAnnot* GetImagingAnnot();
    TIEICC* GetSourceProfile();
    TIEICC* GetTargetProfile();
    TIEICC* GetFallbackProfile();

    // Counted by the JPEG decoder during the last read: never reset by SetDefaultParams,
    // ResetInfo or copied by Assign.
    int32_t JPEGWarningCount = 0;
    int32_t JPEGLastWarning = 0;

private:
    TIOParamsOwner* fOwnerIO;
    int32_t fDpiX = 0, fDpiY = 0;
    int32_t fImageIndex = 0, fImageCount = 0;
    bool fThumbnailOnly = false;
    int32_t fOrientation = 1;
};

} // namespace imaging
