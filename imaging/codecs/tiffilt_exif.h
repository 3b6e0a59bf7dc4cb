#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imaging/codecs/zazodedio_params.h"

// The EXIF and GPS fields of the parameter record and where they sit in a TIFF file, one table
// row each, shared by the TIFF reader and writer.
namespace imaging {

// Which directory a field belongs to.
enum class TTIFFIFD : uint8_t { Page, EXIF, GPS };

// Texts. ASCII rows skip empty texts and end longer ones with a zero; "in entry" rows (GPS
// references, versions) write exactly their bytes, Always even when empty.
struct TEXIFStringField {
    TTIFFIFD IFD;
    uint16_t Tag;
    std::string TIEEXIFFields::*Field;
    uint16_t WriteType;
    bool InEntry, Always;
};
// Integers, written as WriteType (SHORT, LONG, or UNDEFINED of one byte); SkipNegative rows
// (the -1 defaults) are read with that default and written only when 0 or more.
struct TEXIFIntegerField {
    TTIFFIFD IFD;
    uint16_t Tag;
    int32_t TIEEXIFFields::*Field;
    uint16_t WriteType;
    bool SkipNegative;
};
// Rationals of Count elements; Element gives field i. A missing tag leaves the fields at
// Default; SkipNegative rows are written only when the first element is 0 or more.
struct TEXIFRationalField {
    TTIFFIFD IFD;
    uint16_t Tag;
    int32_t Count;
    double& (*Element)(TIEEXIFFields& Fields, int32_t Index);
    double Default;
    bool Signed, SkipNegative;
};
// UTF-16 texts of the page IFD (the XP tags).
struct TEXIFUTF16Field {
    uint16_t Tag;
    std::string TIEEXIFFields::*Field;
};

std::span<const TEXIFStringField> EXIFStringFields();
std::span<const TEXIFIntegerField> EXIFIntegerFields();
std::span<const TEXIFRationalField> EXIFRationalFields();
std::span<const TEXIFUTF16Field> EXIFUTF16Fields();

// Tags with their own rules.
constexpr uint16_t tagImageWidth = 256, tagImageLength = 257, tagBitsPerSample = 258,
                   tagCompression = 259, tagPhotometric = 262, tagFillOrder = 266,
                   tagDocumentName = 269, tagImageDescription = 270, tagOrientation = 274,
                   tagSamplesPerPixel = 277, tagXResolution = 282, tagYResolution = 283,
                   tagPlanarConfig = 284, tagPageName = 285, tagXPosition = 286, tagYPosition = 287,
                   tagT4Options = 292, tagResolutionUnit = 296, tagPageNumber = 297,
                   tagColorMap = 320, tagTileWidth = 322, tagTileLength = 323, tagSubIFDs = 330,
                   tagXMP = 700, tagAnnotations = 32932, tagIPTC = 33723, tagEXIFIFD = 34665,
                   tagICCProfile = 34675, tagGPSIFD = 34853, tagISOSpeedRatings = 34855,
                   tagMakerNote = 37500, tagUserComment = 37510, tagGPSVersionID = 0,
                   tagGPSAltitudeRef = 5;

} // namespace imaging
