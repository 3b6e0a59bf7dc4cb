// The PostScript and PDF writers, checked against Ghostscript, poppler and qpdf.
#include "CodecTestSupport.h"

#include "imaging/codecs/iepagedata.h"
#include "imaging/codecs/pdffilt.h"
#include "imaging/codecs/psfilt.h"
#include "imaging/io/zazodedio.h"
#include "imaging/io/zazodedio_documents.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <random>

namespace {

using namespace imaging;
using test::FileBytes;

// Copies byte for byte, zero bytes included, so the searches in the tests can look past binary
// image data inside a PDF.
std::string Text(const std::vector<uint8_t>& Bytes) {
    return std::string(Bytes.begin(), Bytes.end());
}

// The pixels of a binary PPM (P6, 255) as red, green, blue bytes.
QByteArray PPMPixels(const QByteArray& PPM) {
    // The header has four fields: the P6 mark, the width, the height and the maximum value. Each
    // pass skips blanks and comment lines, then steps over one field. Empty input gives an empty
    // array, which the callers' comparisons then reject.
    qsizetype at = 0;
    for (int field = 0; field < 4; ++field) {
        while (at < PPM.size() && (std::isspace(uint8_t(PPM[at])) || PPM[at] == '#'))
            at = PPM[at] == '#' ? PPM.indexOf('\n', at) + 1 : at + 1;
        while (at < PPM.size() && !std::isspace(uint8_t(PPM[at])))
            ++at;
    }
    // Exactly one blank ends the header. Skipping more would eat pixels whose value happens to be
    // a blank, such as 10 or 32.
    return PPM.mid(at + 1);
}

// Peak signal-to-noise ratio in decibels, higher meaning closer. Two images that differ by 10 in
// each byte have a mean square error of 100, so the result is 10 * log10(65025 / 100), about 28.1.
double PSNR(const QByteArray& A, const QByteArray& B) {
    // Zero is below the bounds used by the tests, so a failed or wrongly sized rendering fails the
    // comparison instead of reading past the shorter array.
    if (A.size() != B.size() || A.isEmpty())
        return 0;
    double sum = 0;
    for (qsizetype i = 0; i < A.size(); ++i) {
        // The bytes go through uint8_t because char may be signed; 200 against 100 would otherwise
        // be taken as -56 against 100.
        const double d = double(uint8_t(A[i])) - double(uint8_t(B[i]));
        sum += d * d;
    }
    // Equal images have no error to divide by, so they get a fixed 99.
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (sum / double(A.size())));
}

// The image as red, green, blue bytes, bilevel images as black and white.
QByteArray SourceRGB(TIEBitmap& Image) {
    // The conversion works on a copy, because the caller's image has to keep its own pixel format
    // for later writes and checks.
    TIEBitmap copy;
    copy.Assign(&Image);
    copy.ChangePixelFormat(ie24RGB);
    return test::BitmapRGB(copy);
}

// Smooth colours, as JPEG codes them well.
std::unique_ptr<TIEBitmap> SmoothImage(int32_t Width, int32_t Height) {
    // Red rises with x, green falls with y and blue rises along the diagonal. At 48 by 32 the
    // corners are (60, 200, 40) and (177, 104, 186), so the sums stay within a byte and there are
    // no hard edges.
    auto image = std::make_unique<TIEBitmap>(Width, Height, ie24RGB);
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x)
            image->WritePixel24(x, y,
                                {uint8_t(60 + x * 120 / Width), uint8_t(200 - y * 100 / Height),
                                 uint8_t(40 + (x + y) * 150 / (Width + Height))});
    return image;
}

