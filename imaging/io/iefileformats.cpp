/*
 * Keeps one process-wide, ordered list of format rows and works out which format a stream or file
 * holds. Lookups by code and by extension walk the list from the front, so an earlier row wins
 * over a later one. Detection by content first runs a fixed table of tests, then the tests of the
 * registered rows, then the camera raw test, putting the stream back to its start position between
 * them. For a file, that answer is then weighed against the row its extension leads to. Extension
 * lookups find nothing until the list has been built, while the fixed tests do not depend on it.
 */
#include "imaging/io/iefileformats.h"

#include "imaging/codecs/bmpfilt.h"
#include "imaging/codecs/dicomfilt.h"
#include "imaging/codecs/icofilt.h"
#include "imaging/codecs/iej2000.h"
#include "imaging/codecs/iepsd.h"
#include "imaging/codecs/ieraw.h"
#include "imaging/codecs/jpegfilt.h"
#include "imaging/codecs/pcxfilt.h"
#include "imaging/codecs/pngfilt.h"
#include "imaging/codecs/pxmfilt.h"
#include "imaging/codecs/targafilt.h"
#include "imaging/codecs/tiffilt.h"
#include "imaging/core/hyieutils_streams.h"
#include "imaging/view/zazodedvect.h"
#include "imaging/view/zazodedview.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Stream.h"

#include <array>
#include <cstring>
#include <string_view>

