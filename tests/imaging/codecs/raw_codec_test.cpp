// The camera RAW reader over LibRaw. No camera files: DNGs are written at test time by
// tests/support/make_dng.py (a 16-bit RGGB mosaic, optionally a preview, a red-only patch, a
// chosen make), and CIFF heaps are built here around JPEGs made by ImageMagick. Decoded pixels
// depend on LibRaw's processing, so the tests check properties: sizes, channel order, depth,
// brightness; previews are checked exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/codecs/ieraw.h"
#include "imaging/codecs/ieraw_libraw.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyieutils_streams.h"
#include "imaging/core/iebitmap.h"
#include "imaging/io/iefileformats.h"
#include "imaging/support/IOTestSupport.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

using namespace imaging;

namespace {

using test::FileBytes;

using Bytes = std::vector<uint8_t>;

// The mean of all channels of an ie24RGB or ieRGB48 bitmap, on the 8-bit scale.
double MeanLevel(TIEBitmap& Bitmap) {
    double sum = 0;
    const bool wide = Bitmap.PixelFormat() == ieRGB48;
    for (int32_t y = 0; y < Bitmap.Height(); ++y)
        for (int32_t x = 0; x < Bitmap.Width(); ++x)
            if (wide) {
                // Dividing by 257 maps 65535 to exactly 255, so 48-bit and 24-bit pictures give
                // comparable means.
                for (const uint16_t v : Bitmap.ReadPixel48(x, y))
                    sum += v / 257.0;
            } else {
                const TIERGBPixel p = Bitmap.ReadPixel24(x, y);
                sum += p.r + p.g + p.b;
            }
    // Each pixel adds three channel values, hence the factor of 3. The bitmap must not be empty,
    // or this divides by zero.
    return sum / (3.0 * Bitmap.Width() * Bitmap.Height());
}

// Fixture whose bitmap and parameter record live through a whole test. An option set in fParams
// stays in force for later calls of Read until the test resets it.
class RAWCodec : public test::ImagingIOTest {
protected:
    // A DNG by the generator with Arguments.
    Bytes MakeDNG(const QString& Name, const QStringList& Arguments = {}) {
        const std::string path = Path(Name);
        test::RunPeer(
            "/usr/bin/python3",
            QStringList{VANTREL_TEST_SUPPORT_DIR "/make_dng.py", QString::fromStdString(path)}
                << Arguments);
        return FileBytes(path);
    }

    // Runs the reader on an in-memory file. The abort flag and the progress list start afresh on
    // each call, but fBitmap and fParams carry over, so a test that needs an earlier picture must
    // copy it first.
    void Read(const Bytes& Data, bool ParamsOnly = false) {
        test::ByteStream stream(Data);
        fAborting = false;
        TIEProgressRecord progress;
        // The record holds only a pointer, so the reader's verdict lands in the member and can
        // still be checked after this local record is gone.
        progress.Aborting = &fAborting;
        progress.OnProgress = [this](void*, int32_t Percent) { fPercents.push_back(Percent); };
        fPercents.clear();
        IEReadRAW(stream, fBitmap, fParams, progress, ParamsOnly);
    }

