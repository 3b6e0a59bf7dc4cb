// The frame format converter: pictures into bitmaps of every depth and back.

#include "engine/FFFormatConverter.h"
#include "platform/rtl/Exception.h"
#include "support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using engine::TFFPicture;
using engine::TFormatConverter;
using platform::RGB;
using platform::TColor;

// Seven vertical bars whose channels are 0 or 255, exact at every bitmap depth.
const TColor kBars[] = {RGB(255, 255, 255), RGB(255, 255, 0), RGB(0, 255, 255), RGB(0, 255, 0),
                        RGB(255, 0, 255),   RGB(255, 0, 0),   RGB(0, 0, 255)};

// Rounds down, so the last bar also takes the columns left over: at width 320 a bar has 45 columns
// and 320 - 7 * 45 = 5 remain. The width must be at least 7, or the division by this result in
// TBarsPicture would be by zero.
int BarWidth(int width) {
    return width / 7;
}

// An RGB24 picture of the bars, rows padded to 64 bytes as decoders lay them out.
struct TBarsPicture {
    // Owns the pixels that Picture merely points into, so this object has to live as long as its
    // Picture is used.
    std::vector<uint8_t> Buffer;
    TFFPicture Picture;

    TBarsPicture(int width, int height) {
        // Rounds the row up to a multiple of 64: 320 pixels take 960 bytes, which already fits,
        // while 321 take 963 and get 1024. A converter that assumed width * 3 would go wrong on
        // the second.
        const int stride = (width * 3 + 63) / 64 * 64;
        Buffer.assign(size_t(stride) * height, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The limit of 6 puts the leftover columns into the last bar: at width 320, x =
                // 319 gives 319 / 45 = 7, one past the end of kBars.
                const TColor c = kBars[std::min(x / BarWidth(width), 6)];
                uint8_t* p = &Buffer[size_t(y) * stride + x * 3];
                // AV_PIX_FMT_RGB24 stores red first, so the channels are written one by one and
                // not as a TColor value.
                p[0] = platform::GetRValue(c), p[1] = platform::GetGValue(c),
                p[2] = platform::GetBValue(c);
            }
        // Set after the buffer has its final size; growing it later would leave this pointer
        // dangling.
        Picture.data[0] = Buffer.data();
        Picture.linesize[0] = stride;
    }
};

class FormatConverterTest : public ::testing::Test {
protected:
    // The converter and the tests' own calls through FFAVUtil and FFSwScale both need the media
    // libraries loaded.
    void SetUp() override { test::LoadMediaLibraries(); }
};

TEST_F(FormatConverterTest, BarsKeepTheirColoursAndPlacesAtEveryDepthAndWidth) {
    struct TCase {
        int Bits;
        platform::TPixelFormat Format;
    } const cases[] = {{8, platform::pf8bit},
                       {15, platform::pf15bit},
                       {16, platform::pf16bit},
                       {24, platform::pf24bit},
                       {32, platform::pf32bit}};
    // The four widths leave each remainder modulo 4: at 24 bits a row takes 960, 963, 966 or 969
    // bytes, so the padding it needs changes from width to width.
    for (const int width : {320, 321, 322, 323}) {
        const int height = 241;
        const TBarsPicture bars(width, height);
        for (const TCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.Bits << " bits, width " << width);
            TFormatConverter converter;
            // The depth is chosen before the conversion, since it decides the format of the
            // bitmap. The conversion calls take the height before the width.
            converter.SetBitsPixel(c.Bits);
            ASSERT_TRUE(
                converter.ConvertToBitmap(bars.Picture, AV_PIX_FMT_RGB24, true, height, width));
            const platform::TBitmap& bitmap = converter.Bitmap();
            ASSERT_EQ(bitmap.PixelFormat(), c.Format);
            ASSERT_EQ(bitmap.Width(), width);
            ASSERT_EQ(bitmap.Height(), height);
            // Every bar in place on the first, middle and last row: a row written with another
            // stride than the bitmap's would drift further to the side on each row.
            for (int bar = 0; bar < 7; ++bar)
                for (const int y : {0, height / 2, height - 1})
                    EXPECT_EQ(bitmap.Canvas().Pixel(bar * BarWidth(width) + 2, y), kBars[bar])
                        << "bar " << bar << " y " << y;
        }
    }
}