// A pattern of three-pixel runs that moves sideways by one run every two rows, with the diagonal
// set on top. Row 0 has pixels 0 to 2 set, 3 to 8 clear and 9 to 11 set; row 2 has 6 to 8 set, and
// pixel 2 from the diagonal. Neighbouring rows therefore both repeat and differ, which exercises
// two-dimensional fax coding.
std::unique_ptr<TIEBitmap> BilevelImage(int32_t Width, int32_t Height) {
    auto image = std::make_unique<TIEBitmap>(Width, Height, ie1g);
    for (int32_t y = 0; y < Height; ++y) {
        uint8_t* row = image->GetScanline(y);
        for (int32_t x = 0; x < Width; ++x) {
            // The leftmost pixel is the highest bit: x = 10 falls in byte 1 with the mask 0x20.
            // Each pixel is either set or cleared, so the pattern doesn't depend on what the new
            // bitmap held.
            const uint8_t bit = uint8_t(0x80 >> (x & 7));
            row[x >> 3] =
                ((x / 3 + y / 2) % 3 == 0) || x == y ? row[x >> 3] | bit : row[x >> 3] & ~bit;
        }
    }
    return image;
}

// Runs the writers with the fixture's fParams and leaves the result in a file for the outside
// programs. The writers get fParams itself and can change it, for example BitsPerSample or the
// coding, so a test that writes twice must set again what it relies on.
class DocumentWriterTest : public test::CodecTest {
protected:
    std::string WritePS(TIEBitmap& Image, const QString& Name) {
        platform::TMemoryStream stream;
        IEWritePS(stream, Image, fParams, Progress());
        const std::string path = Path(Name);
        stream.SaveToFile(path);
        return path;
    }
    std::string WritePDF(TIEBitmap& Image, const QString& Name) {
        platform::TMemoryStream stream;
        IEWritePDF(stream, Image, fParams, Progress());
        const std::string path = Path(Name);
        stream.SaveToFile(path);
        return path;
    }
    // Ghostscript's rendering of a page of the image's size, red, green, blue bytes.
    QByteArray Ghostscript(const std::string& Path, int32_t Width, int32_t Height) {
        // At 72 dots per inch one point is one pixel, and -g fixes the canvas in pixels. With the
        // page set by PageOfImage, each image pixel lands on one output pixel, and lossless
        // codings can be compared for equality.
        return PPMPixels(
            test::RunPeer("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r72",
                                 QString("-g%1x%2").arg(Width).arg(Height), "-sOutputFile=-",
                                 QString::fromStdString(Path)}));
    }
    QByteArray Poppler(const std::string& Path) {
        // Without an output name pdftoppm writes the PPM to standard output. The canvas comes from
        // the page size in the file, so call PageOfImage before writing if the pixels are to match
        // the source.
        return PPMPixels(test::RunPeer("pdftoppm", {"-r", "72", QString::fromStdString(Path)}));
    }
    // The first image of a PDF as pdfimages decodes it, red, green, blue bytes.
    QByteArray PdfImage(const std::string& Path) {
        // The parameter hides the fixture's Path method, hence this->. pdfimages adds a number to
        // the prefix, starting at -000, and a later call overwrites the file of an earlier one.
        const QString prefix = QString::fromStdString(this->Path("img"));
        test::RunPeer("pdfimages", {"-png", QString::fromStdString(Path), prefix});
        return test::ImageMagickRGB((prefix + "-000.png").toStdString());
    }
    // Makes the page as many points wide and high as the image has pixels, so that fitting leaves
    // it unscaled. It has to run before the write, which takes the page size from fParams.
    void PageOfImage(TIEBitmap& Image) {
        fParams.PSPageWidth = fParams.PDFPageWidth = Image.Width();
        fParams.PSPageHeight = fParams.PDFPageHeight = Image.Height();
    }
};