    TIEBitmap fBitmap;
    TIOParamsVals fParams{nullptr};
    bool fAborting = false;
    std::vector<int32_t> fPercents;
};

TEST_F(RAWCodec, DecodesADNGWithItsCameraAndSizes) {
    const Bytes dng = MakeDNG("plain.dng");
    test::ByteStream stream(dng);
    EXPECT_EQ(IEDetectFileFormat(stream), iefRAW);
    // Detection must leave the stream at the start, so that a reader can follow on the same
    // stream.
    EXPECT_EQ(stream.Position(), 0);

    // The parameters-only read comes first, while fBitmap has never been filled. That is what
    // makes the IsEmpty check below meaningful.
    Read(dng, true);
    ASSERT_FALSE(fAborting);
    EXPECT_EQ(fParams.RAWCamera, "Vantrel Test Sensor ");
    EXPECT_EQ(fParams.Width, 64);
    EXPECT_EQ(fParams.Height, 48);
    EXPECT_TRUE(fBitmap.IsEmpty());

    Read(dng);
    ASSERT_FALSE(fAborting);
    EXPECT_EQ(fBitmap.PixelFormat(), ie24RGB);
    EXPECT_EQ(fBitmap.Width(), 64);
    EXPECT_EQ(fBitmap.Height(), 48);
    EXPECT_EQ(fParams.BitsPerSample, 8);
    EXPECT_EQ(fParams.SamplesPerPixel, 3);
    // The whole sequence is compared, so a missing, repeated or reordered progress step fails too.
    EXPECT_EQ(fPercents, (std::vector<int32_t>{70, 85, 90, 100}));
    TIEBitmap eight;
    // The 8-bit picture is copied because the next Read puts its result into the same fBitmap.
    eight.Assign(&fBitmap);

    // 16 bits: the same picture, red, green, blue words.
    fParams.NativePixelFormat = true;
    Read(dng);
    ASSERT_EQ(fBitmap.PixelFormat(), ieRGB48);
    EXPECT_EQ(fParams.BitsPerSample, 16);
    // The steps are odd, so the sample points fall on both even and odd rows (3, 14, 25, 36, 47)
    // and columns (5, 18, 31, 44, 57) of the mosaic.
    for (int32_t y = 3; y < 48; y += 11)
        for (int32_t x = 5; x < 64; x += 13) {
            const auto wide = fBitmap.ReadPixel48(x, y);
            const TIERGBPixel narrow = eight.ReadPixel24(x, y);
            // The high byte of a 16-bit word should equal the 8-bit value. The tolerance of 1
            // leaves room for rounding, for example 0x80FF giving 128 where the narrow picture
            // holds 129.
            EXPECT_NEAR(wide[0] >> 8, narrow.r, 1) << x << "," << y;
            EXPECT_NEAR(wide[2] >> 8, narrow.b, 1) << x << "," << y;
        }
    fParams.NativePixelFormat = false;

    // Half size halves the bitmap, rounding up, and keeps the full size in the record.
    const Bytes odd = MakeDNG("odd.dng", {"--width", "65", "--height", "47"});
    // Odd sizes expose the rounding: 65 becomes 33 and 47 becomes 24, where plain truncation would
    // give 32 and 23.
    fParams.RAWHalfSize = true;
    Read(odd);
    ASSERT_FALSE(fAborting);
    EXPECT_EQ(fParams.Width, 65);
    EXPECT_EQ(fParams.Height, 47);
    EXPECT_EQ(fBitmap.Width(), 33);
    EXPECT_EQ(fBitmap.Height(), 24);
}

TEST_F(RAWCodec, KeepsChannelOrderAndFollowsBrightness) {
    // Only the red sites of the top-left quarter are lit: that corner comes out red.
    Read(MakeDNG("red.dng", {"--red-patch"}));
    ASSERT_FALSE(fAborting);
    // Both points lie well inside the lit quarter, which covers x below 32 and y below 24 of the
    // 64 x 48 picture.
    for (const auto& [x, y] : {std::pair{4, 4}, std::pair{20, 15}}) {
        const TIERGBPixel p = fBitmap.ReadPixel24(x, y);
        EXPECT_GT(p.r, p.g + 100) << x << "," << y;
        EXPECT_GT(p.r, p.b + 100) << x << "," << y;
    }

    const Bytes dng = MakeDNG("plain.dng");
    Read(dng);
    const double normal = MeanLevel(fBitmap);
    fParams.RAWBright = 2;
    Read(dng);
    // Only a clear rise of more than 10 levels is asked for, since the exact gain depends on
    // LibRaw's processing.
    EXPECT_GT(MeanLevel(fBitmap), normal + 10);
}

TEST_F(RAWCodec, GivesTheEmbeddedPreviewOrDecodes) {
    // With a preview the result is the preview itself, 16 x 12 colour bars, and the file's
    // sizes stay the raw's.
    const Bytes withPreview = MakeDNG("preview.dng", {"--preview"});
    fParams.RAWLoadPreview = true;
    Read(withPreview);
    ASSERT_FALSE(fAborting);
    // Delivering a preview must leave the request flag set in the record.
    EXPECT_TRUE(fParams.RAWLoadPreview);
    ASSERT_EQ(fBitmap.Width(), 16);
    ASSERT_EQ(fBitmap.Height(), 12);
    EXPECT_EQ(fParams.Width, 64);
    // No progress report at all sets the preview path apart from decoding, which reports 70, 85,
    // 90 and 100.
    EXPECT_TRUE(fPercents.empty());
    const TIERGBPixel bars[] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                                {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {16, 16, 16}};
    // Each bar is two pixels wide, so x / 2 picks its colour: columns 6 and 7 both expect bars[3],
    // pure green.
    for (int32_t x = 0; x < 16; ++x)
        EXPECT_EQ(fBitmap.ReadPixel24(x, 5), bars[x / 2]) << x;

    // Without one the raw data are decoded.
    Read(MakeDNG("plain.dng"));
    ASSERT_FALSE(fAborting);
    EXPECT_EQ(fBitmap.Width(), 64);
    EXPECT_EQ(fPercents, (std::vector<int32_t>{70, 85, 90, 100}));
    // The flag must go off here, or the next read would return the 16 x 12 preview instead of a
    // decoded image to compare with.
    fParams.RAWLoadPreview = false;

    // Matching the preview's colours: the decoded image takes the bars' histograms, far from
    // the gradient it would be alone.
    Read(withPreview);
    const double alone = MeanLevel(fBitmap);
    fParams.RAWMatchColors = true;
    Read(withPreview);
    ASSERT_FALSE(fAborting);
    // The full width shows that the preview only lent its colours and did not replace the decoded
    // picture.
    EXPECT_EQ(fBitmap.Width(), 64);
    EXPECT_GT(std::abs(MeanLevel(fBitmap) - alone), 10);
}

// Calls IERAWSetOptions directly on an opened LibRaw and inspects the parameters, so nothing is
// decoded.
TEST_F(RAWCodec, HandsTheRecordsOptionsToLibRaw) {
    struct Case {
        const char* Make;
        bool Native, Match;
        float Threshold, Bright;
        // The second row changes make, depth and matching together. The record's RAWBright of 1.5
        // must then arrive as 0.5, and the threshold drops from 0.01 to 0.005.
        int Bits;
    } cases[] = {
        {"Vantrel", false, false, 0.01f, 1.5f, 8},
        {"FUJIFILM", true, true, 0.005f, 0.5f, 16},
    };
    fParams.RAWBright = 1.5;
    fParams.RAWGamma = 0.45;
    // Red and blue get different factors, so swapping the two multipliers would fail the checks
    // below.
    fParams.RAWRedScale = 2;
    fParams.RAWBlueScale = 0.5;
    fParams.RAWHalfSize = true;
    fParams.RAWUseCameraWB = true;
    fParams.RAWFourColorRGB = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Make);
        const Bytes dng = MakeDNG(QString(c.Make) + ".dng", {"--make", c.Make});
        test::ByteStream stream(dng);
        // Declared before the LibRaw object and so destroyed after it, because LibRaw keeps a
        // pointer to its input stream.
        TIERawDataStream input(stream);
        // A LibRaw object is very large, so it goes on the heap rather than the stack.
        auto raw = std::make_unique<LibRaw>();
        // Opening has to come before the options are set: it fills the camera's pre_mul factors,
        // from which the user multipliers are computed.
        ASSERT_EQ(raw->open_datastream(&input), LIBRAW_SUCCESS);
        fParams.NativePixelFormat = c.Native;
        IERAWSetOptions(*raw, fParams, c.Match);
        const libraw_output_params_t& o = raw->imgdata.params;
        EXPECT_FLOAT_EQ(o.auto_bright_thr, c.Threshold);
        EXPECT_FLOAT_EQ(o.bright, c.Bright);
        EXPECT_EQ(o.output_bps, c.Bits);
        EXPECT_DOUBLE_EQ(o.gamm[0], 0.45);
        // A zero slope means a pure power curve with no linear part near black.
        EXPECT_DOUBLE_EQ(o.gamm[1], 0);
        const float* pre = raw->imgdata.color.pre_mul;
        // The record's scales work relative to the camera's own multipliers: red is doubled, green
        // is kept and blue is halved.
        EXPECT_FLOAT_EQ(o.user_mul[0], pre[0] * 2);
        EXPECT_FLOAT_EQ(o.user_mul[1], pre[1]);
        EXPECT_FLOAT_EQ(o.user_mul[2], pre[2] * 0.5f);
        EXPECT_EQ(o.half_size, 1);
        EXPECT_EQ(o.use_camera_wb, 1);
        EXPECT_EQ(o.use_auto_wb, 0);
        EXPECT_EQ(o.four_color_rgb, 1);
        EXPECT_EQ(o.user_qual, 0);
        EXPECT_EQ(o.user_flip, 0);
        EXPECT_EQ(o.use_fuji_rotate, 1);
    }
}

