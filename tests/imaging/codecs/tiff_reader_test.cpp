#include "imaging/io/IOTestSupport.h"

#include "imaging/codecs/tiffilt.h"
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/io/zazodedio_params.h"

#include <QFile>

#include <memory>

namespace imaging {
namespace {

// A small colour picture: a gradient with a green box and a white bar, odd sizes so that rows
// and tiles end ragged.
const QStringList kColour = {"-size",
                             "37x23",
                             "gradient:#ff2000-#0030ff",
                             "-fill",
                             "#20c040",
                             "-draw",
                             "rectangle 5,3 20,12",
                             "-fill",
                             "white",
                             "-draw",
                             "rectangle 0,18 36,19",
                             "-alpha",
                             "off",
                             "-depth",
                             "8"};
const QStringList kGray = {"-size",
                           "37x23",
                           "gradient:white-black",
                           "-fill",
                           "#808080",
                           "-draw",
                           "rectangle 5,3 20,12",
                           "-colorspace",
                           "Gray",
                           "-alpha",
                           "off",
                           "-depth",
                           "8"};
const QStringList kBilevel = {"-size",
                              "61x23",
                              "xc:white",
                              "-fill",
                              "black",
                              "-draw",
                              "circle 20,11 27,18",
                              "-draw",
                              "rectangle 40,2 58,6",
                              "-alpha",
                              "off",
                              "-monochrome",
                              "-depth",
                              "1"};

class TIFFReaderTest : public test::ImagingIOTest {
protected:
    // Reads page Index of the file; the outcome stays in the fixture's members.
    void Read(const std::string& Path, int32_t Index = 0, bool Native = false,
              bool IgnoreAlpha = false) {
        QFile file(QString::fromStdString(Path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        test::ByteStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        ReadStream(stream, Index, Native, IgnoreAlpha);
    }
    void ReadStream(platform::TStream& Stream, int32_t Index = 0, bool Native = false,
                    bool IgnoreAlpha = false) {
        Params = std::make_unique<TIOParamsVals>(nullptr);
        Params->TIFFImageIndex = Index;
        Params->NativePixelFormat = Native;
        Bitmap = std::make_unique<TIEBitmap>();
        Aborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &Aborting;
        TIEMask* mask = nullptr;
        IEReadTIFF(Bitmap.get(), Stream, Pages, Params.get(), progress, false, mask, false,
                   IgnoreAlpha, false);
        Mask.reset(mask);
    }
    // A file made by ImageMagick from Source with the options, as TIFF.
    std::string Make(const QString& Name, const QStringList& Source, const QStringList& Options) {
        const std::string path = Path(Name + ".tif");
        test::MakeWithImageMagick(QStringList(Source) << Options, "TIFF", path);
        return path;
    }
    // The file rewritten by tiffcp with its options.
    std::string Copy(const std::string& From, const QString& Name, const QStringList& Options) {
        const std::string path = Path(Name + ".tif");
        test::RunPeer("tiffcp", QStringList(Options) << QString::fromStdString(From)
                                                     << QString::fromStdString(path));
        return path;
    }
    // Largest difference of any byte between the two pixel dumps (255 when their sizes differ).
    static int MaxDifference(const QByteArray& A, const QByteArray& B) {
        if (A.size() != B.size())
            return 255;
        int most = 0;
        for (qsizetype i = 0; i < A.size(); ++i)
            most = std::max(most, std::abs(int(uint8_t(A[i])) - int(uint8_t(B[i]))));
        return most;
    }

    std::unique_ptr<TIOParamsVals> Params;
    std::unique_ptr<TIEBitmap> Bitmap;
    std::unique_ptr<TIEMask> Mask;
    bool Aborting = false;
    int32_t Pages = 0;
};

TEST_F(TIFFReaderTest, PeerFilesReadLikeImageMagickReadsThem) {
    const std::string colour = Make("colour", kColour, {"-compress", "None"});
    const std::string gray = Make("gray", kGray, {"-compress", "None"});
    const std::string bilevel = Make("bilevel", kBilevel, {"-compress", "None"});
    struct Case {
        const char* Name;
        std::string Base;
        QStringList ImageMagick, Tiffcp;
        int Tolerance;
    } cases[] = {
        {"rgb-none", colour, {"-compress", "None"}, {}, 0},
        {"rgb-lzw", colour, {"-compress", "LZW"}, {}, 0},
        {"rgb-packbits", colour, {"-compress", "RLE"}, {}, 0},
        {"rgb-deflate", colour, {"-compress", "Zip"}, {}, 0},
        {"rgb-lzw-predictor", colour, {}, {"-c", "lzw:2"}, 0},
        {"rgb-deflate-predictor", colour, {}, {"-c", "zip:2"}, 0},
        {"rgb-strips", colour, {}, {"-r", "4", "-c", "packbits"}, 0},
        {"rgb-big-endian", colour, {}, {"-B", "-c", "lzw:2"}, 0},
        {"rgb-planar", colour, {}, {"-p", "separate", "-c", "lzw:2"}, 0},
        {"rgb-planar-none", colour, {}, {"-p", "separate"}, 0},
        {"rgb-tiles", colour, {}, {"-t", "-w", "16", "-l", "16", "-c", "zip"}, 0},
        {"rgb-16", colour, {"-depth", "16", "-compress", "LZW"}, {}, 1},
        {"rgb-16-big-endian", colour, {"-depth", "16", "-endian", "MSB"}, {}, 1},
        {"rgb-16-predictor", colour, {"-depth", "16"}, {"-c", "zip:2"}, 1},
        {"rgb-jpeg", colour, {"-compress", "JPEG", "-quality", "95"}, {}, 1},
        {"rgb-jpeg-tiles", colour, {}, {"-t", "-w", "16", "-l", "16", "-c", "jpeg:r"}, 1},
        {"palette", colour, {"-type", "Palette", "-colors", "20"}, {}, 1},
        {"palette-4", colour, {"-type", "Palette", "-colors", "12", "-depth", "4"}, {}, 0},
        {"gray-8", gray, {"-compress", "LZW"}, {}, 0},
        {"gray-4", gray, {"-depth", "4"}, {}, 0},
        {"gray-2", gray, {"-depth", "2"}, {}, 0},
        {"gray-16", gray, {"-depth", "16"}, {}, 1},
        {"gray-16-big-endian", gray, {"-depth", "16"}, {"-B"}, 1},
        {"gray-miniswhite", gray, {"-define", "quantum:polarity=min-is-white"}, {}, 0},
        {"bilevel-none", bilevel, {"-compress", "None"}, {}, 0},
        {"bilevel-packbits-lsb", bilevel, {}, {"-c", "packbits", "-f", "lsb2msb"}, 0},
        {"bilevel-mh", bilevel, {"-compress", "Fax"}, {}, 0},
        {"bilevel-g4", bilevel, {"-compress", "Group4"}, {}, 0},
        {"bilevel-g3-1d", bilevel, {}, {"-c", "g3:1d"}, 0},
        {"bilevel-g3-1d-fill", bilevel, {}, {"-c", "g3:1d:fill"}, 0},
        {"bilevel-g3-2d", bilevel, {}, {"-c", "g3:2d", "-r", "5"}, 0},
        {"bilevel-g4-lsb", bilevel, {}, {"-c", "g4", "-f", "lsb2msb"}, 0},
        {"bilevel-tiles", bilevel, {}, {"-t", "-w", "16", "-l", "16", "-c", "g4"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string path = c.Base;
        if (!c.ImageMagick.isEmpty())
            path = Make(QString(c.Name) + "-im", {QString::fromStdString(path)}, c.ImageMagick);
        if (!c.Tiffcp.isEmpty())
            path = Copy(path, c.Name, c.Tiffcp);
        Read(path);
        EXPECT_FALSE(Aborting);
        EXPECT_LE(MaxDifference(test::BitmapRGB(*Bitmap), test::ImageMagickRGB(path)), c.Tolerance);
    }
}

} // namespace
} // namespace imaging
