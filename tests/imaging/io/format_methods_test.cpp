/*
 * Drives a TZazodEdIO through its load and save methods for single formats and its metafile
 * import, and checks the outcome mostly against other programs, which make the input files or
 * decode the saved ones. The FormatMethods fixture owns the component, counts its finish events
 * and writes samples into the test's directory; PCXStreamHeader extends it with stream headers
 * switched on. A test sets Params, calls a method and then reads the bitmap, Aborting and Params
 * again. The component keeps its image, parameters and background from one call to the next, so
 * the order of steps inside a test matters, and values are often set to something stale first to
 * show that a call replaces or keeps them.
 */
#include "imaging/support/IOTestSupport.h"

#include <QFile>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/hyieutils_numeric.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/zazodedio.h"
#include "imaging/io/zazodedio_globals.h"
#include "platform/gui/Canvas.h"
#include "platform/gui/Color.h"
#include "platform/gui/Rect.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

using namespace imaging;

namespace {

class FormatMethods : public test::ImagingIOTest {
protected:
    void SetUp() override {
        test::ImagingIOTest::SetUp();
        // Tests that expect one finish per job put the count back to 0 before that job.
        fIO.OnFinishWork = [this](void*) { ++fFinished; };
    }

    // A small picture of three colours, written by ImageMagick in Format (PC Paintbrush pages
    // in 24 bits).
    std::string MakeSample(const QString& Name, const QString& Format) {
        // On 8 x 6 red pixels the blue rectangle covers columns 2 to 5 and rows 2 to 4, both ends
        // included, and one lime pixel sits in the lower left corner. That corner shows a picture
        // that was flipped or mirrored, and the three pure colours show swapped channels.
        const std::string path = Path(Name);
        test::MakeWithImageMagick({"-size", "8x6", "xc:red", "-fill", "blue", "-draw",
                                   "rectangle 2,2 5,4", "-fill", "lime", "-draw", "point 0,5",
                                   "-type", "TrueColor"},
                                  Format, path);
        return path;
    }

    // The same picture written by Pillow, in the format its extension names.
    std::string MakeSampleWithPillow(const QString& Name) {
        const std::string path = Path(Name);
        // The source PNG is made while the arguments are put together, so it exists before Python
        // starts. It stays in the test's directory as pillow-source.png.
        test::RunPeer("/usr/bin/python3",
                      {"-c",
                       "import sys; from PIL import Image; "
                       "Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2])",
                       QString::fromStdString(MakeSample("pillow-source.png", "PNG")),
                       QString::fromStdString(path)});
        return path;
    }

    static std::vector<uint8_t> ReadFile(const std::string& Path) {
        QFile file(QString::fromStdString(Path));
        // A file that can't be opened is recorded as a failure, but the test goes on with an empty
        // vector.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        return {bytes.begin(), bytes.end()};
    }

    std::string WriteFile(const QString& Name, const void* Data, int64_t Size) {
        const std::string path = Path(Name);
        // The file is closed when this function returns, so a caller can hand the path to another
        // program at once.
        QFile file(QString::fromStdString(path));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(static_cast<const char*>(Data), Size);
        return path;
    }