TEST_F(RAWCodec, TellsRawFilesFromOthers) {
    const std::string png = Path("red.png"), jpeg = Path("red.jpg");
    test::MakeWithImageMagick({"-size", "20x20", "xc:red"}, "PNG", png);
    test::MakeWithImageMagick({"-size", "20x20", "xc:red"}, "JPEG", jpeg);
    Bytes noise(4000);
    // A fixed multiplicative pattern gives scattered bytes that are the same on every run; the
    // first two are 0 and 187.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = uint8_t(i * 2654435761u >> 13);
    for (const Bytes& data : {FileBytes(png), FileBytes(jpeg), noise}) {
        test::ByteStream stream(data);
        // Starting at 3 tells restoring the caller's position apart from merely rewinding to 0.
        stream.SetPosition(3);
        EXPECT_FALSE(IETryRAW(stream));
        EXPECT_EQ(stream.Position(), 3);
        Read(data);
        // A file the reader cannot take is reported through the abort flag, not by an exception.
        EXPECT_TRUE(fAborting);
    }
    test::ByteStream stream(MakeDNG("plain.dng"));
    EXPECT_TRUE(IETryRAW(stream));
    EXPECT_EQ(stream.Position(), 0);
}

// A CIFF file: header, then one heap whose records are given as (type, data); sub-heaps are
// built by Heap and stored as records of their own.
class CiffBuilder {
public:
    // Intel selects little-endian numbers and the "II" mark; otherwise numbers are big-endian and
    // the mark is "MM".
    explicit CiffBuilder(bool Intel) : fIntel(Intel) {}

