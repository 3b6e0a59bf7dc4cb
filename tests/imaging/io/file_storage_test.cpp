/*
 * Saves and loads pictures with the library keeping bitmaps in memory and again with temporary
 * files, and expects equal results. Save builds a pattern image, encodes it through its own
 * TZazodEdIO and hands back the bytes; Load decodes bytes into a fresh bitmap and hands back a
 * string dump of it. In the first test the bytes saved from memory are both the reference for the
 * file-backed save and the input of the two loads; in the second the input comes from ImageMagick.
 * The comparisons are between the two storages, so they say nothing about whether the pixels
 * themselves are right.
 */
#include "imaging/support/FileStorage.h"
#include "imaging/support/IOTestSupport.h"

#include <QStringList>

#include <functional>
#include <string>
#include <vector>

#include "imaging/codecs/iecodecdefs.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/io/zazodedio.h"
#include "platform/rtl/Stream.h"

using namespace imaging;

namespace {

// Each writer saves the same pixels alike whether the image keeps them in a temporary file or
// in memory, and each reader loads the same pixels into either storage: a file-backed image hands
// out its rows one at a time, so code that holds two rows of one image at once shows here.
class FileStorage : public test::ImagingIOTest {
protected:
    // One save: the target format, the layout of the picture it starts from, and an optional
    // change to the parameters. An empty Params leaves the component's own settings in place.
    struct Case {
        const char* Name;
        TIEFileFormat Format;
        TIEPixelFormat PixelFormat;
        bool Alpha;
        std::function<void(TIOParamsVals&)> Params;
    };

    static std::vector<uint8_t> Save(const Case& C, TIELocation Location) {
        // Declared before the image so that the bitmap is allocated while this storage is in
        // force, and, as locals go in reverse order, it outlives the bitmap and the component.
        const test::LibraryStorage storage(Location);
        // 37 x 23 leaves partial units in the rows: at 1 bit a row is 4 full bytes and 5 bits, at
        // 4 bits 18 bytes and a half, at 24 bits 111 bytes, which a BMP pads to 112.
        auto image = test::PatternImage(37, 23, C.PixelFormat, C.Alpha);
        // Guards the comparison itself: if the bitmap ignored the requested location, both saves
        // would run on the same storage and agree without proving anything.
        EXPECT_EQ(image->Location(), Location);
        TZazodEdIO io;
        io.SetAttachedIEBitmap(image.get());
        // Calling an empty std::function throws, so a case without changes skips this.
        if (C.Params)
            C.Params(io.Params());
        platform::TMemoryStream stream;
        io.SaveToStream(stream, C.Format);
        EXPECT_FALSE(io.Aborting);
        const auto* data = static_cast<const uint8_t*>(stream.Memory());
        // Copies the range out of the stream's memory, which goes away with the stream when this
        // returns.
        return {data, data + stream.Size()};
    }