namespace imaging {

namespace {

// The static is made on first use. Rows are held by pointer, so a row handed out by a lookup keeps
// its address when the vector grows; it dies when the row is unregistered or the list is cleared
// or rebuilt.
std::vector<std::unique_ptr<TIEFileFormatInfo>>& Registry() {
    static std::vector<std::unique_ptr<TIEFileFormatInfo>> rows;
    return rows;
}

// A constant template for a row. Reads and Writes become assigned or empty procedures in
// IEBuildFileFormatList.
struct TBuiltinRow {
    TIEFileFormat FileType;
    const char* Description;
    const char* Extensions;
    uint16_t DialogPages;
    bool Reads, Writes;
};

// The built-in rows in registration order.
constexpr std::array<TBuiltinRow, 24> kBuiltinRows{{
    {iefTIFF, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", 8, true, true},
    {iefGIF, "CompuServe Bitmap", "GIF", 16, true, true},
    {iefJPEG, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", 4, true, true},
    {iefPCX, "PaintBrush", "PCX", 64, true, true},
    {iefBMP, "Windows Bitmap", "BMP;DIB;RLE", 32, true, true},
    {iefICO, "Windows Icon", "ICO", 0, true, true},
    {iefCUR, "Windows Cursor", "CUR", 0, true, false},
    {iefPNG, "Portable Network Graphics", "PNG", 128, true, true},
    {iefDICOM, "DICOM Bitmap", "DCM;DIC;DICOM", 0, true, false},
    {iefWMF, "Windows Metafile", "WMF", 0, true, false},
    {iefEMF, "Enhanced Windows Metafile", "EMF", 0, true, false},
    {iefTGA, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", 256, true, true},
    {iefPXM, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", 0, true, true},
    {iefWBMP, "Wireless Bitmap", "WBMP", 0, true, true},
    {iefJP2, "JPEG2000", "JP2", 512, true, true},
    {iefJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", 512, true, true},
    {iefPS, "PostScript Level 2", "PS;EPS", 0, false, true},
    {iefPDF, "Adobe PDF", "PDF", 0, false, true},
    {iefDCX, "Multipage PCX", "DCX", 0, true, true},
    {iefRAW, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2", 0, true, false},
    {iefPSD, "Photoshop PSD", "PSD", 0, true, true},
    {iefIEV, "Vectorial objects", "IEV", 0, true, true},
    {iefLYR, "Layers", "LYR", 0, true, true},
    {iefALL, "Layers and objects", "ALL", 0, true, true},
}};

// Splits at ";" and drops empty pieces, so "TIF;;FAX" gives TIF and FAX and an empty list gives
// nothing. No caller therefore has to handle an empty extension.
std::vector<std::string> SplitExtensions(const std::string& list) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= list.size()) {
        // The minimum turns "not found" into the end of the text, so the last piece is cut like
        // the others. For "JPG;JPEG" the ends are 3 and 8; start then becomes 9, past the size of
        // 8, and the loop stops.
        const size_t end = std::min(list.find(';', start), list.size());
        if (end > start)
            out.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Reads Count bytes from the stream's position; the caller has checked that the stream holds
// more than that.
template <size_t Count> std::array<uint8_t, Count> ReadHead(platform::TStream& stream) {
    std::array<uint8_t, Count> head{};
    stream.ReadBuffer(head.data(), Count);
    return head;
}

// The text of the first bytes up to the first zero byte, at most Limit bytes.
std::string_view TextUpToZero(const uint8_t* bytes, size_t limit) {
    // The limit bounds the scan, so the bytes need no terminating zero.
    const auto* text = reinterpret_cast<const char*>(bytes);
    return std::string_view(text, strnlen(text, limit));
}

// Compares five bytes although the magics have four letters: the fifth must be zero. "JFIF"
// followed by a zero matches, while "JFIFX" yields a five-letter text and fails.
bool IsStreamHeader(platform::TStream& stream, std::string_view magic) {
    const auto head = ReadHead<12>(stream);
    return TextUpToZero(head.data(), 5) == magic;
}

// The tests of the detection order. Each runs on a stream holding more than MinSize bytes
// (MinSize -1: any size) from the start position, which the caller restores afterwards.
struct TContentTest {
    TIEFileFormat FileType;
    int64_t MinSize;
    bool (*Test)(platform::TStream&);
};

// The first match wins, so the order is part of the behaviour. A code may stand here more than
// once, as iefPCX does with three tests of different strength. The second TIFF test turns away raw
// data in a TIFF container, which leaves it for the later tests, the camera raw one last.
const std::array<TContentTest, 25> kContentTests{{
    {iefJPEG, 12, [](platform::TStream& s) { return IsStreamHeader(s, "JFIF"); }},
    {iefGIF, 13,
     [](platform::TStream& s) {
         const auto head = ReadHead<13>(s);
         return std::memcmp(head.data(), "GIF", 3) == 0;
     }},
    {iefPCX, 12, [](platform::TStream& s) { return IsStreamHeader(s, "PCX2"); }},
    {iefPCX, 4,
     [](platform::TStream& s) {
         const auto head = ReadHead<4>(s);
         // The fourth byte has to be zero, so "PCX2" does not match here; the row above looks for
         // that.
         return TextUpToZero(head.data(), 4) == "PCX";
     }},
    {iefBMP, 14,
     [](platform::TStream& s) {
         const auto head = ReadHead<14>(s);
         // Read as little-endian, 0x4D42 is the byte 0x42 followed by 0x4D, the letters "BM".
         return platform::GetLE<uint16_t>(head.data()) == 0x4D42;
     }},
    {iefPCX, 128,
     [](platform::TStream& s) {
         const auto head = ReadHead<128>(s);
         // The PCX header starts with 0x0A and a version number from 0 to 5. Two bytes are weak
         // evidence, so the size must also exceed the 128-byte header.
         return head[0] == 0x0A && head[1] <= 5;
     }},
    {iefTIFF, 12, [](platform::TStream& s) { return IsStreamHeader(s, "TIFF"); }},
    // The content tests of the other codecs take their places here as those codecs come:
    // JP2, J2K.
    {iefTIFF, -1, [](platform::TStream& s) { return IETryTIFF(s) && !IEIsRawInTIFF(s); }},
    {iefPNG, 8, IETryPNG},
    {iefDICOM, -1, IETryDICOM},
    {iefICO, -1, IETryICO},
    {iefCUR, -1, IETryCUR},
    {iefTGA, -1, IETryTGA},
    {iefPXM, -1, IETryPXM},
    {iefJPEG, -1, [](platform::TStream& s) { return IETryJPEG(s) >= 0; }},
    {iefJP2, -1, IETryJP2},
    {iefJ2K, -1, IETryJ2K},
    {iefAVI, -1, IETryAVI},
    // DCX, WMF, EMF, PSD, and the objects, layers and layers-and-objects streams.
    {iefDCX, -1, IETryDCX},
    {iefWMF, -1, IETryWMF},
    {iefEMF, -1, IETryEMF},
    {iefPSD, -1, IETryPSD},
    {iefIEV, -1, IEIsObjectsStream},
    {iefLYR, 24, IEIsLayersStream},
    {iefALL, -1, IEIsLayersAndObjectsStream},
}};

// Answers the first format whose test accepts the stream. An exception from a test passes through
// here; IEDetectFileFormat catches it and restores the position.
TIEFileFormat DetectByContent(platform::TStream& stream, int64_t start) {
    const int64_t size = stream.Size();
    for (const auto& test : kContentTests) {
        // The size must be greater than MinSize, not equal to it: with 12 the stream needs at
        // least 13 bytes. With -1 even an empty stream is tested.
        if (!test.Test || size <= test.MinSize)
            continue;
        stream.SetPosition(start);
        const bool found = test.Test(stream);
        // Rewound before the result is looked at, so a match and a miss both leave the stream at
        // the start.
        stream.SetPosition(start);
        if (found)
            return test.FileType;
    }
    // Built-in rows are created with IETryNone and drop through, so this loop serves rows
    // registered later. They are asked after the fixed table and cannot override a match there.
    for (const auto& row : Registry()) {
        if (!row->TryProc)
            continue;
        stream.SetPosition(start);
        // The row's code is passed along, so one test procedure can serve several formats.
        const bool found = row->TryProc(stream, row->FileType);
        stream.SetPosition(start);
        if (found)
            return row->FileType;
    }
    stream.SetPosition(start);
    // Camera RAW's test runs after the registered rows' tests.
    if (IETryRAW(stream))
        return iefRAW;
    return iefUnknown;
}

} // namespace

// These do nothing, but they are not empty: an assigned procedure is what marks a built-in row as
// readable or writable.
void IEReadNone(platform::TStream&, TIEBitmap*, TIOParamsVals&, bool, TIEProgressRecord&) {}
void IEWriteNone(platform::TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressRecord&) {}
bool IETryNone(platform::TStream&, TIEFileFormat) {
    return false;
}

const std::vector<std::unique_ptr<TIEFileFormatInfo>>& IEFileFormats() {
    return Registry();
}

// Clearing first destroys every existing row, including those added by clients, so row pointers
// obtained earlier are invalid afterwards and added formats must be registered again.
void IEBuildFileFormatList() {
    auto& rows = Registry();
    rows.clear();
    for (const auto& builtin : kBuiltinRows) {
        auto row = std::make_unique<TIEFileFormatInfo>();
        row->FileType = builtin.FileType;
        row->Description = builtin.Description;
        row->Extensions = builtin.Extensions;
        row->Internal = true;
        row->DialogPages = builtin.DialogPages;
        // A false flag leaves the procedure empty, which means the direction is not supported: PS
        // and PDF get no reader; CUR, DICOM, WMF, EMF and RAW get no writer.
        if (builtin.Reads)
            row->ReadProc = IEReadNone;
        if (builtin.Writes)
            row->WriteProc = IEWriteNone;
        row->TryProc = IETryNone;
        rows.push_back(std::move(row));
    }
}

void IEFreeFileFormatList() {
    Registry().clear();
}

// The row goes before its library: its procedures may point into the library's code, and
// destroying them after the unload would touch memory that is gone.
void IEFreeIOPlugins() {
    for (TIEIOPlugin& plugin : IEIOPlugins) {
        IEUnregisterFileFormat(plugin.FileType);
        plugin.Library.Unload();
    }
    IEIOPlugins.clear();
}

// A null row is ignored. The new row goes to the end, so it does not displace an earlier row with
// the same code in lookups.
void IERegisterFileFormat(std::unique_ptr<TIEFileFormatInfo> Info) {
    if (Info)
        Registry().push_back(std::move(Info));
}

// Removes one row per call. If another row has the same code, it becomes the answer for that code
// from then on.
void IEUnregisterFileFormat(TIEFileFormat FileType) {
    auto& rows = Registry();
    for (auto it = rows.begin(); it != rows.end(); ++it)
        if ((*it)->FileType == FileType) {
            rows.erase(it);
            // The erase invalidates the iterator, so the loop must not go on.
            return;
        }
}

TIEFileFormatInfo* IEFileFormatInfoByType(TIEFileFormat FileType) {
    for (const auto& row : Registry())
        if (row->FileType == FileType)
            return row.get();
    return nullptr;
}

// Counts the pieces of the extension list; the built-in iefTIFF row gives 6.
int32_t IEFileFormatExtensionCount(TIEFileFormat FileType) {
    const auto* row = IEFileFormatInfoByType(FileType);
    return row ? int32_t(SplitExtensions(row->Extensions).size()) : 0;
}

// For the built-in iefJPEG row, index 1 gives "JPEG" and index 4, one past the last, gives an
// empty string.
std::string IEFileFormatExtension(TIEFileFormat FileType, int32_t Index) {
    const auto* row = IEFileFormatInfoByType(FileType);
    if (!row || Index < 0)
        return {};
    const auto extensions = SplitExtensions(row->Extensions);
    return size_t(Index) < extensions.size() ? extensions[size_t(Index)] : std::string();
}

// Both sides are upper-cased, so ".jpg" becomes "JPG" and finds the JPEG row. An empty text or a
// lone dot finds nothing, because SplitExtensions yields no empty pieces. A row whose code is
// already taken is not found by its own extensions; a client format needs its own code for that.
TIEFileFormatInfo* IEFileFormatInfoByExtension(const std::string& Ext) {
    std::string wanted = platform::UpperCase(Ext);
    if (!wanted.empty() && wanted.front() == '.')
        wanted.erase(0, 1);
    for (const auto& row : Registry()) {
        // Through the code: a later row sharing a code answers with the first row's extensions.
        const auto* byType = IEFileFormatInfoByType(row->FileType);
        for (const auto& ext : SplitExtensions(byType->Extensions))
            if (platform::UpperCase(ext) == wanted)
                return row.get();
    }
    return nullptr;
}

TIEFileFormat IEExtensionToFileFormat(const std::string& Ext) {
    const auto* row = IEFileFormatInfoByExtension(platform::LowerCase(Ext));
    return row ? row->FileType : iefUnknown;
}

TIEFileFormat IEDetectFileFormat(platform::TStream& Stream) {
    // Taken outside the try block so that the handler can still restore it.
    const int64_t start = Stream.Position();
    try {
        return DetectByContent(Stream, start);
    } catch (...) {
        // A test that raises ends detection; nothing matched before it (a match returns).
        Stream.SetPosition(start);
        return iefUnknown;
    }
}

// Detects by content first, then lets the extension correct, override or veto the answer. Content
// that is not recognised stays iefUnknown for built-in formats, whatever the extension says.
TIEFileFormat IEFindFileFormat(const std::string& FileName, bool Strict) {
    if (FileName.empty() || !platform::FileExists(FileName))
        return iefUnknown;
    TIEFileFormat result = iefUnknown;
    try {
        // Other processes may read the file but not write it during the tests. The stream lives
        // inside the try block, so the file is closed before the extension is considered.
        TIEWideFileStream stream(FileName, platform::fmOpenRead | platform::fmShareDenyWrite);
        result = IEDetectFileFormat(stream);
    } catch (...) {
        // An unreadable file goes on with its extension alone.
    }
    const auto* row =
        IEFileFormatInfoByExtension(platform::LowerCase(platform::ExtractFileExt(FileName)));
    // Many camera raw files are TIFF containers. When content says TIFF but the extension belongs
    // to the raw row, as with NEF, the extension decides.
    if (row && row->FileType == iefRAW && result == iefTIFF)
        result = iefRAW;
    // A format that is not built in is taken by its extension alone, ahead of the content and of
    // Strict, even if the file could not be read.
    if (row && !row->Internal)
        return row->FileType;
    // PNG data in a file named a.bmp gives iefUnknown with Strict and iefPNG without it. A
    // recognised content with an unregistered extension also fails here.
    if (Strict && result != iefUnknown) {
        if (!row)
            return iefUnknown;
        // The icon test stands before the cursor test in the table, so a .cur file may be detected
        // as iefICO; this exception lets it come out as iefCUR.
        const bool iconContent = result == iefICO || result == iefCUR;
        const bool iconRow = row->FileType == iefICO || row->FileType == iefCUR;
        if (iconContent && iconRow)
            return row->FileType;
        if (row->FileType != result)
            return iefUnknown;
    }
    return result;
}

// A RIFF file holds a four-byte tag, a four-byte length and a four-byte form type, so bytes 4 to 7
// are skipped. The table sets no minimum size for this test; the count returned by Read is checked
// first, so a short stream answers False before the buffer is compared.
bool IETryAVI(platform::TStream& Stream) {
    const int64_t start = Stream.Position();
    uint8_t head[12];
    const bool found = Stream.Read(head, 12) == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
                       std::memcmp(head + 8, "AVI ", 4) == 0;
    Stream.SetPosition(start);
    return found;
}

} // namespace imaging
