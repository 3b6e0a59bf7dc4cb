/*
 * Builds a PDF as a list of objects in memory and writes it out in one go. IEPDFBegin lays down
 * the catalog and the shared resources, IEPDFAddPage codes an image through BuildImage and ties it
 * to a content stream and a page, and IEPDFEnd adds the page tree and the information before
 * writing. The link between a page and its image is a name, "lm" and a running number, entered in
 * the shared XObject dictionary and used by the content stream. IEWritePDF runs the three steps
 * for a single image.
 */
#include "imaging/codecs/pdffilt.h"

#include "imaging/codecs/iecodecglobals.h"
#include "imaging/codecs/iefiltstep.h"
#include "imaging/codecs/iepagedata.h"
#include "imaging/codecs/jpegfilt.h"
#include "imaging/codecs/tiflzw.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyieutils_text.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iepdf.h"
#include "platform/rtl/Stream.h"

#include <ctime>
#include <string>
#include <vector>

namespace imaging {

namespace {

TIEPDFNumericObject* Number(double Value) {
    return new TIEPDFNumericObject(Value);
}

TIEPDFNameObject* Name(const char* Value) {
    return new TIEPDFNameObject(Value);
}

TIEPDFArrayObject* Numbers(std::initializer_list<double> Values) {
    auto* array = new TIEPDFArrayObject;
    for (double value : Values)
        array->Add(Number(value));
    return array;
}

// Describes data made by IEFaxBlock, so G4 must be the same choice that was passed there: K is
// negative for pure two-dimensional coding and positive for mixed rows. With EndOfBlock false a
// decoder stops by the row count, which makes Rows necessary here.
void FaxKeys(TIEPDFDictionaryObject& Keys, TIEBitmap& Image, bool G4) {
    Keys.Add("Filter", Name("CCITTFaxDecode"));
    auto* parms = new TIEPDFDictionaryObject;
    parms->Add("K", Number(G4 ? -1 : 1));
    parms->Add("BlackIs1", new TIEPDFBooleanObject(true));
    parms->Add("Columns", Number(Image.Width()));
    parms->Add("Rows", Number(Image.Height()));
    parms->Add("EndOfLine", new TIEPDFBooleanObject(false));
    parms->Add("Uncompressed", new TIEPDFBooleanObject(true));
    parms->Add("EncodedByteAlign", new TIEPDFBooleanObject(false));
    parms->Add("EndOfBlock", new TIEPDFBooleanObject(false));
    Keys.Add("DecodeParms", parms);
}

// Rows through the LZW coder of Params, each as Row(y, buffer) makes it, then its final call.
template <typename MakeRow>
std::vector<uint8_t> LZWRows(TIEBitmap& Image, TIOParamsVals& Params, TIEProgressRecord& Progress,
                             int64_t RowBytes, MakeRow Row) {
    // Parameters made before the library started hold no coder: the library's, else the
    // built-in one.
    const TTIFFLZWCompressor encode = Params.TIFFLZWEncoder ? Params.TIFFLZWEncoder
                                      : IETIFFLZWEncoder    ? IETIFFLZWEncoder
                                                            : TIFFLZWCompress;
    platform::TMemoryStream coded;
    // The coder's state between calls: it starts as null and the same variable goes to every row
    // and to the final call, so the rows form one continuous code stream.
    TIETIFFLZWEncoderState* state = nullptr;
    std::vector<uint8_t> buffer(static_cast<size_t>(RowBytes));
    TIERowProgress progress(Progress, Image.Height());
    for (int32_t y = 0; y < Image.Height(); ++y) {
        encode(Row(y, buffer.data()), RowBytes, coded, state);
        progress.Row(y);
    }
    // A null row tells the coder that the data is over. It has to come before coded is read, and
    // it is made even for an image without rows.
    encode(nullptr, 0, coded, state);
    const auto* bytes = static_cast<const uint8_t*>(coded.Memory());
    return std::vector<uint8_t>(bytes, bytes + coded.Size());
}

// Row y of an ie24RGB image in red, green, blue order, into Out.
const uint8_t* RGBRow(TIEBitmap& Image, int32_t y, uint8_t* Out) {
    const uint8_t* in = Image.GetScanline(y);
    const int64_t rowBytes = int64_t(Image.Width()) * 3;
    // Swaps the outer bytes of each pixel: 10, 20, 30 becomes 30, 20, 10. Only Width x 3 bytes are
    // copied, so any padding behind the scanline's pixels stays out.
    for (int64_t i = 0; i < rowBytes; i += 3) {
        Out[i] = in[i + 2];
        Out[i + 1] = in[i + 1];
        Out[i + 2] = in[i];
    }
    return Out;
}

std::vector<uint8_t> RGBRows(TIEBitmap& Image, TIEProgressRecord& Progress) {
    const int64_t rowBytes = int64_t(Image.Width()) * 3;
    // Rows lie end to end without padding, as PDF expects of 8-bit samples: at width 5 a row takes
    // 15 bytes and row 2 starts at byte 30.
    std::vector<uint8_t> rows(size_t(rowBytes * Image.Height()));
    TIERowProgress progress(Progress, Image.Height());
    for (int32_t y = 0; y < Image.Height(); ++y) {
        RGBRow(Image, y, rows.data() + y * rowBytes);
        progress.Row(y);
    }
    return rows;
}

// The image's data and the keys that follow Length (coding and ColorSpace).
void BuildImage(TIEBitmap& Image, TIOParamsVals& Params, TIEProgressRecord& Progress,
                bool& Aborting, TIEPDFStreamObject& Stream) {
    TIEPDFDictionaryObject& keys = Stream.Dictionary;
    const bool bilevel = Image.PixelFormat() == ie1g;
    const char* space = bilevel ? "DeviceGray" : "DeviceRGB";
    bool invertedCMYK = false;
    if (bilevel) {
        // JPEG has no 1-bit form, so coding 4 becomes fax coding 3. The change is stored in Params
        // and the caller sees it afterwards.
        if (Params.PDFZazodEdcoding == 4)
            Params.PDFZazodEdcoding = 3;
        switch (Params.PDFZazodEdcoding) {
        case 1: {
            const std::vector<uint8_t> rows = IEPackedBilevelRows(Image);
            Stream.Data = IERunLengthBlock(rows.data(), int64_t(rows.size()));
            auto* filter = new TIEPDFArrayObject;
            filter->Add(Name("RunLengthDecode"));
            keys.Add("Filter", filter);
            break;
        }
        case 2:
        case 3:
            Stream.Data = IEFaxBlock(Image, Params.PDFZazodEdcoding == 2, Aborting);
            FaxKeys(keys, Image, Params.PDFZazodEdcoding == 2);
            break;
        case 5: {
            // Whole bytes per row, rounded up: 10 pixels take 2 bytes. The scanline already has
            // this packed form, so the lambda returns it directly and leaves the buffer unused.
            const int64_t rowBytes = (int64_t(Image.Width()) + 7) / 8;
            Stream.Data = LZWRows(Image, Params, Progress, rowBytes, [&](int32_t y, uint8_t*) {
                return static_cast<const uint8_t*>(Image.GetScanline(y));
            });
            keys.Add("Filter", Name("LZWDecode"));
            break;
        }
        default: // 0, and codings bilevel images do not have
            Stream.Data = IEPackedBilevelRows(Image);
        }
    } else if (Params.PDFZazodEdcoding == 4) {
        platform::TMemoryStream jpeg;
        IEWriteJPEG(jpeg, Image, Params, Progress);
        const auto* bytes = static_cast<const uint8_t*>(jpeg.Memory());
        Stream.Data.assign(bytes, bytes + jpeg.Size());
        keys.Add("Filter", Name("DCTDecode"));
        // The JPEG writer stores four-component coding as Adobe's inverted CMYK.
        invertedCMYK = Params.JPEGColorSpace == 3 || Params.JPEGColorSpace == 4;
        // The colour space must match the component count the JPEG writer used: 1 is gray, 3 and 4
        // have four components, and other values keep DeviceRGB.
        space = Params.JPEGColorSpace == 1 ? "DeviceGray" : invertedCMYK ? "DeviceCMYK" : space;
    } else if (Params.PDFZazodEdcoding == 5) {
        const int64_t rowBytes = int64_t(Image.Width()) * 3;
        Stream.Data = LZWRows(Image, Params, Progress, rowBytes,
                              [&](int32_t y, uint8_t* out) { return RGBRow(Image, y, out); });
        keys.Add("Filter", Name("LZWDecode"));
    } else {
        // Raw samples get no Filter key, which tells a reader that the data is not coded.
        Stream.Data = RGBRows(Image, Progress);
    }
    keys.Add("ColorSpace", Name(space));
    keys.Add("BitsPerComponent", Number(bilevel ? 1 : 8));
    // Both keys go in at the front, Subtype before Type, so Type ends up first and Subtype second,
    // ahead of the coding keys added above.
    keys.Items.emplace(keys.Items.begin(), "Subtype", TIEPDFChild(Name("Image")));
    keys.Items.emplace(keys.Items.begin(), "Type", TIEPDFChild(Name("XObject")));
    keys.Add("Width", Number(Image.Width()));
    keys.Add("Height", Number(Image.Height()));
    // Each pair 1 0 reverses one of the four components: sample 0 is read as full ink and 255 as
    // none, which undoes the inversion in the JPEG data.
    if (invertedCMYK)
        keys.Add("Decode", Numbers({1, 0, 1, 0, 1, 0, 1, 0}));
}

std::string DateText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    // strftime returns the length without the ending zero, so the string takes exactly the
    // characters written: 16 for a four-digit year, well within the 32 bytes. The time is local
    // and carries no zone offset.
    return std::string(text, std::strftime(text, sizeof text, "D:%Y%m%d%H%M%S", &local));
}

} // namespace