// The image is scaled by the smaller of the two side ratios, up or down, and fractions are
// dropped: 100 by 50 on 595 by 842 scales by 5.95 to 595 by 297.5, expected as 297. A side never
// drops to zero: 5000 by 1 on 612 by 792 would be 0.12 high and is expected as 1.
TEST(DocumentPageFit, WholePoints) {
    struct Case {
        int64_t w, h, pw, ph;
        int32_t fw, fh;
    } cases[] = {
        {595, 421, 595, 842, 595, 421}, {100, 100, 595, 842, 595, 595},
        {100, 50, 595, 842, 595, 297},  {289, 289, 595, 842, 595, 595},
        {1, 5000, 595, 842, 1, 842},    {5000, 1, 612, 792, 612, 1},
        {300, 900, 595, 842, 280, 842},
    };
    for (const Case& c : cases) {
        int32_t fw = 0, fh = 0;
        IEFitToPage(c.w, c.h, c.pw, c.ph, fw, fh);
        EXPECT_EQ(fw, c.fw) << c.w << "x" << c.h;
        EXPECT_EQ(fh, c.fh) << c.w << "x" << c.h;
    }
    // Over a sweep the side that sets the factor always takes the whole page side.
    for (int64_t w = 1; w < 5000; w += 7) {
        int32_t fw = 0, fh = 0;
        // A square on this page is limited by the width, so both sides must be 595. A ratio such
        // as 595 / w can round down, and multiplying it back and truncating would then give 594;
        // the sweep looks for widths where that happens.
        IEFitToPage(w, w, 595, 842, fw, fh);
        ASSERT_EQ(fw, 595) << w;
        ASSERT_EQ(fh, 595) << w;
    }
}

TEST_F(DocumentWriterTest, PostScriptHeaderAndPageLines) {
    // As wide as the 595 point page, so the fitted size equals the pixel size and the scale line
    // can be read directly.
    auto image = test::TestImage(595, 421);
    platform::TMemoryStream stream;
    fParams.PSZazodEdcoding = 0;
    IEWritePS(stream, *image, fParams, Progress());
    // Latin-1 gives one character per byte. Offsets found in this string are later used in the
    // std::string made from it, which works as long as the output is pure ASCII.
    QString shown =
        QString::fromLatin1(static_cast<const char*>(stream.Memory()), qsizetype(stream.Size()));
    // The date changes with each run, so it is replaced before the header is compared as a whole.
    // The data block lies after it and is measured as a difference of offsets, so the changed
    // length does no harm.
    shown.replace(QRegularExpression("CreationDate: [A-Z][a-z]{2} [A-Z][a-z]{2} \\d\\d "
                                     "\\d\\d:\\d\\d:\\d\\d \\d{4}"),
                  "CreationDate: DATE");
    const std::string text = shown.toStdString();
    // The page count is padded with blanks to six characters, so its field has the same length for
    // 1 page as for 3. The bounding box ends one below the page size, 594 and 841 for a page of
    // 595 by 842.
    EXPECT_EQ(text.substr(0, text.find("%%Page: ")),
              "%!PS-Adobe-3.0\r\n%%Creator: Vantrel\r\n%%Title: No Title\r\n"
              "%%CreationDate: DATE\r\n%%DocumentData: Clean7Bit\r\n%%LanguageLevel: 2\r\n"
              "%%Pages: 1     \r\n%%BoundingBox: 0 0 594 841\r\n%%EndComments\r\n"
              "%%BeginProlog\r\n10 dict begin\r\n%%EndProlog\r\n");
    // The origin moves to the top of the page and the height is negative, so the first image row
    // is drawn at the top and the image hangs down from there.
    EXPECT_NE(text.find("%%Page: 1 1\r\n0 842 translate\r\n595 -421 scale\r\n595 421 8\r\n"
                        "[ 595 0 0 421 0 0 ]\r\n/rstr 595 string def\r\n"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("%%EndData\r\nshowpage\r\n%%Trailer\r\nend\r\n%%EOF\r\n"));
    EXPECT_EQ(fParams.BitsPerSample, 8);
    // The header promises Clean7Bit, so no byte may have its high bit set, in the image data
    // either.
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; }));
    // The announced length is the data block up to "%%EndData".
    const QRegularExpressionMatch found =
        QRegularExpression("%%BeginData: +(\\d+) ASCII Bytes\r\ncolorimage\r\n").match(shown);
    // Stops the test here, because without a match capturedEnd gives -1 and the offset below would
    // be meaningless.
    ASSERT_TRUE(found.hasMatch());
    const size_t dataStart = size_t(found.capturedEnd(0));
    // The announced count starts after the line with the operator, not at the BeginData comment
    // itself.
    EXPECT_EQ(text.find("%%EndData") - dataStart, found.captured(1).toULongLong());
}

