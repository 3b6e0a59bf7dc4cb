/*
 * Writes bitmaps as pages of a PostScript document. IEPSBegin writes the header with a page count
 * of zero, IEPSAddPage adds one page and updates that count, and IEPSEnd writes the trailer;
 * IEWritePS runs the three for a single page. TIEPSDocument carries two stream positions between
 * the calls, so the stream must allow seeking back. A page's pixels are first coded as ASCII85
 * text in a TPageData, together with the decoding lines that match the coding.
 */
#include "imaging/codecs/psfilt.h"

#include "imaging/codecs/iefiltstep.h"
#include "imaging/codecs/iepagedata.h"
#include "imaging/codecs/jpegfilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyieutils_text.h"
#include "imaging/core/iebitmap.h"
#include "platform/rtl/Stream.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <vector>

namespace imaging {

namespace {

constexpr std::string_view kPagesLine = "%%Pages: ";
constexpr int32_t kCountWidth = 6;
// The page data is built in memory first: its length goes before it.
constexpr size_t kPageDataReserve = size_t(8) << 20;

void WriteText(platform::TStream& Stream, bool& Aborting, std::string_view Text) {
    IESafeWrite(Stream, Aborting, Text.data(), int64_t(Text.size()));
}

void WriteLine(platform::TStream& Stream, bool& Aborting, std::string_view Text) {
    std::string line(Text);
    line += "\r\n";
    WriteText(Stream, Aborting, line);
}

// Pads the count so the line keeps its length: PagesLine(0) and PagesLine(12) both give 15
// characters, 9 of prefix and 6 of count. IEPSAddPage depends on this to overwrite the count in
// place.
std::string PagesLine(int64_t Count) {
    std::string count = IEIntToStr(Count);
    count.resize(std::max<size_t>(count.size(), kCountWidth), ' ');
    return std::string(kPagesLine) + count;
}

std::string Num(int64_t Value) {
    return IEIntToStr(Value);
}

// The decoding lines and the data of a page.
struct TPageData {
    std::vector<std::string> Lines; // before "%%BeginData:"
    std::string Operator;           // after it: "image" or "colorimage"
    std::string Data;
};

void ColourRunLength(TIEBitmap& Image, TIEProgressRecord& Progress, TPageData& Page) {
    const int32_t width = Image.Width();
    for (const char* name : {"/rstr ", "/gstr ", "/bstr "})
        Page.Lines.push_back(name + Num(width) + " string def");
    // Each call of such a procedure opens fresh filters on the file, fills its one-row string and
    // pops the flag that readstring leaves, so just the string reaches colorimage. The "true 3"
    // below announces these three separate sources.
    for (const char* name : {"rstr", "gstr", "bstr"})
        Page.Lines.push_back(std::string("{currentfile /ASCII85Decode filter /RunLengthDecode "
                                         "filter ") +
                             name + " readstring pop}");
    Page.Lines.push_back("true 3");
    Page.Operator = "colorimage";
    std::vector<uint8_t> channel(static_cast<size_t>(width));
    TIERowProgress progress(Progress, Image.Height());
    for (int32_t y = 0; y < Image.Height() && !IEAborted(Progress); ++y) {
        const uint8_t* row = Image.GetScanline(y);
        // The blocks follow the order in which colorimage calls the three procedures, red first.
        // Each row of a channel is coded by itself because its procedure starts new filters for
        // it.
        for (int32_t c = 2; c >= 0; --c) { // the pixels hold blue, green, red
            for (int32_t x = 0; x < width; ++x)
                channel[size_t(x)] = row[3 * x + c];
            const std::vector<uint8_t> coded = IERunLengthBlock(channel.data(), width);
            IEAppendASCII85(Page.Data, coded.data(), int64_t(coded.size()));
        }
        progress.Row(y);
    }
}

void ColourJPEG(TIEBitmap& Image, TIEProgressRecord& Progress, TIOParamsVals& Params,
                TPageData& Page) {
    Page.Lines.push_back("currentfile /ASCII85Decode filter << >> /DCTDecode filter");
    // There is one data source here, hence "false". Colour space 1 declares one component and the
    // others three, which holds for 3 and 4 as well because they are recoded below.
    Page.Lines.push_back(Params.JPEGColorSpace == 1 ? "false 1" : "false 3");
    Page.Operator = "colorimage";
    // colorimage takes one or three components: four-component coding becomes YCbCr here.
    const uint8_t space = Params.JPEGColorSpace;
    if (space == 3 || space == 4)
        Params.JPEGColorSpace = 2;
    platform::TMemoryStream jpeg;
    try {
        IEWriteJPEG(jpeg, Image, Params, Progress);
    } catch (...) {
        // Params belongs to the caller, so the colour space is put back on the failure path too.
        Params.JPEGColorSpace = space;
        throw;
    }
    Params.JPEGColorSpace = space;
    IEAppendASCII85(Page.Data, static_cast<const uint8_t*>(jpeg.Memory()), jpeg.Size());
}

void BilevelRunLength(TIEBitmap& Image, TIEProgressRecord& Progress, TPageData& Page) {
    Page.Lines.push_back("currentfile /ASCII85Decode filter /RunLengthDecode filter");
    Page.Operator = "image";
    TIERowProgress progress(Progress, Image.Height());
    // The image is one run-length block, unlike the colour rows, so progress moves only after the
    // coding is done.
    const std::vector<uint8_t> rows = IEPackedBilevelRows(Image);
    const std::vector<uint8_t> coded = IERunLengthBlock(rows.data(), int64_t(rows.size()));
    IEAppendASCII85(Page.Data, coded.data(), int64_t(coded.size()));
    for (int32_t y = 0; y < Image.Height(); ++y)
        progress.Row(y);
}

void BilevelFax(TIEBitmap& Image, bool G4, bool& Aborting, TPageData& Page) {
    // /K -1 announces Group 4, a positive K mixed one- and two-dimensional Group 3. With
    // /EndOfBlock false the decoder stops after /Rows rows, so that value has to match the rows
    // coded by IEFaxBlock.
    Page.Lines.push_back(std::string("currentfile /ASCII85Decode filter << /K ") +
                         (G4 ? "-1" : "1") + " /BlackIs1 true /Columns " + Num(Image.Width()) +
                         " /Rows " + Num(Image.Height()) +
                         " /EndOfLine false /Uncompressed true /EncodedByteAlign false "
                         "/EndOfBlock false >> /CCITTFaxDecode filter");
    Page.Operator = "image";
    const std::vector<uint8_t> coded = IEFaxBlock(Image, G4, Aborting);
    IEAppendASCII85(Page.Data, coded.data(), int64_t(coded.size()));
}

} // namespace

std::string IEPSDateText() {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    // The name tables keep the text English in any locale, and the remainders keep the indices
    // inside them. A four-digit year gives 24 characters, which the buffer holds with its
    // terminator.
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d", kDays[local.tm_wday % 7],
                  kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec, local.tm_year + 1900);
    return text;
}