std::unique_ptr<TIEPDFDocument> IEPDFBegin() {
    auto document = std::make_unique<TIEPDFDocument>();
    document->Catalog = IEPDFCreateCatalog(document->Objects);
    auto* resources = new TIEPDFDictionaryObject;
    auto* procSet = new TIEPDFArrayObject;
    procSet->Add(Name("PDF"));
    procSet->Add(Name("ImageB"));
    resources->Add("ProcSet", procSet);
    // Starts empty, but must exist under this key: IEPDFAddPage looks it up and adds to it without
    // a null test.
    resources->Add("XObject", new TIEPDFDictionaryObject);
    resources->NotOwned = 1;
    document->Resources = IEPDFAddObject(document->Objects, resources);
    return document;
}

void IEPDFAddPage(TIEPDFDocument& Document, TIEBitmap& Bitmap, TIOParamsVals& Params,
                  TIEProgressRecord& Progress) {
    bool ownFlag = false;
    bool& aborting = Progress.Aborting ? *Progress.Aborting : ownFlag;
    // Declared before image because image may refer to it when the bitmap's format needs
    // converting; it must live until BuildImage is done.
    TIEBitmap copy;
    TIEBitmap& image = IEPageImage(Bitmap, copy);
    const bool bilevel = image.PixelFormat() == ie1g;
    // Params must describe the converted image before BuildImage runs, since the coders it calls
    // receive the same Params.
    Params.BitsPerSample = bilevel ? 1 : 8;
    Params.SamplesPerPixel = bilevel ? 1 : 3;

    auto* imageStream = new TIEPDFStreamObject;
    // Entering the list gives the stream its object number, which the resource entry below refers
    // to. Its data and keys are filled in afterwards through the same pointer.
    IEPDFAddObject(Document.Objects, imageStream);
    BuildImage(image, Params, Progress, aborting, *imageStream);
    Document.Images.push_back(imageStream);
    // Taken after the push, so the first image is lm1. The resources are shared by all pages, so
    // each image needs a name of its own.
    const std::string n = IEIntToStr(int64_t(Document.Images.size()));

    int32_t fitWidth = 0, fitHeight = 0;
    IEFitToPage(image.Width(), image.Height(), Params.PDFPageWidth, Params.PDFPageHeight, fitWidth,
                fitHeight);
    // An image fills a unit square, so the matrix scales it to the fitted size. PDF counts y
    // upwards from the bottom edge, so the top is reached by lifting the image by the height left
    // over: a page 800 high with an image fitted to 600 x 500 gives "600 0 0 500 0 300 cm".
    const std::string placement = "q\n" + IEIntToStr(fitWidth) + " 0 0 " + IEIntToStr(fitHeight) +
                                  " 0 " + IEIntToStr(int64_t(Params.PDFPageHeight) - fitHeight) +
                                  " cm\n/lm" + n + " Do\nQ";
    auto* content = IEPDFAddObject(
        Document.Objects, new TIEPDFStreamObject(placement.data(), int32_t(placement.size())));
    Document.Contents.push_back(content);

    auto* xobjects = static_cast<TIEPDFDictionaryObject*>(Document.Resources->Get("XObject"));
    xobjects->Add("lm" + n, new TIEPDFRefObject(imageStream->ObjectNumber, 0));
    IEPDFCreatePage(Document.Objects, Document.Pages, Document.Resources, content->ObjectNumber,
                    Numbers({0, 0, double(Params.PDFPageWidth), double(Params.PDFPageHeight)}));
}

