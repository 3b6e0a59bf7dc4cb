#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/iebitmap.h"

namespace platform {
class TStream;
}

// TIFF: the directory layer (header, IFD chain in both byte orders, tag value readers, the
// EXIF, GPS and maker-note directories and the metadata tags) and the reader and writer entry
// points. The EXIF blocks of JPEG files and camera RAW previews go through here.
// Each call builds its own state; nothing survives between calls.
namespace imaging {

class TIEMask;
class TIOParamsVals;

// TIFF field types used here.
enum : uint16_t {
    tiffBYTE = 1,
    tiffASCII = 2,
    tiffSHORT = 3,
    tiffLONG = 4,
    tiffRATIONAL = 5,
    tiffUNDEFINED = 7,
    tiffSRATIONAL = 10,
};

// Bytes of one value of a field type (0..12); 0 for other types.
int32_t IETIFFTypeSize(uint16_t Type);

// One directory entry: tag, type and count in native order, the value field as a number
// (native order: an offset or a LONG) and as its four bytes in file order.
struct TTIFFEntry {
    uint16_t Tag = 0, Type = 0;
    uint32_t Count = 0;
    uint32_t Value = 0;
    uint8_t Raw[4] = {};
};

// The directory part of the reader state: one IFD's entries and how to reach their values.
// Every read is bounded by the stream: values outside it read as the reader's default.
class TTIFFDirectory {
public:
    bool Intel = true;                   // "II"; False for "MM"
    platform::TStream* Stream = nullptr; // not owned
    int64_t Base = 0;                    // stream position of the header
    std::vector<TTIFFEntry> Entries;
    // The stream ended inside the entries of the last IFD read: those past its end are missing.
    bool Cut = false;

    // Reads the IFD at Base + Offset: its entries (no more than the stream holds) and, when
    // asked, the next-IFD offset (0 when absent). False when not even the count can be read.
    bool ReadIFD(int64_t Offset, int64_t* NextOffset = nullptr);
    // Takes entries in file layout (12 bytes each) converted to native order.
    void ParseEntries(const uint8_t* Data, int64_t Count);
    const TTIFFEntry* Find(uint16_t Tag) const;

    // Whether the stream holds the value of an entry whole (inline values always).
    bool ValueInside(const TTIFFEntry& Entry) const;
    // The value bytes of an entry in file order: inline when they fit in four bytes, else read
    // at the offset. Empty when they lie outside the stream or exceed Limit bytes.
    std::vector<uint8_t> EntryBytes(const TTIFFEntry& Entry, int64_t Limit = INT32_MAX) const;

    // A single value: the first of inline SHORTs or BYTEs, else the value field as it stands.
    int32_t ReadInteger(uint16_t Tag, int32_t Default) const;
    // Element Index of a SHORT, LONG or BYTE array; Default when absent or out of range.
    int32_t ReadArrayElement(uint16_t Tag, int32_t Index, int32_t Default) const;
    std::vector<int32_t> ReadArray(uint16_t Tag) const;
    // Numerator / denominator (denominator 0 counts as 1); 0 when absent.
    double ReadRational(uint16_t Tag, int32_t Index = 0) const;
    // ASCII or UNDEFINED text: trailing zero bytes removed above four bytes, exactly Count bytes
    // up to four; empty above 1,048,575 bytes.
    std::string ReadString(uint16_t Tag) const;
    // Little-endian UTF-16 text (the XP tags) as UTF-8, trailing zero characters removed.
    std::string ReadUTF16(uint16_t Tag) const;
    std::vector<uint8_t> ReadRawData(uint16_t Tag) const;

    uint16_t Get16(const uint8_t* P) const;
    // Count bytes at the absolute stream position; false when they lie outside the stream.
    static bool ReadAt(platform::TStream& Stream, int64_t Position, void* Buffer, int64_t Count);
    uint32_t Get32(const uint8_t* P) const;
};

// Reads the page Params selects (TIFFImageIndex, and TIFFSubImageIndex among its sub-images;
// nil Params only counts the pages) from Stream: its tags into Params (TIFF, EXIF and GPS
// fields, IPTC, XMP, annotations, ICC profile, maker note) and, unless ParamsOnly, its pixels
// into Bitmap, allocated in the pixel format the layout asks for (a Bitmap kept in a platform
// bitmap takes 16-bit gray as ie8g, and refuses ieCMYK and ieRGB48). PageCount receives the number
// of IFDs in the main chain. RelativeOffsets: the header is at the stream's position and offsets
// count from there; else from the stream's start. An alpha channel goes to Mask (created with
// new when nil, owned by the caller) unless IgnoreAlpha. IsThumbnail: decodes even without size
// tags, refuses sides above 400 and clears the bitmap first. Bad data sets *Progress.Aborting;
// nothing raises.
void IEReadTIFF(TIEBitmap* Bitmap, platform::TStream& Stream, int32_t& PageCount,
                TIOParamsVals* Params, TIEProgressRecord& Progress, bool ParamsOnly, TIEMask*& Mask,
                bool RelativeOffsets, bool IgnoreAlpha, bool IsThumbnail);

// Whether a TIFF header starts at the stream's position (the byte order mark, a first-IFD
// offset inside the stream, and a big-endian file not followed by 0xBA) and its first IFD
// holds the width and height tags. The position is kept.
bool IETryTIFF(platform::TStream& Stream);
// Whether the TIFF at the stream's position is a camera RAW file: a DNG version tag (BYTE, 4
// values), a colour filter array or linear raw photometric, or sub-IFDs with a TIFF/EP
// standard tag on a first page smaller than 200 by 200. The position is kept.
bool IEIsRawInTIFF(platform::TStream& Stream);

// Writes one page of a little-endian TIFF: a new file from the stream's position, or, with
// InsertMode, a page inserted into the file the stream holds (one this writer made; the stream
// at its start) in the place of page Params.TIFFImageIndex (appended when that is beyond the
// last). Bitmap nil writes the tags only (the EXIF set with its EXIF and GPS directories when
// EXIFPresent, else description and resolution). The sample layout and compression come from
// Params, whose BitsPerSample, SamplesPerPixel, TIFFPhotometric and TIFFCompression are
// normalised in place; the caller's bitmap is not changed. Every offset is an absolute stream
// position. Answers the pages in the file; 0 (abort flag set, nothing written) for an insert into
// a stream that does not hold a little-endian TIFF with a sound chain of directories, or an empty
// bitmap. A short write sets the abort flag; the directory is still written. libjpeg's errors
// raise EIEJpegException.
int32_t IEWriteTIFF(platform::TStream& Stream, bool InsertMode, TIEBitmap* Bitmap,
                    TIOParamsVals& Params, TIEProgressRecord& Progress);

// Double to RATIONAL: denominator 1,000,000 divided by 10 while the numerator would pass
// 2,147,483,640; numerator rounded half to even.
void IEDoubleToRational(double Value, int32_t& Numerator, int32_t& Denominator);

} // namespace imaging