std::unique_ptr<TIEPSDocument> IEPSBegin(platform::TStream& Stream, TIOParamsVals& Params,
                                         bool& Aborting) {
    auto document = std::make_unique<TIEPSDocument>();
    WriteLine(Stream, Aborting, "%!PS-Adobe-3.0");
    WriteLine(Stream, Aborting, "%%Creator: Vantrel");
    WriteLine(Stream, Aborting, "%%Title: " + Params.PSTitle);
    WriteLine(Stream, Aborting, "%%CreationDate: " + IEPSDateText());
    WriteLine(Stream, Aborting, "%%DocumentData: Clean7Bit");
    WriteLine(Stream, Aborting, "%%LanguageLevel: 2");
    document->PagesPosition = Stream.Position();
    WriteLine(Stream, Aborting, PagesLine(0));
    WriteLine(Stream, Aborting,
              "%%BoundingBox: 0 0 " + Num(int64_t(Params.PSPageWidth) - 1) + " " +
                  Num(int64_t(Params.PSPageHeight) - 1));
    // The dictionary opened here is closed by the "end" that IEPSEnd writes.
    for (const char* line : {"%%EndComments", "%%BeginProlog", "10 dict begin", "%%EndProlog"})
        WriteLine(Stream, Aborting, line);
    document->NextPagePosition = Stream.Position();
    return document;
}