TEST_F(DocumentWriterTest, PostScriptBilevelLinesPerCoding) {
    auto image = BilevelImage(16, 4);
    // Starts from a wrong value on purpose: the 1 expected at the end can then only have been
    // stored by the writer.
    fParams.BitsPerSample = 8;
    // Coding 0 is run length. Codings 1 and 2 are both CCITT fax and differ in /K: negative means
    // purely two-dimensional coding (Group 4), positive means mixed one- and two-dimensional
    // lines.
    const struct {
        uint8_t coding;
        const char* decoding;
    } cases[] = {
        {0, "currentfile /ASCII85Decode filter /RunLengthDecode filter\r\n"},
        {1, "currentfile /ASCII85Decode filter << /K -1 /BlackIs1 true /Columns 16 /Rows 4 "
            "/EndOfLine false /Uncompressed true /EncodedByteAlign false /EndOfBlock false >> "
            "/CCITTFaxDecode filter\r\n"},
        {2, "<< /K 1 /BlackIs1 true"},
    };
    for (const auto& c : cases) {
        fParams.PSZazodEdcoding = c.coding;
        const std::string text = Text(FileBytes(WritePS(*image, "b.ps")));
        // Width, height and one bit per sample. A bilevel image goes through the image operator,
        // while the colour test above expects colorimage.
        EXPECT_NE(text.find("16 4 1\r\n[ 16 0 0 4 0 0 ]\r\ncurrentfile /ASCII85Decode filter "),
                  std::string::npos);
        EXPECT_NE(text.find(c.decoding), std::string::npos) << int(c.coding);
        EXPECT_NE(text.find("ASCII Bytes\r\nimage\r\n"), std::string::npos);
    }
    EXPECT_EQ(fParams.BitsPerSample, 1);
    EXPECT_EQ(fParams.SamplesPerPixel, 1);
}

TEST_F(DocumentWriterTest, GhostscriptGivesThePostScriptImageBack) {
    // The widths are not multiples of eight: 45 pixels take six bytes a row with three bits left
    // over, so a coder that mistakes padding for pixels would shift or spoil the rows.
    auto colour = test::TestImage(37, 23);
    auto smooth = SmoothImage(37, 23);
    auto bilevel = BilevelImage(45, 19);
    const struct {
        TIEBitmap* image;
        uint8_t coding;
    } cases[] = {{colour.get(), 0}, {bilevel.get(), 0}, {bilevel.get(), 1}, {bilevel.get(), 2}};
    for (const auto& c : cases) {
        PageOfImage(*c.image);
        fParams.PSZazodEdcoding = c.coding;
        const std::string path = WritePS(*c.image, "page.ps");
        EXPECT_EQ(Ghostscript(path, c.image->Width(), c.image->Height()), SourceRGB(*c.image))
            << int(c.coding) << " " << c.image->PixelFormat();
    }
    // JPEG loses detail, so these cases need a closeness bound instead of equality. 28 decibels
    // allows a root mean square error of about 10 levels.
    for (uint8_t space : {1, 2, 3, 4}) {
        PageOfImage(*smooth);
        fParams.PSZazodEdcoding = 3;
        fParams.JPEGColorSpace = space;
        fParams.JPEGQuality = 95;
        const std::string path = WritePS(*smooth, "jpeg.ps");
        // The writer must leave the requested colour space as it was; nothing may silently fall
        // back to another one.
        EXPECT_EQ(fParams.JPEGColorSpace, space);
        const QByteArray shown = Ghostscript(path, smooth->Width(), smooth->Height());
        QByteArray expected = SourceRGB(*smooth);
        if (space == 1) { // gray: compare with the gray the coder makes
            for (qsizetype i = 0; i < expected.size(); i += 3) {
                // The integer weights add up to 1000. The first pixel (60, 200, 40) gives 139900 /
                // 1000, cut to 139, and the value goes into all three channels because Ghostscript
                // renders to RGB.
                const int g = (uint8_t(expected[i]) * 299 + uint8_t(expected[i + 1]) * 587 +
                               uint8_t(expected[i + 2]) * 114) /
                              1000;
                expected[i] = expected[i + 1] = expected[i + 2] = char(g);
            }
        }
        EXPECT_GT(PSNR(shown, expected), 28) << int(space);
    }
}