TEST_F(FormatConverterTest, MatchingPictureIsTakenAsItIsAndReceivesTheBitmapBack) {
    const int width = 4, height = 2;
    // 4 * 4 * 2 = 32 bytes, and 31 * 7 = 217 still fits a byte, so no two bytes are equal and a
    // shifted copy would show.
    std::vector<uint8_t> pixels(width * 4 * height);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 7);
    TFFPicture picture;
    picture.data[0] = pixels.data();
    // Rows without padding in BGRA, the layout of a 32-bit bitmap, which is the depth of a new
    // converter. This match is what makes a conversion needless.
    picture.linesize[0] = width * 4;

    TFormatConverter converter;
    ASSERT_TRUE(converter.ConvertToBitmap(picture, AV_PIX_FMT_BGRA, true, height, width));
    // One comparison over both rows: the second must follow the first directly, 16 bytes on.
    EXPECT_EQ(0, std::memcmp(converter.Bitmap().ScanLine(0), pixels.data(), pixels.size()));

    // Drawing on the bitmap reaches the caller's own picture: nothing was converted.
    converter.Bitmap().Canvas().SetPixel(1, 1, RGB(1, 2, 3));
    // The drawing changes the bitmap; this call is what carries it over into the picture.
    converter.CopyBitmapToPicture();
    // Row 1, column 1 lies at byte 16 + 4 = 20.
    const uint8_t* drawn = &pixels[1 * width * 4 + 1 * 4];
    // BGRA has blue first, so RGB(1, 2, 3) is read back as 3, 2, 1.
    EXPECT_EQ(drawn[0], 3);
    EXPECT_EQ(drawn[1], 2);
    EXPECT_EQ(drawn[2], 1);
}

TEST_F(FormatConverterTest, DrawingOnTheBitmapConvertsBackIntoAnyFormat) {
    // Odd sizes: a 24-bit row has 99 bytes, which is no multiple of four.
    const int width = 33, height = 17;
    const TBarsPicture bars(width, height);
    TFormatConverter converter;
    converter.SetBitsPixel(24);
    ASSERT_TRUE(converter.ConvertToBitmap(bars.Picture, AV_PIX_FMT_RGB24, false, height, width));
    // The conversion above was called with false, so filling the bitmap is a step of its own. The
    // tests that pass true read the bitmap straight away.
    converter.CopyPictureToBitmap();
    // The canvas of a 24-bit bitmap paints a 32-bit copy: converting back must see it.
    platform::TCanvas& canvas = converter.Bitmap().Canvas();
    canvas.Brush().Style = platform::bsSolid;
    canvas.Brush().Color = RGB(0, 0, 255);
    // The right and bottom edges are exclusive, so this rectangle covers each pixel and none of
    // the bars may remain.
    canvas.FillRect(platform::Rect(0, 0, width, height));
    // Hands the drawing from the bitmap to the converter's picture before it is converted. The
    // large-picture test draws nothing and goes without this call.
    converter.CopyBitmapToPicture();

    // av_frame_free takes the address of the pointer, so a small deleter wraps it; the frame is
    // then freed also when an ASSERT leaves the test.
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> owned(
        engine::FFAVUtil.av_frame_alloc(), [](AVFrame* f) { engine::FFAVUtil.av_frame_free(&f); });
    AVFrame* frame = owned.get();
    // Format and size must be set first, because av_frame_get_buffer works out the planes from
    // them.
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = width;
    frame->height = height;
    ASSERT_GE(engine::FFAVUtil.av_frame_get_buffer(frame, 0), 0);
    TFFPicture destination;
    // Copies the plane pointers, not the pixels: the converter writes into the frame's own
    // buffers.
    std::copy(frame->data, frame->data + AV_NUM_DATA_POINTERS, destination.data);
    std::copy(frame->linesize, frame->linesize + AV_NUM_DATA_POINTERS, destination.linesize);
    ASSERT_TRUE(converter.ConvertFromBitmap(destination, AV_PIX_FMT_RGB24, height, width));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Steps by linesize and not by width * 3, as the library may pad the rows.
            const uint8_t* p = frame->data[0] + y * frame->linesize[0] + x * 3;
            // Red, green and blue packed into one number, so pure blue reads 0x0000FF. ASSERT
            // stops at the first wrong pixel and does not report all 561.
            ASSERT_EQ((p[0] << 16) | (p[1] << 8) | p[2], 0x0000FF) << x << "," << y;
        }
}