    // The heap bytes of Records: data, then the directory, then the directory's offset.
    Bytes Heap(const std::vector<std::pair<uint16_t, Bytes>>& Records) const {
        // The directory starts with two bytes for the count, and 10-byte entries follow: type,
        // size, offset. One record of 2 bytes gives a heap of 2 + 12 + 4 = 18 bytes whose last
        // four hold 2, the directory's offset.
        Bytes heap, directory(2);
        Put16(directory.data(), uint16_t(Records.size()));
        for (const auto& [type, data] : Records) {
            uint8_t entry[10];
            Put16(entry, type);
            Put32(entry + 2, uint32_t(data.size()));
            // Taken before the data are appended, so the heap's current size is the record's
            // start, counted from the start of this heap.
            Put32(entry + 6, uint32_t(heap.size()));
            heap.insert(heap.end(), data.begin(), data.end());
            directory.insert(directory.end(), entry, entry + 10);
        }
        uint8_t offset[4];
        Put32(offset, uint32_t(heap.size()));
        heap.insert(heap.end(), directory.begin(), directory.end());
        heap.insert(heap.end(), offset, offset + 4);
        return heap;
    }
    Bytes File(const Bytes& Heap) const {
        Bytes file = {uint8_t(fIntel ? 'I' : 'M'), uint8_t(fIntel ? 'I' : 'M'), 0, 0, 0, 0};
        // The heap begins right after the header: 2 bytes of order mark, 4 of this offset, 8 of
        // signature and 12 of zeros make 26.
        Put32(file.data() + 2, 26);
        for (const char c : std::string("HEAPCCDR") + std::string(12, '\0'))
            file.push_back(uint8_t(c));
        file.insert(file.end(), Heap.begin(), Heap.end());
        return file;
    }
    void Put16(uint8_t* P, uint16_t V) const {
        fIntel ? platform::PutLE16(P, V) : platform::PutBE(P, V);
    }
    void Put32(uint8_t* P, uint32_t V) const {
        fIntel ? platform::PutLE32(P, V) : platform::PutBE(P, V);
    }

private:
    bool fIntel;
};

// The terminating zero is part of the record and counts in its size, so "x" takes 2 bytes.
Bytes Text(const std::string& T) {
    Bytes out(T.begin(), T.end());
    out.push_back(0);
    return out;
}