// Seeks to its own positions, so the caller need not place the stream between pages. Overwrites
// BitsPerSample and SamplesPerPixel in Params: 1 and 1 for an ie1g page, 8 and 3 otherwise.
void IEPSAddPage(TIEPSDocument& Document, platform::TStream& Stream, TIEBitmap& Bitmap,
                 TIEProgressRecord& Progress, TIOParamsVals& Params) {
    bool ownFlag = false;
    bool& aborting = Progress.Aborting ? *Progress.Aborting : ownFlag;
    TIEBitmap copy;
    TIEBitmap& image = IEPageImage(Bitmap, copy);
    const bool bilevel = image.PixelFormat() == ie1g;
    Params.BitsPerSample = bilevel ? 1 : 8;
    Params.SamplesPerPixel = bilevel ? 1 : 3;

    // The count comes back from the document itself; a stream that cannot be read gives the
    // pages this record wrote.
    char counted[15] = {};
    Stream.SetPosition(Document.PagesPosition);
    const bool readBack = Stream.Read(counted, sizeof counted) == int64_t(sizeof counted);
    const std::string_view digits(counted + kPagesLine.size(), 5);
    const int32_t count = readBack ? IEStrToIntDef(IETrimStr(digits), 1) : Document.Pages;
    const int64_t page = int64_t(count) + 1;
    Document.Pages = int32_t(page);
    // The read moved the position, so it is set again. WriteText adds no line end, as the one
    // after the old count is still in place.
    Stream.SetPosition(Document.PagesPosition);
    WriteText(Stream, aborting, PagesLine(page));

    TPageData data;
    data.Data.reserve(kPageDataReserve);
    // The share of 100 per row, 0.5 for 200 rows; the lower bound of 1 avoids a division by zero.
    Progress.PerStep = 100.0 / double(std::max(image.Height(), 1));
    // A coding that does not suit the image falls back to run length: a colour image with 1 or 2,
    // or a bilevel one with 3.
    if (!bilevel && Params.PSZazodEdcoding == 3)
        ColourJPEG(image, Progress, Params, data);
    else if (!bilevel)
        ColourRunLength(image, Progress, data);
    else if (Params.PSZazodEdcoding == 1 || Params.PSZazodEdcoding == 2)
        BilevelFax(image, Params.PSZazodEdcoding == 1, aborting, data);
    else // 0, and the JPEG coding that bilevel images cannot take
        BilevelRunLength(image, Progress, data);

    int32_t fitWidth = 0, fitHeight = 0;
    IEFitToPage(image.Width(), image.Height(), Params.PSPageWidth, Params.PSPageHeight, fitWidth,
                fitHeight);
    Stream.SetPosition(Document.NextPagePosition);
    WriteLine(Stream, aborting, "%%Page: " + Num(page) + " " + Num(page));
    // Moves the origin to the top left corner; the negative height in the scale makes y run
    // downwards, so the first row lands on top. With page height 842 and fitted height 400 the
    // image spans y from 842 down to 442.
    WriteLine(Stream, aborting, "0 " + Num(Params.PSPageHeight) + " translate");
    WriteLine(Stream, aborting, Num(fitWidth) + " -" + Num(fitHeight) + " scale");
    // From here the lines leave operands on the stack in the order image and colorimage expect:
    // width, height, bits, matrix, then the data source from data.Lines.
    WriteLine(Stream, aborting,
              Num(image.Width()) + " " + Num(image.Height()) + " " + Num(Params.BitsPerSample));
    WriteLine(Stream, aborting,
              "[ " + Num(image.Width()) + " 0 0 " + Num(image.Height()) + " 0 0 ]");
    for (const std::string& line : data.Lines)
        WriteLine(Stream, aborting, line);
    WriteLine(Stream, aborting,
              "%%BeginData:      " + Num(int64_t(data.Data.size())) + " ASCII Bytes");
    // The operator stands directly before the data because the filters read from currentfile,
    // which continues right after this line.
    WriteLine(Stream, aborting, data.Operator);
    WriteText(Stream, aborting, data.Data);
    WriteLine(Stream, aborting, "%%EndData");
    WriteLine(Stream, aborting, "showpage");
    Document.NextPagePosition = Stream.Position();
}

// Does nothing on a null document, and the reset at the end makes a second call do nothing as
// well.
void IEPSEnd(std::unique_ptr<TIEPSDocument>& Document, platform::TStream& Stream, bool& Aborting) {
    if (!Document)
        return;
    Stream.SetPosition(Document->NextPagePosition);
    for (const char* line : {"%%Trailer", "end", "%%EOF"})
        WriteLine(Stream, Aborting, line);
    Document.reset();
}

void IEWritePS(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
               TIEProgressRecord& Progress) {
    bool ownFlag = false;
    bool& aborting = Progress.Aborting ? *Progress.Aborting : ownFlag;
    auto document = IEPSBegin(Stream, Params, aborting);
    IEPSAddPage(*document, Stream, Bitmap, Progress, Params);
    IEPSEnd(document, Stream, aborting);
}

} // namespace imaging