// A large picture is converted in slices on the scaler's threads: the bitmap and the picture
// made from it again must hold the bytes one scaler on one thread makes of them.
TEST_F(FormatConverterTest, LargePicturesConvertAsOneSingleThreadedScalerDoes) {
    const int width = 1920, height = 1080;
    using TFrame = std::unique_ptr<AVFrame, void (*)(AVFrame*)>;
    const auto newFrame = [&] {
        TFrame frame(engine::FFAVUtil.av_frame_alloc(),
                     [](AVFrame* f) { engine::FFAVUtil.av_frame_free(&f); });
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = width;
        frame->height = height;
        // An ASSERT returns without a value and cannot stand in a lambda that returns a frame,
        // hence EXPECT.
        EXPECT_GE(engine::FFAVUtil.av_frame_get_buffer(frame.get(), 0), 0);
        return frame;
    };
    // The picture borrows the planes of the frame, which must outlive it.
    const auto pictureOf = [](const AVFrame& frame) {
        TFFPicture picture;
        std::copy(frame.data, frame.data + AV_NUM_DATA_POINTERS, picture.data);
        std::copy(frame.linesize, frame.linesize + AV_NUM_DATA_POINTERS, picture.linesize);
        return picture;
    };
    // Every plane a pattern of its own in every row and column, so that each filter tap counts.
    const TFrame source = newFrame();
    // The chroma planes have half the width and height, 960x540. For example, plane 1 at x = 10, y
    // = 2 holds 40 + 14 + 20 % 13 = 61.
    for (int plane = 0; plane < 3; ++plane)
        for (int y = 0; y < (plane ? height / 2 : height); ++y)
            for (int x = 0; x < (plane ? width / 2 : width); ++x)
                source->data[plane][y * source->linesize[plane] + x] =
                    uint8_t((x * (3 + plane) + y * 7 + (x * y) % 13) & 0xFF);

    TFormatConverter converter;
    ASSERT_TRUE(
        converter.ConvertToBitmap(pictureOf(*source), AV_PIX_FMT_YUV420P, true, height, width));
    // A frame of its own, so that the source stays unchanged for the reference conversion below.
    const TFrame back = newFrame();
    ASSERT_TRUE(converter.ConvertFromBitmap(pictureOf(*back), AV_PIX_FMT_YUV420P, height, width));

    const int stride = width * 4;
    std::vector<uint8_t> bgra(size_t(stride) * height);
    // The scaler takes arrays of planes; BGRA uses the first entry, and the others stay null.
    uint8_t* bgraPlanes[4] = {bgra.data()};
    int bgraStrides[4] = {stride};
    const TFrame expected = newFrame();
    // Equal bytes can be expected only while the converter scales with the same method, so a
    // change of its flags has to be made here too.
    SwsContext* to =
        engine::FFSwScale.sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height,
                                         AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    SwsContext* from = engine::FFSwScale.sws_getContext(width, height, AV_PIX_FMT_BGRA, width,
                                                        height, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                                        nullptr, nullptr, nullptr);
    // The whole height goes in as a single slice.
    engine::FFSwScale.sws_scale(to, source->data, source->linesize, 0, height, bgraPlanes,
                                bgraStrides);
    // Starts from the reference BGRA and not from the source, so the losses of both directions are
    // in the expected picture.
    engine::FFSwScale.sws_scale(from, bgraPlanes, bgraStrides, 0, height, expected->data,
                                expected->linesize);
    // Freed ahead of the comparisons, because a failing ASSERT would leave the test without
    // getting here.
    engine::FFSwScale.sws_freeContext(to);
    engine::FFSwScale.sws_freeContext(from);

    // Row by row, because the bitmap decides where each of its rows starts.
    for (int y = 0; y < height; ++y)
        ASSERT_EQ(0, std::memcmp(converter.Bitmap().ScanLine(y), &bgra[size_t(y) * stride],
                                 size_t(stride)))
            << "bitmap row " << y;
    // Compares the visible width alone; the bytes that pad a row up to its linesize have no
    // defined value.
    for (int plane = 0; plane < 3; ++plane)
        for (int y = 0; y < (plane ? height / 2 : height); ++y)
            ASSERT_EQ(0, std::memcmp(back->data[plane] + y * back->linesize[plane],
                                     expected->data[plane] + y * expected->linesize[plane],
                                     size_t(plane ? width / 2 : width)))
                << "plane " << plane << " row " << y;
}