TEST_F(RAWCodec, ReadsCIFFHeapsWithTheSmallerPreviewAndMakerNotes) {
    // The two previews differ in size and colour, so the checks can tell which one was taken.
    const std::string big = Path("big.jpg"), small = Path("small.jpg");
    test::MakeWithImageMagick({"-size", "24x16", "xc:blue"}, "JPEG", big);
    test::MakeWithImageMagick({"-size", "12x8", "xc:red"}, "JPEG", small);
    for (const bool intel : {true, false}) {
        SCOPED_TRACE(intel ? "II" : "MM");
        const CiffBuilder b(intel);
        Bytes size(8), notes(6), single(2);
        // Width comes first, then height, each as a 32-bit number.
        b.Put32(size.data(), 3000);
        b.Put32(size.data() + 4, 2000);
        // The values are 0x0102, 0x0204 and 0x0306. Their two bytes differ, so reading them in the
        // wrong order would show.
        for (int i = 0; i < 3; ++i)
            b.Put16(notes.data() + 2 * i, uint16_t(0x0102 * (i + 1)));
        b.Put16(single.data(), 77);
        Bytes makeModel = Text("Canon");
        const Bytes model = Text("PowerShot Test");
        // Make and model share one record as two zero-terminated strings back to back, 6 + 15
        // bytes here.
        makeModel.insert(makeModel.end(), model.begin(), model.end());
        // Offsets count from a heap's own start, so a finished heap can be nested as a record
        // without adjusting them.
        const Bytes inner = b.Heap({{0x080A, makeModel}, {0x2007, FileBytes(small)}});
        // The larger preview comes first and at the top level, so simply taking the first one
        // found would fail.
        const Bytes heap = b.Heap({{0x2008, FileBytes(big)},
                                   {0x0805, Text("a description")},
                                   {0x080B, Text("Firmware 1.0")},
                                   {0x1810, size},
                                   {0x102A, notes},
                                   {0x102D, single},
                                   {0x300A, inner}});
        TIOParamsVals params(nullptr);
        test::ByteStream stream(b.File(heap));
        TIEBufferedReadStream buffered(stream, false, 8192);
        ASSERT_TRUE(IEReadCIFFInfo(buffered, params));
        EXPECT_EQ(params.EXIFImageDescription, "a description");
        EXPECT_EQ(params.EXIFMake, "Canon");
        EXPECT_EQ(params.EXIFModel, "PowerShot Test");
        EXPECT_EQ(params.EXIFSoftware, "Firmware 1.0");
        EXPECT_EQ(params.EXIFImageWidth, 3000);
        EXPECT_EQ(params.EXIFImageHeight, 2000);
        ASSERT_TRUE(params.EXIFThumbnail);
        EXPECT_EQ(params.EXIFThumbnail->Width(), 12);
        EXPECT_EQ(params.EXIFThumbnail->Height(), 8);
        // JPEG is lossy, so the red is only required to be strong, not exactly 255.
        EXPECT_GT(params.EXIFThumbnail->ReadPixel24(5, 4).r, 200);
        // The maker notes as SHORT entries of their own values.
        const TTIFFDirectory& notesDir = params.EXIFMakerNote.Directory;
        // Record 0x102A comes out as tag 4 and 0x102D as tag 1. The default of -1 would betray a
        // missing entry.
        EXPECT_EQ(notesDir.ReadArray(4), (std::vector<int32_t>{0x0102, 0x0204, 0x0306}));
        EXPECT_EQ(notesDir.ReadInteger(1, -1), 77);
    }
}

TEST_F(RAWCodec, RefusesOrStopsOnBadCIFFHeaps) {
    const CiffBuilder b(true);
    // A TIFF-like start without the heap signature is not CIFF.
    Bytes tiff = b.File(b.Heap({{0x0805, Text("x")}}));
    // The signature sits at byte 6, after the order mark and the heap offset, which both stay
    // valid.
    std::memcpy(tiff.data() + 6, "NOTACIFF", 8);
    {
        TIOParamsVals params(nullptr);
        test::ByteStream stream(tiff);
        TIEBufferedReadStream buffered(stream, false, 8192);
        EXPECT_FALSE(IEReadCIFFInfo(buffered, params));
        EXPECT_TRUE(params.EXIFImageDescription.empty());
    }

    // A sub-heap naming the heap it sits in, counts and offsets past the heap: the walk ends.
    Bytes heap = b.Heap({{0x0805, Text("kept")}, {0x3000, {}}, {0x080B, Text("far")}});
    // Steps back over the final offset (4), three entries (30) and the count (2). With 5 + 0 + 4
    // bytes of data the heap has 45 bytes and the directory starts at 9.
    const size_t directory = heap.size() - 4 - 2 - 30;
    b.Put32(heap.data() + directory + 2 + 10 + 2, uint32_t(heap.size())); // size: the whole heap
    b.Put32(heap.data() + directory + 2 + 10 + 6, 0);                     // offset: its start
    b.Put32(heap.data() + directory + 2 + 20 + 6, 100000);                // outside
    // The count of 3 is true, leaving only the bad entries to cope with; 60000 also claims 600000
    // bytes of entries in a 45-byte heap.
    for (const uint16_t count : {uint16_t(3), uint16_t(60000)}) {
        b.Put16(heap.data() + directory, count);
        TIOParamsVals params(nullptr);
        test::ByteStream stream(b.File(heap));
        TIEBufferedReadStream buffered(stream, false, 8192);
        // Damage does not make the call fail: what was read before the bad entries is kept, and
        // the record pointing outside yields no text.
        EXPECT_TRUE(IEReadCIFFInfo(buffered, params));
        EXPECT_EQ(params.EXIFImageDescription, "kept");
        EXPECT_TRUE(params.EXIFSoftware.empty());
    }
}

} // namespace