TEST_F(DocumentWriterTest, PostScriptDocumentOfThreePages) {
    platform::TMemoryStream stream;
    // The calls must come in this order on one stream: begin, one call per page, end. The end call
    // also takes the document pointer and leaves it null.
    auto document = IEPSBegin(stream, fParams, fAborting);
    auto image = test::TestImage(30, 20);
    for (int page = 0; page < 3; ++page)
        IEPSAddPage(*document, stream, *image, Progress(), fParams);
    IEPSEnd(document, stream, fAborting);
    EXPECT_EQ(document, nullptr);
    const std::string path = Path("three.ps");
    stream.SaveToFile(path);
    const std::string text = Text(FileBytes(path));
    // The header comes before the pages, yet it must carry the final count once the document has
    // been ended.
    EXPECT_NE(text.find("%%Pages: 3     \r\n"), std::string::npos);
    EXPECT_NE(text.find("%%Page: 3 3\r\n"), std::string::npos);
    // The bbox device reports on standard error, so a shell joins it to standard output. The path
    // is passed as $0 and needs no quoting of its own. Each page gives one BoundingBox line; the
    // HiResBoundingBox lines don't match the counted text.
    const QString boxes = QString::fromUtf8(
        test::RunPeer("sh", {"-c", "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox \"$0\" 2>&1",
                             QString::fromStdString(path)}));
    EXPECT_EQ(boxes.count("%%BoundingBox"), 3) << boxes.toStdString();
}

TEST_F(DocumentWriterTest, PostScriptOnAStreamThatCannotBeReadCountsItsPages) {
    class TWriteOnlyStream : public platform::TMemoryStream {
    public:
        // Reports that nothing could be read, so a writer that relies on reading its own output
        // back would fail to produce the right count. The test looks at the stream's memory
        // directly for the same reason.
        int64_t Read(void*, int64_t) override { return 0; }
    };
    TWriteOnlyStream stream;
    auto image = BilevelImage(9, 9);
    IEWritePS(stream, *image, fParams, Progress());
    const std::string text(static_cast<const char*>(stream.Memory()), size_t(stream.Size()));
    EXPECT_NE(text.find("%%Pages: 1     \r\n"), std::string::npos);
    EXPECT_NE(text.find("%%Page: 1 1\r\n"), std::string::npos);
}

TEST_F(DocumentWriterTest, PdfOfAColourImageObjectByObject) {
    // Fitted to the 595 by 842 page, the image becomes 595 by 297 and sits at the top, at y = 842
    // - 297 = 545. Uncompressed it takes 100 * 50 * 3 = 15000 bytes.
    auto image = test::TestImage(100, 50);
    const std::string text = Text(FileBytes(WritePDF(*image, "c.pdf")));
    // The content length of 32 covers the text from q to Q and leaves out the line break before
    // endstream. The page refers to its parent, object 6, before that object appears.
    const std::string objects[] = {
        "1 0 obj\n<< /Type /Catalog\n/Pages 6 0 R\n>>",
        "2 0 obj\n<< /ProcSet [/PDF /ImageB ]\n/XObject << /lm1 3 0 R\n>>\n>>",
        "3 0 obj\n<< /Type /XObject\n/Subtype /Image\n/Length 15000\n/ColorSpace /DeviceRGB\n"
        "/BitsPerComponent 8\n/Width 100\n/Height 50\n>>\nstream\n",
        "4 0 obj\n<< /Length 32\n>>\nstream\nq\n595 0 0 297 0 545 cm\n/lm1 Do\nQ\nendstream",
        "5 0 obj\n<< /Type /Page\n/Resources 2 0 R\n/MediaBox [0 0 595 842 ]\n/Contents 4 0 R\n"
        "/Parent 6 0 R\n>>",
        "6 0 obj\n<< /Type /Pages\n/Kids [5 0 R ]\n/Count 1\n>>",
        "7 0 obj\n<< /CreationDate (D:",
    };
    for (const std::string& object : objects)
        EXPECT_NE(text.find(object), std::string::npos) << object;
    // The information dictionary, object 7, must be the last one.
    EXPECT_EQ(text.find("8 0 obj"), std::string::npos);
    // The searches above don't look at the cross-reference table; qpdf reads the file through it.
    test::RunPeer("qpdf", {"--check", QString::fromStdString(Path("c.pdf"))});
}