TEST_F(FormatConverterTest, RefusalsAndFailures) {
    TFormatConverter converter;
    EXPECT_EQ(converter.BitsPixel(), 32);
    // Each depth must raise; reaching the line after the call means it was accepted.
    for (const int bits : {0, 1, 4, 12, 48}) {
        try {
            converter.SetBitsPixel(bits);
            ADD_FAILURE() << bits << " was accepted";
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.Message(), "Invalid BitsPixel " + std::to_string(bits));
        }
    }
    // 15 and 16 bits both store 16 bits per pixel, in different layouts.
    converter.SetBitsPixel(15);
    EXPECT_EQ(converter.BitsPixel(), 16);
    EXPECT_EQ(converter.RGBPixelFormat(), AV_PIX_FMT_RGB555LE);
    EXPECT_EQ(converter.Bitmap().PixelFormat(), platform::pf15bit);
    converter.SetBitsPixel(16);
    EXPECT_EQ(converter.RGBPixelFormat(), AV_PIX_FMT_RGB565LE);
    EXPECT_EQ(converter.Bitmap().PixelFormat(), platform::pf16bit);

    // Nothing has been converted yet, so there is no picture to copy from or to, and converting
    // back is refused for the same reason.
    EXPECT_THROW(converter.CopyPictureToBitmap(), platform::Exception);
    EXPECT_THROW(converter.CopyBitmapToPicture(), platform::Exception);
    TFFPicture none;
    EXPECT_THROW(converter.ConvertFromBitmap(none, AV_PIX_FMT_YUV420P, 2, 2), platform::Exception);

    const TBarsPicture bars(8, 8);
    // VDPAU frames are surfaces of the graphics hardware that the scaler cannot read. This failure
    // is answered with false and a text, while calls out of order raise.
    EXPECT_FALSE(converter.ConvertToBitmap(bars.Picture, AV_PIX_FMT_VDPAU, true, 8, 8));
    EXPECT_EQ(converter.ErrorText(), "Cannot initialize the toRGB conversion context");
    // A failed conversion must not leave a picture behind that could be copied.
    EXPECT_THROW(converter.CopyPictureToBitmap(), platform::Exception);

    // A successful conversion first, or the next call would raise as it did above and never come
    // to its conversion context.
    ASSERT_TRUE(converter.ConvertToBitmap(bars.Picture, AV_PIX_FMT_RGB24, true, 8, 8));
    EXPECT_FALSE(converter.ConvertFromBitmap(none, AV_PIX_FMT_VDPAU, 8, 8));
    EXPECT_EQ(converter.ErrorText(), "Cannot initialize the fromRGB conversion context");
}

} // namespace