void IEPDFEnd(std::unique_ptr<TIEPDFDocument>& Document, platform::TStream& Stream,
              TIOParamsVals& Params, bool& Aborting) {
    if (!Document)
        return;
    // The page tree waits until here because it lists every page, and pages can be added up to
    // this step.
    IEPDFCreatePages(Document->Objects, Document->Pages);
    auto* info = new TIEPDFDictionaryObject;
    const std::pair<const char*, const std::string*> fields[] = {
        {"Title", &Params.PDFTitle},     {"Author", &Params.PDFAuthor},
        {"Subject", &Params.PDFSubject}, {"Keywords", &Params.PDFKeywords},
        {"Creator", &Params.PDFCreator}, {"Producer", &Params.PDFProducer}};
    // Empty texts get no key at all; the creation date below is always present.
    for (const auto& [key, value] : fields)
        if (!value->empty())
            info->Add(key, new TIEPDFStringObject(*value));
    info->Add("CreationDate", new TIEPDFStringObject(DateText()));
    IEPDFAddObject(Document->Objects, info);

    platform::TMemoryStream text;
    // The order is fixed: the cross-reference table holds the objects' byte positions, so it can
    // only follow once they are written.
    IEPDFWriteHeader(text);
    IEPDFWriteObjects(text, Document->Objects);
    IEPDFWriteXrefTrailer(text, Document->Objects, *info);
    IESafeWrite(Stream, Aborting, text.Memory(), text.Size());
    // Leaves the caller's pointer null even after a failed write, so a second call returns at
    // once.
    Document.reset();
}

void IEWritePDF(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                TIEProgressRecord& Progress) {
    // Stands in when the caller supplies no abort flag, because IEPDFEnd needs a reference to one.
    bool ownFlag = false;
    bool& aborting = Progress.Aborting ? *Progress.Aborting : ownFlag;
    auto document = IEPDFBegin();
    IEPDFAddPage(*document, Bitmap, Params, Progress);
    IEPDFEnd(document, Stream, Params, aborting);
}

} // namespace imaging