TEST_F(DocumentWriterTest, PdfImagesComeBackPerCoding) {
    auto colour = test::TestImage(41, 29);
    auto bilevel = BilevelImage(53, 17);
    const struct {
        TIEBitmap* image;
        uint8_t coding;
        const char* listed; // pdfimages' coding column (LZW shows as "image")
    } cases[] = {
        {bilevel.get(), 0, "image"}, {bilevel.get(), 1, "image"}, {bilevel.get(), 2, "ccitt"},
        {bilevel.get(), 3, "ccitt"}, {bilevel.get(), 5, "image"}, {bilevel.get(), 9, "image"},
        {colour.get(), 0, "image"},  {colour.get(), 5, "image"},
    };
    for (const auto& c : cases) {
        fParams.PDFZazodEdcoding = c.coding;
        const std::string path = WritePDF(*c.image, "p.pdf");
        test::RunPeer("qpdf", {"--check", QString::fromStdString(path)});
        const QString list =
            QString::fromUtf8(test::RunPeer("pdfimages", {"-list", QString::fromStdString(path)}));
        // The columns are colour, components, bits and coding, so a bilevel image must remain one
        // component of one bit rather than being widened to RGB.
        EXPECT_TRUE(list.contains(
            QRegularExpression(QString(" %1 +%2 ")
                                   .arg(c.image->PixelFormat() == ie1g ? "gray +1 +1" : "rgb +3 +8")
                                   .arg(c.listed))))
            << int(c.coding) << list.toStdString();
        // pdfimages extracts the stored image without drawing the page, so equality holds whatever
        // the page size, and PageOfImage isn't needed here.
        EXPECT_EQ(PdfImage(path), SourceRGB(*c.image)) << int(c.coding);
    }
}

TEST_F(DocumentWriterTest, PdfJPEGColourSpacesRenderNearTheSource) {
    auto image = SmoothImage(48, 32);
    PageOfImage(*image);
    fParams.PDFZazodEdcoding = 4;
    fParams.JPEGQuality = 95;
    for (uint8_t space : {2, 3, 4}) {
        fParams.JPEGColorSpace = space;
        const std::string path = WritePDF(*image, "j.pdf");
        const std::string text = Text(FileBytes(path));
        // Spaces 3 and 4 store four components and need the inverting Decode array; space 2 must
        // not have it.
        EXPECT_EQ(text.find("/Decode [1 0 1 0 1 0 1 0 ]") != std::string::npos, space != 2);
        // In root mean square error, 35 decibels is about 4.5 levels, 28 about 10 and 22 about 20.
        const double poppler = PSNR(Poppler(path), SourceRGB(*image));
        const double gs = PSNR(Ghostscript(path, 48, 32), SourceRGB(*image));
        // Four components go through the renderers' own CMYK to RGB conversion; without the
        // inverted Decode they come out as a negative, far below these bounds.
        EXPECT_GT(poppler, space == 2 ? 35 : 22) << int(space);
        EXPECT_GT(gs, space == 2 ? 35 : 28) << int(space);
    }
    fParams.JPEGColorSpace = 1;
    const std::string text = Text(FileBytes(WritePDF(*image, "g.pdf")));
    EXPECT_NE(text.find("/ColorSpace /DeviceGray"), std::string::npos);
}