    TZazodEdIO fIO;
    int fFinished = 0;
};

using FileJob = std::function<void(TZazodEdIO&, const std::string&)>;
using StreamJob = std::function<void(TZazodEdIO&, platform::TStream&)>;

// The steps of a format build on each other: the file load and the stream load must give the
// sample's pixels, the file save writes the image the stream load left, and the stream save writes
// it again.
TEST_F(FormatMethods, EachFormatLoadsAndSavesThroughItsMethods) {
    struct Case {
        const char* Name;
        TIEFileFormat Code;
        // ImageMagick's name of the format; "DCM" is made from a BMP by img2dcm, "TGA" by Pillow
        // (ImageMagick and Pillow place Targa rows differently; this library reads as Pillow).
        // JPEG 2000 by opj_compress.
        QString Format;
        FileJob LoadFile;
        StreamJob LoadStream;
        FileJob SaveFile; // nil: no save
        StreamJob SaveStream;
    };
    // The GIF loads answer the number of frames in the file, so their functions check for 1; the
    // other loads are judged by the component's state alone.
    const Case cases[] = {
        {"GIF", iefGIF, "GIF", [](auto& io, auto& f) { EXPECT_EQ(io.LoadFromFileGIF(f), 1); },
         [](auto& io, auto& s) { EXPECT_EQ(io.LoadFromStreamGIF(s), 1); },
         [](auto& io, auto& f) { io.SaveToFileGIF(f); },
         [](auto& io, auto& s) { io.SaveToStreamGIF(s); }},
        {"PCX", iefPCX, "PCX", [](auto& io, auto& f) { io.LoadFromFilePCX(f); },
         [](auto& io, auto& s) { io.LoadFromStreamPCX(s); },
         [](auto& io, auto& f) { io.SaveToFilePCX(f); },
         [](auto& io, auto& s) { io.SaveToStreamPCX(s); }},
        {"PNG", iefPNG, "PNG", [](auto& io, auto& f) { io.LoadFromFilePNG(f); },
         [](auto& io, auto& s) { io.LoadFromStreamPNG(s); },
         [](auto& io, auto& f) { io.SaveToFilePNG(f); },
         [](auto& io, auto& s) { io.SaveToStreamPNG(s); }},
        {"TGA", iefTGA, "TGA", [](auto& io, auto& f) { io.LoadFromFileTGA(f); },
         [](auto& io, auto& s) { io.LoadFromStreamTGA(s); },
         [](auto& io, auto& f) { io.SaveToFileTGA(f); },
         [](auto& io, auto& s) { io.SaveToStreamTGA(s); }},
        {"DCX", iefDCX, "DCX", [](auto& io, auto& f) { io.LoadFromFileDCX(f); },
         [](auto& io, auto& s) { io.LoadFromStreamDCX(s); },
         [](auto& io, auto& f) { io.SaveToFileDCX(f); },
         [](auto& io, auto& s) { io.SaveToStreamDCX(s); }},
        {"JP2", iefJP2, "JP2", [](auto& io, auto& f) { io.LoadFromFileJP2(f); },
         [](auto& io, auto& s) { io.LoadFromStreamJP2(s); },
         [](auto& io, auto& f) { io.SaveToFileJP2(f); },
         [](auto& io, auto& s) { io.SaveToStreamJP2(s); }},
        {"J2K", iefJ2K, "J2K", [](auto& io, auto& f) { io.LoadFromFileJ2K(f); },
         [](auto& io, auto& s) { io.LoadFromStreamJ2K(s); },
         [](auto& io, auto& f) { io.SaveToFileJ2K(f); },
         [](auto& io, auto& s) { io.SaveToStreamJ2K(s); }},
        {"DICOM", iefDICOM, "DCM", [](auto& io, auto& f) { io.LoadFromFileDICOM(f); },
         [](auto& io, auto& s) { io.LoadFromStreamDICOM(s); }, nullptr, nullptr},
    };
    // One reference for the whole table: the formats here, JPEG 2000 included, have to bring the
    // sample back exactly, not just closely.
    const QByteArray expected = test::ImageMagickRGB(MakeSample("sample.png", "PNG"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString ext = "." + c.Format.toLower();
        const std::string file = Path("in" + ext);
        const auto peerRGB = c.Format == "TGA" ? test::PillowRGB : test::ImageMagickRGB;
        // The converters need an input file of their own, in.bmp or in.ppm, made first from the
        // same sample. The JPEG 2000 file gets two resolutions through -n, because 8 x 6 is too
        // small for the six that opj_compress takes by default.
        if (c.Format == "DCM")
            test::RunPeer("img2dcm",
                          {"-i", "BMP", QString::fromStdString(MakeSample("in.bmp", "BMP3")),
                           QString::fromStdString(file)});
        else if (c.Format == "JP2" || c.Format == "J2K")
            test::RunPeer("opj_compress",
                          {"-i", QString::fromStdString(MakeSample("in.ppm", "PPM")), "-o",
                           QString::fromStdString(file), "-n", "2"});
        else if (c.Format == "TGA")
            MakeSampleWithPillow("in" + ext);
        else
            MakeSample("in" + ext, c.Format);

        // A stale name that the file load must replace with its path. The stream load further down
        // must in turn clear that path, since a stream has no name.
        fIO.Params().FileName = "old";
        c.LoadFile(fIO, file);
        EXPECT_FALSE(fIO.Aborting);
        EXPECT_EQ(test::BitmapRGB(*fIO.IEBitmap()), expected);
        EXPECT_EQ(fIO.Params().FileType, c.Code);
        EXPECT_EQ(fIO.Params().FileName, file);

        std::vector<uint8_t> bytes = ReadFile(file);
        test::ByteStream stream(bytes);
        // Shrinks the image so that the pixels left by the file load can't pass for the result of
        // the stream load.
        fIO.IEBitmap()->Allocate(1, 1, ie24RGB);
        c.LoadStream(fIO, stream);
        EXPECT_FALSE(fIO.Aborting);
        EXPECT_EQ(test::BitmapRGB(*fIO.IEBitmap()), expected);
        EXPECT_EQ(fIO.Params().FileType, c.Code);
        EXPECT_EQ(fIO.Params().FileName, "");
        // The DICOM row has empty save functions and ends here.
        if (!c.SaveFile)
            continue;

        const std::string saved = Path("out" + ext);
        c.SaveFile(fIO, saved);
        EXPECT_FALSE(fIO.Aborting);
        EXPECT_EQ(peerRGB(saved), expected);
        EXPECT_EQ(fIO.Params().FileName, saved);
        EXPECT_EQ(fIO.Params().FileType, c.Code);

        // A file save records its path and format in the parameters, while a stream save must
        // leave both alone. Neither value here is one the save could have put there, as BMP is not
        // in the table.
        fIO.Params().FileName = "kept";
        fIO.Params().FileType = iefBMP;
        platform::TMemoryStream out;
        c.SaveStream(fIO, out);
        EXPECT_FALSE(fIO.Aborting);
        // The peers read files, so the stream's content is written out under this name before it
        // is decoded.
        const std::string streamed = Path("streamed" + ext);
        WriteFile("streamed" + ext, out.Memory(), out.Size());
        EXPECT_EQ(peerRGB(streamed), expected);
        EXPECT_EQ(fIO.Params().FileName, "kept");
        EXPECT_EQ(fIO.Params().FileType, iefBMP);
    }
}

// A writer may need another pixel layout than the image has, but the component's own image must
// not change for it. The test looks at the image after the save, not at the saved file.
TEST_F(FormatMethods, GrayImagesStayGrayWhenSavesConvert) {
    const FileJob saves[] = {[](auto& io, auto& f) { io.SaveToFilePCX(f); },
                             [](auto& io, auto& f) { io.SaveToFileTGA(f); },
                             [](auto& io, auto& f) { io.SaveToFileJP2(f); }};
    for (const auto& save : saves) {
        fIO.IEBitmap()->Allocate(4, 3, ie8g);
        fIO.IEBitmap()->Fill(90);
        // The three formats share one file name; the method called decides what is written, not
        // the extension.
        save(fIO, Path("gray.out"));
        EXPECT_FALSE(fIO.Aborting);
        EXPECT_EQ(fIO.IEBitmap()->PixelFormat(), ie8g);
    }
}

// ---- the PCX stream header ----

class PCXStreamHeader : public FormatMethods {
protected:
    void SetUp() override {
        FormatMethods::SetUp();
        fIO.StreamHeaders = true;
        // fPCX is the bare file without a stream header, for tests that put their own in front of
        // it.
        fPCX = ReadFile(MakeSample("in.pcx", "PCX"));
        fIO.LoadFromFilePCX(Path("in.pcx"));
        // The reference is the library's own load from the file, so the stream tests compare the
        // two ways in and not the decoding itself.
        fExpected = test::BitmapRGB(*fIO.IEBitmap());
    }
    // Loads Bytes (from position 0) into an image that is 1 x 1 before.
    void Load(platform::TMemoryStream& Stream, int64_t From) {
        // The small image makes the outcome readable from the width: 8 after a load, still 1 after
        // a refused header.
        fIO.IEBitmap()->Allocate(1, 1, ie24RGB);
        fFinished = 0;
        // Writing leaves the position at the end of the stream, so it has to be moved to where the
        // header starts: 100 in the test with bytes in front, 0 in the other.
        Stream.SetPosition(From);
        fIO.LoadFromStreamPCX(Stream);
    }
    std::vector<uint8_t> fPCX;
    QByteArray fExpected;
};

TEST_F(PCXStreamHeader, SavesAHeaderThatLoadsSkipPast) {
    platform::TMemoryStream stream;
    // Filler in front puts the header at 100 instead of 0, so an offset counted from the start of
    // the stream would show.
    const std::vector<uint8_t> before(100, 0xAA);
    stream.WriteBuffer(before.data(), 100);
    fIO.SaveToStreamPCX(stream);
    const int64_t end = stream.Size();
    EXPECT_EQ(stream.Position(), end);
    const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
    // The header takes 12 bytes: four of magic, four zeros and a little-endian 32-bit length.
    // Starting at 100 it has its length at 108 and the image at 112, so the length must be end -
    // 112.
    EXPECT_EQ(std::memcmp(bytes + 100, "PCX2\0\0\0\0", 8), 0);
    EXPECT_EQ(platform::GetLE<int32_t>(bytes + 108), end - 112);

    // What follows the image is not the reader's.
    stream.SetPosition(end);
    stream.WriteBuffer(before.data(), 50);
    Load(stream, 100);
    EXPECT_FALSE(fIO.Aborting);
    // The stream now has 50 more bytes, and the load must stop at end and not at end + 50, so that
    // a caller can go on reading what comes next.
    EXPECT_EQ(stream.Position(), end);
    EXPECT_EQ(test::BitmapRGB(*fIO.IEBitmap()), fExpected);
    EXPECT_EQ(fFinished, 1);
}

// Puts different headers before the same PCX bytes. The older form is four bytes without a length,
// and the newer one is refused if its magic or its length doesn't fit.
TEST_F(PCXStreamHeader, TheOlderHeaderAndBadHeaders) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> Header;
        bool Loads;
    };
    // Builds the 12-byte form: the first four characters of magic, four zeros, then length at
    // offset 8.
    const auto header = [](const char* magic, int32_t length) {
        std::vector<uint8_t> h(12, 0);
        std::memcpy(h.data(), magic, 4);
        platform::PutLE<int32_t>(h.data() + 8, length);
        return h;
    };
    // The lengths are tested at the boundary: exactly size bytes follow the header, so size loads
    // and size + 1, a single byte too many, doesn't.
    const int32_t size = int32_t(fPCX.size());
    const Case cases[] = {
        {"older four bytes", {'P', 'C', 'X', '1'}, true},
        {"wrong magic", header("PCY2", size), false},
        {"negative length", header("PCX2", -5), false},
        {"length past the end", header("PCX2", size + 1), false},
        {"exact length", header("PCX2", size), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        platform::TMemoryStream stream;
        stream.WriteBuffer(c.Header.data(), int64_t(c.Header.size()));
        stream.WriteBuffer(fPCX.data(), size);
        Load(stream, 0);
        // A refused header shows in Aborting and not as an exception, and the job still finishes
        // once.
        EXPECT_EQ(fIO.Aborting, !c.Loads);
        EXPECT_EQ(fFinished, 1);
        EXPECT_EQ(fIO.IEBitmap()->Width(), c.Loads ? 8 : 1);
        if (c.Loads) {
            EXPECT_EQ(test::BitmapRGB(*fIO.IEBitmap()), fExpected);
        }
    }
}

// ---- GIF frames ----

// The alpha bytes of a bitmap, rows top first (255 without an alpha channel).
QByteArray BitmapAlpha(TIEBitmap& Bitmap) {
    // Byte y * Width + x belongs to the pixel x, y: in a frame 40 wide, byte 53 is column 13 of
    // row 1.
    QByteArray out;
    for (int32_t y = 0; y < Bitmap.Height(); ++y)
        for (int32_t x = 0; x < Bitmap.Width(); ++x)
            out.append(char(Bitmap.HasAlphaChannel() ? Bitmap.ReadAlpha(x, y) : 255));
    return out;
}

TEST_F(FormatMethods, GIFFramesComposeAsImageMagickCoalesces) {
    // Disposal none and background, one frame with a transparent hole, frames at offsets
    // covering parts of earlier ones. The first frame fills the screen: ImageMagick shows the
    // screen a first frame leaves uncovered opaque in the background colour, where this library
    // leaves it transparent.
    const std::string gif = Path("anim.gif");
    // Red covers columns 5 to 14 and rows 4 to 11 and is cleared before green arrives at 12, 6, so
    // green must not show red beneath it. Green's hole, 5 x 5 pixels from 15, 9, must show yellow.
    // Blue overlaps green's lower right corner, and white lands partly on the area red had
    // cleared.
    test::MakeWithImageMagick({"-dispose",
                               "none",
                               "-page",
                               "40x30+0+0",
                               "-size",
                               "40x30",
                               "xc:yellow",
                               "-dispose",
                               "background",
                               "-page",
                               "+5+4",
                               "-size",
                               "10x8",
                               "xc:red",
                               "-dispose",
                               "none",
                               "-page",
                               "+12+6",
                               "(",
                               "-size",
                               "12x12",
                               "xc:green",
                               "-fill",
                               "magenta",
                               "-draw",
                               "rectangle 3,3 7,7",
                               "-transparent",
                               "magenta",
                               ")",
                               "-dispose",
                               "background",
                               "-page",
                               "+20+15",
                               "-size",
                               "15x10",
                               "xc:blue",
                               "-dispose",
                               "none",
                               "-page",
                               "+2+2",
                               "-size",
                               "6x6",
                               "xc:white"},
                              "GIF", gif);
    // Coalescing turns each frame into the full screen as it looks at that moment, written as
    // frame-0.png to frame-4.png. That is what the component has to show for the same index.
    test::RunPeer("convert-im6.q16", {QString::fromStdString(gif), "-coalesce",
                                      QString::fromStdString(Path("frame-%d.png"))});
    for (int32_t r = 0; r < 5; ++r) {
        SCOPED_TRACE(r);
        fIO.Params().GIFImageIndex = r;
        // The answer is the number of frames in the file, whatever index was asked for.
        EXPECT_EQ(fIO.LoadFromFileGIF(gif), 5);
        TIEBitmap& image = *fIO.IEBitmap();
        ASSERT_EQ(image.Width(), 40);
        ASSERT_EQ(image.Height(), 30);
        const std::string frame = Path(QString("frame-%1.png").arg(r));
        const QByteArray alpha = test::RunPeerAlpha(frame);
        const QByteArray rgb = test::ImageMagickRGB(frame);
        const QByteArray ourAlpha = BitmapAlpha(image);
        // Alpha is compared over the whole frame first, because the colour check below relies on
        // it to pick its pixels.
        for (int i = 0; i < alpha.size(); ++i) {
            ASSERT_EQ(uint8_t(ourAlpha[i]), uint8_t(alpha[i])) << "at " << i % 40 << ", " << i / 40;
        }
        const QByteArray ours = test::BitmapRGB(image);
        for (int i = 0; i < alpha.size(); ++i) {
            // The colour stored under a transparent pixel is not visible and may differ between
            // programs, so only opaque pixels are compared.
            if (uint8_t(alpha[i]) == 255) {
                ASSERT_EQ(ours.mid(i * 3, 3), rgb.mid(i * 3, 3)) << "pixel " << i;
            }
        }
        // The parameters describe the composed screen and not the frame in the file: the offset is
        // 0, 0 even for frame 3, stored at 20, 15, and the disposal is 2, background, even for the
        // frames written with none.
        EXPECT_EQ(fIO.Params().GIFDisposal, 2);
        EXPECT_EQ(fIO.Params().GIFFrameLeft, 0);
        EXPECT_EQ(fIO.Params().GIFFrameTop, 0);
        EXPECT_EQ(fIO.Params().GIFImageIndex, r);
        EXPECT_EQ(fIO.Params().FileName, gif);
        EXPECT_EQ(fIO.Params().FileType, iefGIF);
    }
}

TEST_F(FormatMethods, GIFIndexShowsFramesUpToIt) {
    // Ten 4 x 4 squares side by side, each frame adding one.
    QStringList args{"-dispose", "none"};
    // Frame i covers columns 4 * i to 4 * i + 3, so the number of opaque columns tells how many
    // frames were composed.
    for (int i = 0; i < 10; ++i)
        args << "-page" << QString("40x4+%1+0").arg(i * 4) << "-size"
             << "4x4"
             << "xc:red";
    const std::string gif = Path("ten.gif");
    test::MakeWithImageMagick(args, "GIF", gif);
    std::vector<int32_t> progress;
    fIO.OnProgress = [&](void*, int32_t percent) { progress.push_back(percent); };
    // Index 20 lies past the last frame and shows all ten.
    for (const int32_t index : {3, 20}) {
        SCOPED_TRACE(index);
        progress.clear();
        fIO.Params().GIFImageIndex = index;
        platform::TMemoryStream stream;
        const std::vector<uint8_t> bytes = ReadFile(gif);
        stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
        stream.SetPosition(0);
        EXPECT_EQ(fIO.LoadFromStreamGIF(stream), 10);
        // Index 3 gives 4 frames, thus 16 opaque columns; index 20 is held at 9 and gives 10
        // frames and 40 columns.
        const int32_t shown = std::min(index, 9) + 1;
        for (int32_t x = 0; x < 40; ++x)
            EXPECT_EQ(fIO.IEBitmap()->ReadAlpha(x, 2), x < shown * 4 ? 255 : 0) << x;
        EXPECT_EQ(progress.front(), 0);
        // Progress starts at 0 and counts against the ten frames in the file, not those shown: for
        // index 3 the fourth report is 30, for index 20 the tenth is 90.
        EXPECT_EQ(progress[size_t(shown) - 1], (shown - 1) * 10);
        // The index stays as the caller set it, even where it was past the end.
        EXPECT_EQ(fIO.Params().GIFImageIndex, index);
    }
}

// The second frame starts at 15, 15 and is 10 x 10, so it reaches 25 on a screen of 20 and just
// its first 5 x 5 pixels fit.
TEST_F(FormatMethods, GIFFramesPastTheScreenAreClipped) {
    const std::string gif = Path("past.gif");
    test::MakeWithImageMagick({"-dispose", "background", "-page", "20x20+0+0", "-size", "20x20",
                               "xc:yellow", "-page", "20x20+15+15", "-size", "10x10", "xc:red",
                               "-page", "20x20+0+0", "-size", "2x2", "xc:blue"},
                              "GIF", gif);
    for (const int32_t index : {1, 2}) {
        fIO.Params().GIFImageIndex = index;
        EXPECT_EQ(fIO.LoadFromFileGIF(gif), 3);
        TIEBitmap& image = *fIO.IEBitmap();
        // Accepts a wider screen if the file declares one, as a writer may enlarge it to hold the
        // second frame.
        ASSERT_EQ(image.Width(), std::max(20, fIO.Params().GIFScreenWidth));
        EXPECT_EQ(image.ReadAlpha(10, 10), 0);
        // At index 1 the corner is red. At index 2 that frame has been cleared again, and the blue
        // one covers just 2 x 2 pixels at the top left. The yellow first frame is cleared in both
        // cases, hence the 0 at 10, 10.
        EXPECT_EQ(image.ReadAlpha(19, 19), index == 1 ? 255 : 0);
    }
}

TEST_F(FormatMethods, GIFBackgroundOfTheComponent) {
    const std::string gif = Path("clear.gif");
    test::MakeWithImageMagick({"-size", "4x4", "xc:red", "-fill", "rgb(0,0,255)", "-draw",
                               "point 1,1", "-transparent", "rgb(0,0,255)"},
                              "GIF", gif);
    fIO.LoadFromFileGIF(gif);
    // Must hold before the colour is compared, as GIFTransparentColor has a meaning only when the
    // file has a transparent entry.
    ASSERT_TRUE(fIO.Params().GIFHasTransparentColor);
    // The load passes the file's transparent colour on to the component as its background, while
    // the pixel at 1, 1 itself becomes transparent.
    EXPECT_EQ(fIO.Background(), IERGB2TColor(fIO.Params().GIFTransparentColor));
    EXPECT_EQ(fIO.IEBitmap()->ReadAlpha(1, 1), 0);
    EXPECT_EQ(fIO.IEBitmap()->ReadAlpha(0, 0), 255);
}

// ---- PNG ----

TEST_F(FormatMethods, PNGBackgroundAndAlpha) {
    // ImageMagick stores the given background in the PNG; the one Pillow writes below carries
    // none.
    const std::string withBKGD = Path("bkgd.png");
    test::MakeWithImageMagick({"-size", "4x4", "xc:red", "-background", "rgb(10,20,30)"}, "PNG",
                              withBKGD);
    const std::string plain = Path("plain.png");
    test::RunPeer("/usr/bin/python3", {"-c",
                                       "import sys; from PIL import Image; "
                                       "Image.new('RGB', (3, 2), (1, 2, 3)).save(sys.argv[1])",
                                       QString::fromStdString(plain)});
    const platform::TColor mine = platform::RGB(200, 100, 50);
    // The PNG without a background must keep this colour, and the one with a background must
    // replace it. The plain file has to come first, or there would be nothing left of mine to
    // keep.
    fIO.SetBackground(mine);
    fIO.LoadFromFilePNG(plain);
    EXPECT_EQ(fIO.Background(), mine);
    fIO.LoadFromFilePNG(withBKGD);
    EXPECT_EQ(fIO.Background(), platform::RGB(10, 20, 30));
    // Set back so that the stream load has to bring the file's colour by itself.
    fIO.SetBackground(mine);
    const std::vector<uint8_t> bytes = ReadFile(withBKGD);
    test::ByteStream stream(bytes);
    fIO.LoadFromStreamPNG(stream);
    EXPECT_EQ(fIO.Background(), platform::RGB(10, 20, 30));

    // An alpha channel goes into the file.
    TIEBitmap& image = *fIO.IEBitmap();
    image.Allocate(3, 2, ie24RGB);
    image.Fill(platform::RGB(0, 128, 255));
    const uint8_t alpha[6] = {0, 50, 100, 150, 200, 255};
    // Fills row by row: entry 4, which is 200, goes to column 1 of row 1, the order in which
    // Pillow returns the bytes below.
    for (int i = 0; i < 6; ++i)
        image.WriteAlpha(i % 3, i / 3, alpha[i]);
    // Set anew, since the parameters carry over from the loads above. They ask for three samples,
    // yet the file must come out as RGBA: the image's alpha channel adds the fourth.
    fIO.Params().SamplesPerPixel = 3;
    fIO.Params().BitsPerSample = 8;
    const std::string saved = Path("alpha.png");
    fIO.SaveToFilePNG(saved);
    // Pillow answers the mode, a colon and the alpha bytes, so one comparison covers both the kind
    // of file and its content.
    const QByteArray read = test::RunPeer(
        "/usr/bin/python3",
        {"-c",
         "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
         "sys.stdout.buffer.write(im.mode.encode() + b':' + im.getchannel('A').tobytes())",
         QString::fromStdString(saved)});
    EXPECT_EQ(read, QByteArray("RGBA:") + QByteArray(reinterpret_cast<const char*>(alpha), 6));
}

// ---- DCX ----

TEST_F(FormatMethods, DCXFileSavesInsertPagesIntoTheFile) {
    const std::string dcx = Path("pages.dcx");
    const platform::TColor colours[] = {platform::RGB(255, 0, 0), platform::RGB(0, 255, 0),
                                        platform::RGB(0, 0, 255)};
    // The position each save asks for. Index 0 goes into a file that doesn't exist yet, 1 goes
    // behind its one page, and 5 is past the two pages there and must end up as the third.
    const int32_t indexes[] = {0, 1, 5};
    for (int i = 0; i < 3; ++i) {
        // The widths 5, 6 and 7 identify the pages, both in what ImageMagick lists and in the
        // loads below.
        fIO.IEBitmap()->Allocate(5 + i, 4, ie24RGB);
        fIO.IEBitmap()->Fill(colours[i]);
        fIO.Params().DCXImageIndex = indexes[i];
        fIO.SaveToFileDCX(dcx);
        EXPECT_FALSE(fIO.Aborting);
    }
    EXPECT_EQ(test::RunPeer("identify-im6.q16", {"-format", "%w ", QString::fromStdString(dcx)}),
              "5 6 7 ");
    for (int i = 0; i < 3; ++i) {
        // Here the index is the page's real position, so the page saved with 5 is found at 2.
        fIO.Params().DCXImageIndex = i;
        fIO.LoadFromFileDCX(dcx);
        EXPECT_EQ(fIO.IEBitmap()->Width(), 5 + i);
        EXPECT_EQ(IERGB2TColor(fIO.IEBitmap()->ReadPixelAsRGB(1, 1)), colours[i]);
    }
}

// ---- camera RAW ----

TEST_F(FormatMethods, CameraRAWLoadsAndARegisteredRAWFormat) {
    const std::string dng = Path("camera.dng");
    test::RunPeer("/usr/bin/python3",
                  {VANTREL_TEST_SUPPORT_DIR "/make_dng.py", QString::fromStdString(dng)});
    fIO.LoadFromFileRAW(dng);
    EXPECT_FALSE(fIO.Aborting);
    EXPECT_EQ(fIO.Params().FileType, iefRAW);
    EXPECT_EQ(fIO.Params().FileName, dng);
    // There is no outside reference for developed RAW pixels, so the file load serves as the one
    // for the stream load.
    const QByteArray fromFile = test::BitmapRGB(*fIO.IEBitmap());
    const std::vector<uint8_t> bytes = ReadFile(dng);
    test::ByteStream stream(bytes);
    fIO.LoadFromStreamRAW(stream);
    EXPECT_FALSE(fIO.Aborting);
    EXPECT_EQ(fIO.Params().FileType, iefRAW);
    EXPECT_EQ(test::BitmapRGB(*fIO.IEBitmap()), fromFile);

    // A registered format that has taken the extension reads the stream instead.
    int reads = 0;
    // Its reader ignores the stream and makes a 3 x 3 image, so the width, the code 200 and the
    // count of calls tell which reader ran.
    auto row = std::make_unique<TIEFileFormatInfo>();
    row->FileType = 200;
    row->Description = "Claims RAW";
    row->Extensions = "RAW";
    row->ReadProc = [&reads](platform::TStream&, TIEBitmap* bitmap, TIOParamsVals&, bool,
                             TIEProgressRecord&) {
        ++reads;
        bitmap->Allocate(3, 3, ie24RGB);
    };
    // The library's own RAW entry goes first, so that the extension leads to the new one.
    // Registering then takes ownership, and row is null afterwards.
    IEUnregisterFileFormat(iefRAW);
    IERegisterFileFormat(std::move(row));
    // The load above has moved the position.
    stream.SetPosition(0);
    fIO.LoadFromStreamRAW(stream);
    // Rebuilds the list straight after the load. The entry registered above holds a reference to
    // the local reads and must not be called once this test has returned.
    IEBuildFileFormatList();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(fIO.Params().FileType, 200);
    EXPECT_EQ(fIO.IEBitmap()->Width(), 3);
}

// ---- metafiles ----

// A picture whose left half is red, drawn stretched to the rectangle it is given.
class HalfRed : public TIEMetafile {
public:
    HalfRed(int32_t Width, int32_t Height, bool Enhanced)
        : fWidth(Width), fHeight(Height), fEnhanced(Enhanced) {}
    int32_t Width() const override { return fWidth; }
    int32_t Height() const override { return fHeight; }
    bool Enhanced() const override { return fEnhanced; }
    // Paints the left half of Rect and leaves the rest untouched, so the caller can tell drawn
    // pixels from undrawn ones. In a rectangle 8 wide, columns 0 to 3 turn red and 4 to 7 keep
    // what they had.
    void Draw(platform::TCanvas& Canvas, const platform::TRect& Rect) const override {
        Canvas.Brush().Color = platform::RGB(255, 0, 0);
        Canvas.FillRect({Rect.Left, Rect.Top, Rect.Left + Rect.Width() / 2, Rect.Bottom});
    }

private:
    int32_t fWidth, fHeight;
    bool fEnhanced;
};

TEST_F(FormatMethods, MetafileImportSizes) {
    struct Case {
        int32_t OwnWidth, OwnHeight;
        int64_t Width, Height;
        int32_t ExpectWidth, ExpectHeight; // 0: nothing happens
        bool Aborts;
    };
    // A side of -1 follows from the other by the picture's own proportions: 200 x 100 at width 100
    // gives 50. No side passes 8000, and both shrink together: 16000 x 100 becomes 8000 x 50. No
    // side drops below 1: 20000 x 1 at height 4 would be 80000 x 4, and a tenth of that is 8000 x
    // 0.4, which gives 8000 x 1. A requested 0 does nothing, while a picture without width aborts.
    const Case cases[] = {
        {200, 100, -1, -1, 200, 100, false},     {200, 100, 100, -1, 100, 50, false},
        {200, 100, -1, 50, 100, 50, false},      {200, 100, 0, 10, 0, 0, false},
        {200, 100, 16000, 100, 8000, 50, false}, {1, 20000, -1, -1, 1, 8000, false},
        {20000, 1, -1, 4, 8000, 1, false},       {0, 100, -1, 30, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
        // 2 x 2 marks an untouched image: where a case expects 0, the checks below look for 2.
        fIO.IEBitmap()->Allocate(2, 2, ie8g);
        fIO.ImportMetafile(HalfRed(c.OwnWidth, c.OwnHeight, true), c.Width, c.Height, false);
        EXPECT_EQ(fIO.Aborting, c.Aborts);
        EXPECT_EQ(fIO.IEBitmap()->Width(), c.ExpectWidth ? c.ExpectWidth : 2);
        EXPECT_EQ(fIO.IEBitmap()->Height(), c.ExpectHeight ? c.ExpectHeight : 2);
    }
    // An import raises no finish event, neither when it succeeds nor when it aborts.
    EXPECT_EQ(fFinished, 0);
}

TEST_F(FormatMethods, MetafileImportPixelsAlphaAndParams) {
    // The half that HalfRed leaves undrawn must show this colour.
    fIO.SetBackground(platform::RGB(0, 0, 255));
    for (const bool enhanced : {false, true}) {
        fIO.Params().FileName = "old";
        // A leftover palette of four entries and an old name, which the import has to clear, as
        // its result is a 24-bit image that comes from no file.
        fIO.Params().FilePalette.resize(4);
        fIO.ImportMetafile(HalfRed(8, 2, enhanced), -1, -1, true);
        TIEBitmap& image = *fIO.IEBitmap();
        ASSERT_EQ(image.Width(), 8);
        EXPECT_EQ(image.PixelFormat(), ie24RGB);
        EXPECT_EQ(IERGB2TColor(image.ReadPixelAsRGB(1, 1)), platform::RGB(255, 0, 0));
        EXPECT_EQ(IERGB2TColor(image.ReadPixelAsRGB(6, 1)), platform::RGB(0, 0, 255));
        EXPECT_EQ(image.ReadAlpha(3, 0), 255);
        // Column 4 is the first undrawn one, so it has the background's colour but is transparent.
        // With such pixels the channel must not be marked Full.
        EXPECT_EQ(image.ReadAlpha(4, 0), 0);
        EXPECT_FALSE(image.EnsureAlphaChannel()->Full);
        const TIOParamsVals& params = fIO.Params();
        EXPECT_EQ(params.FileType, enhanced ? iefEMF : iefWMF);
        EXPECT_EQ(params.FileName, "");
        EXPECT_EQ(params.BitsPerSample, 8);
        EXPECT_EQ(params.SamplesPerPixel, 3);
        EXPECT_EQ(params.Width, 8);
        EXPECT_EQ(params.DpiX(), IEDefaultDPIX);
        EXPECT_TRUE(params.FilePalette.empty());
    }
    // Without alpha the image has none.
    fIO.ImportMetafile(HalfRed(8, 2, true), -1, -1, false);
    // The image still had an alpha channel from the loop above, so the import has to remove it and
    // not merely add none.
    EXPECT_FALSE(fIO.IEBitmap()->HasAlphaChannel());
}

// Neither way of loading a metafile may raise here: the failure shows in Aborting, with one finish
// event for each attempt.
TEST_F(FormatMethods, MetafileFilesAbortWithOneFinish) {
    for (const char* name : {"a.wmf", "a.emf"}) {
        const std::string file = WriteFile(name, "\xD7\xCD\xC6\x9A", 4);
        // One load finds the format itself and the other is told it. Both are wrapped in the same
        // std::function type because two lambdas have different types and can't share a braced
        // list.
        for (const auto& load :
             {std::function<void()>([&] { fIO.LoadFromFile(file); }), std::function<void()>([&] {
                  fIO.LoadFromFileFormat(file, std::string(name) == "a.wmf" ? iefWMF : iefEMF);
              })}) {
            fFinished = 0;
            // Cleared before each load, or the flag left by the one before would satisfy the check
            // below.
            fIO.Aborting = false;
            EXPECT_NO_THROW(load());
            EXPECT_TRUE(fIO.Aborting);
            EXPECT_EQ(fFinished, 1);
        }
    }
}

} // namespace
