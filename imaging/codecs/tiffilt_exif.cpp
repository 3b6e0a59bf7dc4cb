/*
 * Holds the tables that tie TIFF, EXIF and GPS tag numbers to the members of TIEEXIFFields, one
 * table for each kind of value: text, integers, rationals and UTF-16 text. A row stores no
 * metadata itself, just the tag and a way to reach the member in whichever fields object it is
 * applied to. Code elsewhere gets the tables as spans from the four functions at the end, so a
 * field is added by adding a row. The tags of one directory are spread over several tables, so
 * walking the tables one after another does not give the ascending tag order TIFF asks of a
 * directory.
 */
#include "imaging/codecs/tiffilt_exif.h"

#include "imaging/codecs/tiffilt.h"

namespace imaging {

namespace {

using F = TIEEXIFFields;
// The directory belongs to a tag's identity: GPS tags have their own small numbers, here 1 to 29,
// which mean something only inside the GPS directory.
constexpr TTIFFIFD Page = TTIFFIFD::Page, EXIF = TTIFFIFD::EXIF, GPS = TTIFFIFD::GPS;

// Rows ascend by tag within each directory. The members are given as pointers to members, so one
// row serves any fields object. The two version tags, 36864 and 40960, are UNDEFINED and the rest
// ASCII; ReadString decodes both alike, since it does not look at the type. The two flags agree in
// every row except 40960, so they cannot be treated as one.
const TEXIFStringField StringFields[] = {
    {Page, 270, &F::EXIFImageDescription, tiffASCII, false, false},
    {Page, 271, &F::EXIFMake, tiffASCII, false, false},
    {Page, 272, &F::EXIFModel, tiffASCII, false, false},
    {Page, 305, &F::EXIFSoftware, tiffASCII, false, false},
    {Page, 306, &F::EXIFDateTime, tiffASCII, false, false},
    {Page, 315, &F::EXIFArtist, tiffASCII, false, false},
    {Page, 33432, &F::EXIFCopyright, tiffASCII, false, false},
    {EXIF, 36864, &F::EXIFVersion, tiffUNDEFINED, true, true},
    {EXIF, 36867, &F::EXIFDateTimeOriginal, tiffASCII, false, false},
    {EXIF, 36868, &F::EXIFDateTimeDigitized, tiffASCII, false, false},
    {EXIF, 37520, &F::EXIFSubsecTime, tiffASCII, false, false},
    {EXIF, 37521, &F::EXIFSubsecTimeOriginal, tiffASCII, false, false},
    {EXIF, 37522, &F::EXIFSubsecTimeDigitized, tiffASCII, false, false},
    {EXIF, 40960, &F::EXIFFlashPixVersion, tiffUNDEFINED, true, false},
    {EXIF, 40964, &F::EXIFRelatedSoundFile, tiffASCII, false, false},
    {EXIF, 42016, &F::EXIFImageUniqueID, tiffASCII, false, false},
    {GPS, 1, &F::EXIFGPSLatitudeRef, tiffASCII, true, true},
    {GPS, 3, &F::EXIFGPSLongitudeRef, tiffASCII, true, true},
    {GPS, 8, &F::EXIFGPSSatellites, tiffASCII, false, false},
    {GPS, 9, &F::EXIFGPSStatus, tiffASCII, true, true},
    {GPS, 10, &F::EXIFGPSMeasureMode, tiffASCII, true, true},
    {GPS, 12, &F::EXIFGPSSpeedRef, tiffASCII, true, true},
    {GPS, 14, &F::EXIFGPSTrackRef, tiffASCII, true, true},
    {GPS, 16, &F::EXIFGPSImgDirectionRef, tiffASCII, true, true},
    {GPS, 18, &F::EXIFGPSMapDatum, tiffASCII, false, false},
    {GPS, 19, &F::EXIFGPSDestLatitudeRef, tiffASCII, true, true},
    {GPS, 21, &F::EXIFGPSDestLongitudeRef, tiffASCII, true, true},
    {GPS, 23, &F::EXIFGPSDestBearingRef, tiffASCII, true, true},
    {GPS, 25, &F::EXIFGPSDestDistanceRef, tiffASCII, true, true},
    {GPS, 29, &F::EXIFGPSDateStamp, tiffASCII, false, false},
};

// The pixel dimensions 40962 and 40963 are the LONG rows. TTIFFDirectory::ReadInteger goes by the
// type found in the file, not by this column, so a width stored there as SHORT still decodes
// correctly. For the UNDEFINED tags 41728 and 41729 it returns the first raw byte.
const TEXIFIntegerField IntegerFields[] = {
    {Page, 531, &F::EXIFYCbCrPositioning, tiffSHORT, false},
    {Page, 18246, &F::EXIFRating, tiffSHORT, true},
    {EXIF, 34850, &F::EXIFExposureProgram, tiffSHORT, false},
    {EXIF, 37383, &F::EXIFMeteringMode, tiffSHORT, false},
    {EXIF, 37384, &F::EXIFLightSource, tiffSHORT, false},
    {EXIF, 37385, &F::EXIFFlash, tiffSHORT, false},
    {EXIF, 40961, &F::EXIFColorSpace, tiffSHORT, false},
    {EXIF, 40962, &F::EXIFImageWidth, tiffLONG, false},
    {EXIF, 40963, &F::EXIFImageHeight, tiffLONG, false},
    {EXIF, 41488, &F::EXIFFocalPlaneResolutionUnit, tiffSHORT, false},
    {EXIF, 41495, &F::EXIFSensingMethod, tiffSHORT, false},
    {EXIF, 41728, &F::EXIFFileSource, tiffUNDEFINED, false},
    {EXIF, 41729, &F::EXIFSceneType, tiffUNDEFINED, false},
    {EXIF, 41986, &F::EXIFExposureMode, tiffSHORT, true},
    {EXIF, 41987, &F::EXIFWhiteBalance, tiffSHORT, true},
    {EXIF, 41989, &F::EXIFFocalLengthIn35mmFilm, tiffSHORT, true},
    {EXIF, 41990, &F::EXIFSceneCaptureType, tiffSHORT, true},
    {EXIF, 41991, &F::EXIFGainControl, tiffSHORT, true},
    {EXIF, 41992, &F::EXIFContrast, tiffSHORT, true},
    {EXIF, 41993, &F::EXIFSaturation, tiffSHORT, true},
    {EXIF, 41994, &F::EXIFSharpness, tiffSHORT, true},
    {EXIF, 41996, &F::EXIFSubjectDistanceRange, tiffSHORT, true},
};

// The explicit double& return type matters in all three macros: without it the lambda would return
// a copy, and an assignment through the accessor could not reach the member. The index is ignored
// because the row has one value.
#define IE_ONE(member) [](F& f, int32_t) -> double& { return f.member; }
// The index is not checked, so it must stay below the value count in the same row: 0 to 5 for tag
// 319, for example.
#define IE_ARRAY(member) [](F& f, int32_t i) -> double& { return f.member[size_t(i)]; }
// Makes three separate members look like an array, so degrees, minutes and seconds can be handled
// by the same loop as real arrays. Index 0 is a, 1 is b, and any other index lands on c, so an
// index past 2 would silently hit the third member.
#define IE_TRIPLE(a, b, c)                                                                         \
    [](F& f, int32_t i) -> double& { return i == 0 ? f.a : i == 1 ? f.b : f.c; }

// The third column is the number of rationals under the tag and the bound for the accessor's
// index; 6 values take 48 bytes in the file. The rows whose first flag is true, 37377, 37379 and
// 37380, are tags EXIF defines as SRATIONAL, as their values can be negative. Tag 41988 is the one
// row with -1 in place of 0, a number no unsigned RATIONAL can yield, whereas ReadRational answers
// 0 for an absent tag.
const TEXIFRationalField RationalFields[] = {
    {Page, 318, 2, IE_ARRAY(EXIFWhitePoint), 0, false, false},
    {Page, 319, 6, IE_ARRAY(EXIFPrimaryChromaticities), 0, false, false},
    {Page, 529, 3, IE_ARRAY(EXIFYCbCrCoefficients), 0, false, false},
    {Page, 532, 6, IE_ARRAY(EXIFReferenceBlackWhite), 0, false, false},
    {EXIF, 33434, 1, IE_ONE(EXIFExposureTime), 0, false, false},
    {EXIF, 33437, 1, IE_ONE(EXIFFNumber), 0, false, false},
    {EXIF, 37122, 1, IE_ONE(EXIFCompressedBitsPerPixel), 0, false, false},
    {EXIF, 37377, 1, IE_ONE(EXIFShutterSpeedValue), 0, true, false},
    {EXIF, 37378, 1, IE_ONE(EXIFApertureValue), 0, false, false},
    {EXIF, 37379, 1, IE_ONE(EXIFBrightnessValue), 0, true, false},
    {EXIF, 37380, 1, IE_ONE(EXIFExposureBiasValue), 0, true, false},
    {EXIF, 37381, 1, IE_ONE(EXIFMaxApertureValue), 0, false, false},
    {EXIF, 37382, 1, IE_ONE(EXIFSubjectDistance), 0, false, false},
    {EXIF, 37386, 1, IE_ONE(EXIFFocalLength), 0, false, false},
    {EXIF, 41486, 1, IE_ONE(EXIFFocalPlaneXResolution), 0, false, false},
    {EXIF, 41487, 1, IE_ONE(EXIFFocalPlaneYResolution), 0, false, false},
    {EXIF, 41493, 1, IE_ONE(EXIFExposureIndex), 0, false, false},
    {EXIF, 41988, 1, IE_ONE(EXIFDigitalZoomRatio), -1, false, true},
    {GPS, 2, 3, IE_TRIPLE(EXIFGPSLatitudeDegree, EXIFGPSLatitudeMinute, EXIFGPSLatitudeSecond), 0,
     false, false},
    {GPS, 4, 3, IE_TRIPLE(EXIFGPSLongitudeDegree, EXIFGPSLongitudeMinute, EXIFGPSLongitudeSecond),
     0, false, false},
    {GPS, 6, 1, IE_ONE(EXIFGPSAltitude), 0, false, false},
    {GPS, 7, 3, IE_TRIPLE(EXIFGPSTimeStampHour, EXIFGPSTimeStampMinute, EXIFGPSTimeStampSecond), 0,
     false, false},
    {GPS, 11, 1, IE_ONE(EXIFGPSDOP), 0, false, false},
    {GPS, 13, 1, IE_ONE(EXIFGPSSpeed), 0, false, false},
    {GPS, 15, 1, IE_ONE(EXIFGPSTrack), 0, false, false},
    {GPS, 17, 1, IE_ONE(EXIFGPSImgDirection), 0, false, false},
    {GPS, 20, 3,
     IE_TRIPLE(EXIFGPSDestLatitudeDegree, EXIFGPSDestLatitudeMinute, EXIFGPSDestLatitudeSecond), 0,
     false, false},
    {GPS, 22, 3,
     IE_TRIPLE(EXIFGPSDestLongitudeDegree, EXIFGPSDestLongitudeMinute, EXIFGPSDestLongitudeSecond),
     0, false, false},
    {GPS, 24, 1, IE_ONE(EXIFGPSDestBearing), 0, false, false},
    {GPS, 26, 1, IE_ONE(EXIFGPSDestDistance), 0, false, false},
};

#undef IE_ONE
#undef IE_ARRAY
#undef IE_TRIPLE

// These rows need neither a directory nor a type column: the XP tags belong to the main image
// directory, and ReadUTF16 decodes their bytes without looking at the type.
const TEXIFUTF16Field UTF16Fields[] = {
    {40091, &F::EXIFXPTitle},    {40092, &F::EXIFXPComment}, {40093, &F::EXIFXPAuthor},
    {40094, &F::EXIFXPKeywords}, {40095, &F::EXIFXPSubject},
};

} // namespace

// The span refers to a static table, so it stays valid for the whole run and nothing is copied.
// Its length comes from the array, so no separate count has to be kept in step.
std::span<const TEXIFStringField> EXIFStringFields() {
    return StringFields;
}
std::span<const TEXIFIntegerField> EXIFIntegerFields() {
    return IntegerFields;
}
// The rows are const, but their accessors hand out writable references into the fields object
// passed to them, so that object must outlive the reference.
std::span<const TEXIFRationalField> EXIFRationalFields() {
    return RationalFields;
}
std::span<const TEXIFUTF16Field> EXIFUTF16Fields() {
    return UTF16Fields;
}

} // namespace imaging