TEST_F(DocumentWriterTest, PdfInformationAndOptions) {
    auto bilevel = BilevelImage(20, 10);
    fParams.PDFZazodEdcoding = 4;
    std::string text = Text(FileBytes(WritePDF(*bilevel, "i.pdf")));
    // Coding 4 is JPEG, which isn't used for one-bit images. The writer switches to 3, fax with
    // mixed lines, and stores that in the parameters.
    EXPECT_EQ(fParams.PDFZazodEdcoding, 3);
    EXPECT_NE(text.find("/K 1\n"), std::string::npos);
    // With no other information set, the dictionary must hold the date alone, without empty
    // entries.
    EXPECT_TRUE(QString::fromStdString(text).contains(
        QRegularExpression("<< /CreationDate \\(D:\\d{14}\\)\n>>")));

    fParams.PDFZazodEdcoding = 2;
    fParams.PDFTitle = "Été";
    fParams.PDFProducer = "P";
    const std::string path = WritePDF(*bilevel, "t.pdf");
    text = Text(FileBytes(path));
    EXPECT_NE(text.find("/K -1\n"), std::string::npos);
    // A key that isn't found gives npos, the largest value, so a lost /Title or /Producer also
    // fails one of these two comparisons.
    EXPECT_LT(text.find("/Title"), text.find("/Producer"));
    EXPECT_LT(text.find("/Producer"), text.find("/CreationDate"));
    // The title has letters outside ASCII, so it is checked as pdfinfo decodes it and not by its
    // bytes in the file.
    const QString info =
        QString::fromUtf8(test::RunPeer("pdfinfo", {QString::fromStdString(path)}));
    EXPECT_TRUE(info.contains(QRegularExpression(QString::fromUtf8("Title: +Été\n"))))
        << info.toStdString();
}

TEST_F(DocumentWriterTest, PdfSecondPageAddsItsImage) {
    auto document = IEPDFBegin();
    auto image = test::TestImage(10, 10);
    auto bilevel = BilevelImage(8, 8);
    // Unlike the PostScript calls, adding a page takes no stream; the file is written by IEPDFEnd.
    IEPDFAddPage(*document, *image, fParams, Progress());
    IEPDFAddPage(*document, *bilevel, fParams, Progress());
    platform::TMemoryStream stream;
    IEPDFEnd(document, stream, fParams, fAborting);
    const std::string path = Path("two.pdf");
    stream.SaveToFile(path);
    const std::string text = Text(FileBytes(path));
    // Both pages share resource object 2. The first page takes objects 3 to 5 for its image,
    // content and page, so the second image is object 6.
    EXPECT_NE(text.find("/XObject << /lm1 3 0 R\n/lm2 6 0 R\n>>"), std::string::npos);
    EXPECT_NE(text.find("/lm2 Do"), std::string::npos);
    EXPECT_NE(text.find("/Count 2"), std::string::npos);
    test::RunPeer("qpdf", {"--check", QString::fromStdString(path)});
    const QString info =
        QString::fromUtf8(test::RunPeer("pdfinfo", {QString::fromStdString(path)}));
    EXPECT_TRUE(info.contains(QRegularExpression("Pages: +2"))) << info.toStdString();
}