    // Decodes Bytes with a new component and a new bitmap, so no parameter or pixel of an earlier
    // load can leak into the dump. ImageIndex counts from 0 and picks the picture in a file that
    // holds several.
    static std::string Load(const std::vector<uint8_t>& Bytes, TIEFileFormat Format,
                            TIELocation Location, int32_t ImageIndex = 0) {
        const test::LibraryStorage storage(Location);
        TIEBitmap image;
        TZazodEdIO io;
        io.SetAttachedIEBitmap(&image);
        io.Params().SetImageIndex(ImageIndex);
        test::ByteStream stream(Bytes);
        io.LoadFromStreamFormat(stream, Format);
        EXPECT_FALSE(io.Aborting);
        // Checked after the load, because it is the reader that gives the empty bitmap its size
        // and storage.
        EXPECT_EQ(image.Location(), Location);
        return test::ImageDump(image);
    }
};

TEST_F(FileStorage, WritersAndReadersGiveTheSameBytesForEitherStorage) {
    // Bits per sample and samples per pixel, then what More sets.
    const auto bits = [](int32_t Bits, int32_t Samples,
                         std::function<void(TIOParamsVals&)> More = {}) {
        // Captures by value, since the function is kept in a Case long after this call has
        // returned. More runs last and can therefore override the two counts: bits(8, 1, f) sets 8
        // and 1, then calls f.
        return [=](TIOParamsVals& P) {
            P.BitsPerSample = Bits;
            P.SamplesPerPixel = Samples;
            if (More)
                More(P);
        };
    };
    // PixelFormat describes the source image and Params the file, and the two need not agree: "BMP
    // 4 bits" hands over a 24-bit image and asks for 4 bits in one sample, so that save also has
    // to reduce the colours.
    const std::vector<Case> cases = {
        {"BMP 24", iefBMP, ie24RGB, false, {}},
        {"BMP 32 with alpha", iefBMP, ie24RGB, true, bits(8, 4)},
        {"BMP 8 palette", iefBMP, ie8p, false, bits(8, 1)},
        {"BMP 4 bits", iefBMP, ie24RGB, false, bits(4, 1)},
        {"BMP 1 bit", iefBMP, ie1g, false, bits(1, 1)},
        {"BMP RLE8", iefBMP, ie8p, false,
         bits(8, 1, [](TIOParamsVals& P) { P.BMPCompression = 1; })},
        {"BMP RLE4", iefBMP, ie24RGB, false,
         bits(4, 1, [](TIOParamsVals& P) { P.BMPCompression = 1; })},
        {"PNG 24", iefPNG, ie24RGB, false, {}},
        {"PNG with alpha", iefPNG, ie24RGB, true, {}},
        {"PNG interlaced with alpha", iefPNG, ie24RGB, true,
         [](TIOParamsVals& P) { P.PNGInterlaced = true; }},
        {"PNG paeth filter", iefPNG, ie24RGB, false, [](TIOParamsVals& P) { P.PNGRowFilter = 4; }},
        {"PNG every filter", iefPNG, ie24RGB, false, [](TIOParamsVals& P) { P.PNGRowFilter = 5; }},
        {"PNG 8 palette", iefPNG, ie8p, false, bits(8, 1)},
        {"PNG 8 gray interlaced", iefPNG, ie8g, false,
         bits(8, 1, [](TIOParamsVals& P) { P.PNGInterlaced = true; })},
        {"PNG 16 gray", iefPNG, ie16g, false, bits(16, 1)},
        {"PNG 48", iefPNG, ieRGB48, false, bits(16, 3)},
        {"PNG 1 bit", iefPNG, ie1g, false, bits(1, 1)},
        {"TIFF 24", iefTIFF, ie24RGB, false, {}},
        {"TIFF with alpha", iefTIFF, ie24RGB, true, bits(8, 4)},
        {"TIFF LZW", iefTIFF, ie24RGB, false, [](TIOParamsVals& P) { P.TIFFCompression = 5; }},
        {"TIFF PackBits 8 palette", iefTIFF, ie8p, false,
         bits(8, 1, [](TIOParamsVals& P) { P.TIFFCompression = 8; })},
        {"TIFF deflate 16 gray", iefTIFF, ie16g, false,
         bits(16, 1, [](TIOParamsVals& P) { P.TIFFCompression = 9; })},
        {"TIFF 48", iefTIFF, ieRGB48, false, bits(16, 3)},
        {"TIFF CMYK", iefTIFF, ieCMYK, false, {}},
        {"TIFF JPEG", iefTIFF, ie24RGB, false, [](TIOParamsVals& P) { P.TIFFCompression = 7; }},
        {"TIFF G3 2D", iefTIFF, ie1g, false,
         bits(1, 1, [](TIOParamsVals& P) { P.TIFFCompression = 3; })},
        {"TIFF G4", iefTIFF, ie1g, false,
         bits(1, 1, [](TIOParamsVals& P) { P.TIFFCompression = 4; })},
        {"TIFF CCITT RLE", iefTIFF, ie1g, false,
         bits(1, 1, [](TIOParamsVals& P) { P.TIFFCompression = 1; })},
        {"TIFF 4 bits LZW", iefTIFF, ie24RGB, false,
         bits(4, 1, [](TIOParamsVals& P) { P.TIFFCompression = 5; })},
        {"GIF", iefGIF, ie24RGB, false, {}},
        {"GIF interlaced", iefGIF, ie8p, false, [](TIOParamsVals& P) { P.GIFInterlaced = true; }},
        {"GIF with alpha", iefGIF, ie24RGB, true, {}},
        {"JPEG", iefJPEG, ie24RGB, false, {}},
        {"JPEG progressive", iefJPEG, ie24RGB, false,
         [](TIOParamsVals& P) { P.JPEGProgressive = true; }},
        {"JPEG gray", iefJPEG, ie8g, false, bits(8, 1)},
        {"JPEG CMYK", iefJPEG, ieCMYK, false, {}},
        {"PCX 24", iefPCX, ie24RGB, false, {}},
        {"PCX 8 palette", iefPCX, ie8p, false, bits(8, 1)},
        {"PCX 1 bit", iefPCX, ie1g, false, bits(1, 1)},
        {"PCX uncompressed", iefPCX, ie24RGB, false,
         [](TIOParamsVals& P) { P.PCXCompression = false; }},
        {"DCX", iefDCX, ie24RGB, false, {}},
        {"Targa RLE", iefTGA, ie24RGB, false, {}},
        {"Targa RLE with alpha", iefTGA, ie24RGB, true, bits(8, 4)},
        {"Targa plain 8 palette", iefTGA, ie8p, false,
         bits(8, 1, [](TIOParamsVals& P) { P.TGARunLength = false; })},
        {"Targa gray", iefTGA, ie8g, false,
         bits(8, 1, [](TIOParamsVals& P) { P.TGAWriteGray = true; })},
        {"PXM 24", iefPXM, ie24RGB, false, {}},
        {"PXM 8 gray", iefPXM, ie8g, false, bits(8, 1)},
        {"PXM 16 gray", iefPXM, ie16g, false, bits(16, 1)},
        {"PXM 1 bit", iefPXM, ie1g, false, bits(1, 1)},
        {"ICO with alpha", iefICO, ie24RGB, true,
         [](TIOParamsVals& P) {
             // Entry 0 takes the size of the pattern image that Save builds; if that size changes,
             // this one and the one in the next case must follow.
             P.ICOImageSizes[0] = {37, 23};
             P.ICOImageDepths[0] = 32;
         }},
        {"ICO 8 bits", iefICO, ie24RGB, true,
         [](TIOParamsVals& P) {
             P.ICOImageSizes[0] = {37, 23};
             P.ICOImageDepths[0] = 8;
         }},
        {"WBMP", iefWBMP, ie1g, false, {}},
        {"PSD", iefPSD, ie24RGB, true, {}},
        {"PSD 16 gray", iefPSD, ie16g, false, {}},
        {"PSD CMYK", iefPSD, ieCMYK, false, {}},
        {"JPEG 2000", iefJP2, ie24RGB, false, {}},
        {"J2K with alpha", iefJ2K, ie24RGB, true, {}},
        {"PostScript", iefPS, ie24RGB, false, {}},
        {"PDF", iefPDF, ie24RGB, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<uint8_t> saved = Save(c, ieMemory);
        // Stops the whole test, since two empty results would compare as equal further down.
        ASSERT_FALSE(saved.empty());
        // The third save in the check below runs only if these two differ. It comes from memory
        // again, so a difference caused by the storage fails both comparisons.
        const std::vector<uint8_t> savedFromFile = Save(c, ieFile);
        // PDF, PostScript and Targa stamp the time of saving: a second that turns between the
        // two saves is no difference, so the memory image is saved once more after the other.
        EXPECT_TRUE(savedFromFile == saved || savedFromFile == Save(c, ieMemory))
            << "the file-backed image is saved differently";
        // These two formats are compared as written bytes and not loaded back.
        if (c.Format == iefPS || c.Format == iefPDF)
            continue;
        // Both loads get the bytes of the memory-backed save, so a difference here comes from the
        // reader and not from the writer.
        const std::string inMemory = Load(saved, c.Format, ieMemory);
        const std::string inFile = Load(saved, c.Format, ieFile);
        EXPECT_TRUE(inFile == inMemory) << test::FirstDifference(inMemory, inFile);
    }
}

// Files of other writers, for the reader paths our writers do not take: composed animation
// frames, tiles, planes, predictors, 16-bit interlaced rows with alpha.
TEST_F(FileStorage, ReadersOfOtherWritersFilesGiveTheSameImageForEitherStorage) {
    // Arguments and Format go to ImageMagick, Code and ImageIndex to the load. Index 1 of the GIF
    // is its second frame, 20 x 10 at offset 5, 4 over a first frame of 37 x 23, so loading it
    // needs both. The 16 x 16 tiles cover 37 x 23 as 3 x 2 tiles, with the right and bottom ones
    // partly outside the picture.
    const struct Case {
        const char* Name;
        QStringList Arguments;
        QString Format;
        TIEFileFormat Code;
        int32_t ImageIndex;
    } cases[] = {
        {"GIF frame composed over the one before",
         {"-dispose", "none", "-size", "37x23", "gradient:red-blue", "(", "-size", "20x10",
          "gradient:lime-none", "-repage", "+5+4", ")"},
         "GIF",
         iefGIF,
         1},
        {"TIFF tiles, LZW and predictor",
         {"-size", "37x23", "gradient:red-blue", "-define", "tiff:tile-geometry=16x16", "-compress",
          "lzw", "-define", "tiff:predictor=2"},
         "TIFF",
         iefTIFF,
         0},
        {"TIFF planes with alpha",
         {"-size", "37x23", "gradient:red-none", "-interlace", "plane"},
         "TIFF",
         iefTIFF,
         0},
        {"PNG 16 bits interlaced with alpha",
         {"-size", "37x23", "gradient:red-none", "-depth", "16", "-interlace", "PNG"},
         "PNG64",
         iefPNG,
         0},
        {"Targa RLE with alpha",
         {"-size", "37x23", "gradient:red-none", "-compress", "RLE"},
         "TGA",
         iefTGA,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // One name serves the cases in turn. It has no extension, so the format is given
        // explicitly to the writer and to the reader.
        const std::string path = Path("peer");
        test::MakeWithImageMagick(c.Arguments, c.Format, path);
        const std::vector<uint8_t> bytes = test::FileBytes(path);
        const std::string inMemory = Load(bytes, c.Code, ieMemory, c.ImageIndex);
        const std::string inFile = Load(bytes, c.Code, ieFile, c.ImageIndex);
        EXPECT_TRUE(inFile == inMemory) << test::FirstDifference(inMemory, inFile);
    }
}

} // namespace