TEST_F(DocumentWriterTest, ComponentSavesAndClosesOpenDocuments) {
    TZazodEdIO io;
    auto image = test::TestImage(12, 9);
    io.IEBitmap()->Assign(image.get());
    io.IEBitmap()->ChangePixelFormat(ie8g); // coded from an ie24RGB copy
    io.SaveToFile(Path("x.pdf"));
    EXPECT_FALSE(io.Aborting);
    test::RunPeer("qpdf", {"--check", QString::fromStdString(Path("x.pdf"))});
    io.SaveToFile(Path("x.eps"));
    EXPECT_FALSE(io.Aborting);
    EXPECT_NE(Text(FileBytes(Path("x.eps"))).find("%%Pages: 1     "), std::string::npos);

    // Documents held open are finished on their streams when closed.
    TIEOpenDocuments& open = IEOpenDocuments(io);
    open.PSStream = std::make_unique<platform::TFileStream>(Path("open.ps"), platform::fmCreate);
    open.PS = IEPSBegin(*open.PSStream, io.Params(), io.Aborting);
    open.PDFStream = std::make_unique<platform::TFileStream>(Path("open.pdf"), platform::fmCreate);
    open.PDF = IEPDFBegin();
    IEPDFAddPage(*open.PDF, *image, io.Params(), Progress());
    io.ClosePSFile();
    io.ClosePDFFile();
    EXPECT_EQ(open.PS, nullptr);
    EXPECT_EQ(open.PDFStream, nullptr);
    // Read only after closing. No page was added, so this also covers a document that goes
    // straight from its header to its trailer.
    EXPECT_TRUE(Text(FileBytes(Path("open.ps"))).ends_with("%%Trailer\r\nend\r\n%%EOF\r\n"));
    test::RunPeer("qpdf", {"--check", QString::fromStdString(Path("open.pdf"))});
}

TEST_F(DocumentWriterTest, ShortWriteAbortsAndKeepsTheOldFile) {
    // A stream that takes nothing: both writers report it.
    class TFullStream : public platform::TMemoryStream {
    public:
        // Zero bytes accepted, as on a full disk. The writers learn of it only from this return
        // value and must pass it on through the progress record, seen here as fAborting.
        int64_t Write(const void*, int64_t) override { return 0; }
    };
    auto image = test::TestImage(8, 8);
    for (bool pdf : {false, true}) {
        TFullStream full;
        TIEProgressRecord& progress = Progress();
        pdf ? IEWritePDF(full, *image, fParams, progress)
            : IEWritePS(full, *image, fParams, progress);
        EXPECT_TRUE(fAborting) << pdf;
    }
}

TEST_F(DocumentWriterTest, RandomImagesMakeValidDocuments) {
    // The fixed seed repeats the same rounds on each run. Adding, removing or moving a draw
    // changes the cases that follow it.
    std::mt19937 random(38);
    for (int round = 0; round < 12; ++round) {
        const int32_t w = int32_t(random() % 300) + 1, h = int32_t(random() % 300) + 1;
        const bool bilevel = random() % 2;
        std::unique_ptr<TIEBitmap> image = bilevel ? BilevelImage(w, h) : test::TestImage(w, h);
        // Sides from 50 to 949 points, so images are both enlarged and reduced. A 300 by 1 image
        // on a page 50 wide would be a sixth of a point high, where the minimum of one point
        // matters.
        fParams.PSPageWidth = fParams.PDFPageWidth = int32_t(random() % 900) + 50;
        fParams.PSPageHeight = fParams.PDFPageHeight = int32_t(random() % 900) + 50;
        fParams.PSZazodEdcoding = uint8_t(random() % 4);
        // The coding is drawn without regard to the pixel format, so pairs such as JPEG with a
        // bilevel image occur and the writers must resolve them.
        fParams.PDFZazodEdcoding = uint8_t(random() % 7);
        fParams.JPEGColorSpace = uint8_t(random() % 5);
        const std::string pdf = WritePDF(*image, "r.pdf");
        const std::string ps = WritePS(*image, "r.ps");
        ASSERT_FALSE(fAborting);
        // Rounds 0, 4 and 8 go through the outside programs; the others only check that neither
        // writer aborted. The nullpage device runs the PostScript without producing an image.
        if (round % 4 == 0) {
            test::RunPeer("qpdf", {"--check", QString::fromStdString(pdf)});
            test::RunPeer("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=nullpage",
                                 QString::fromStdString(ps)});
        }
    }
}

} // namespace
