// The frame format converter: pictures into bitmaps of every depth and back.

#include "engine/FFFormatConverter.h"
#include "platform/rtl/Exception.h"
#include "support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <QColor>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using engine::TFFPicture;
using engine::TFormatConverter;

// Seven vertical bars whose channels are 0 or 255, exact at every bitmap depth.
const QRgb kBars[] = {qRgb(255, 255, 255), qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(0, 255, 0),
                      qRgb(255, 0, 255),   qRgb(255, 0, 0),   qRgb(0, 0, 255)};

int BarWidth(int width) {
    return width / 7;
}

// An RGB24 picture of the bars, rows padded to 64 bytes as decoders lay them out.
struct TBarsPicture {
    std::vector<uint8_t> Buffer;
    TFFPicture Picture;

    TBarsPicture(int width, int height) {
        const int stride = (width * 3 + 63) / 64 * 64;
        Buffer.assign(size_t(stride) * height, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const QRgb c = kBars[std::min(x / BarWidth(width), 6)];
                uint8_t* p = &Buffer[size_t(y) * stride + x * 3];
                p[0] = qRed(c), p[1] = qGreen(c), p[2] = qBlue(c);
            }
        Picture.data[0] = Buffer.data();
        Picture.linesize[0] = stride;
    }
};

class FormatConverterTest : public ::testing::Test {
protected:
    void SetUp() override { test::LoadMediaLibraries(); }
};

TEST_F(FormatConverterTest, BarsKeepTheirColoursAndPlacesAtEveryDepthAndWidth) {
    struct TCase {
        int Bits;
        int Tolerance;
        QImage::Format Format;
    } const cases[] = {{8, 0, QImage::Format_Indexed8},
                       {15, 0, QImage::Format_RGB555},
                       {16, 0, QImage::Format_RGB16},
                       {24, 0, QImage::Format_BGR888},
                       {32, 0, QImage::Format_RGB32}};
    for (const int width : {320, 321, 322, 323}) {
        const int height = 241;
        const TBarsPicture bars(width, height);
        for (const TCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.Bits << " bits, width " << width);
            TFormatConverter converter;
            converter.SetBitsPixel(c.Bits);
            ASSERT_TRUE(
                converter.ConvertToBitmap(bars.Picture, AV_PIX_FMT_RGB24, true, height, width));
            const QImage& bitmap = converter.Bitmap();
            ASSERT_EQ(bitmap.format(), c.Format);
            ASSERT_EQ(bitmap.size(), QSize(width, height));
            for (int bar = 0; bar < 7; ++bar)
                for (const int y : {0, height / 2, height - 1}) {
                    const QColor got = bitmap.pixelColor(bar * BarWidth(width) + 2, y);
                    const QColor want(kBars[bar]);
                    EXPECT_NEAR(got.red(), want.red(), c.Tolerance) << "bar " << bar << " y " << y;
                    EXPECT_NEAR(got.green(), want.green(), c.Tolerance) << "bar " << bar;
                    EXPECT_NEAR(got.blue(), want.blue(), c.Tolerance) << "bar " << bar;
                }
        }
    }
}

TEST_F(FormatConverterTest, MatchingPictureIsTakenAsItIsAndReceivesTheBitmapBack) {
    const int width = 4, height = 2;
    std::vector<uint8_t> pixels(width * 4 * height);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 7);
    TFFPicture picture;
    picture.data[0] = pixels.data();
    picture.linesize[0] = width * 4;

    TFormatConverter converter;
    ASSERT_TRUE(converter.ConvertToBitmap(picture, AV_PIX_FMT_BGRA, true, height, width));
    EXPECT_EQ(0, std::memcmp(converter.Bitmap().constBits(), pixels.data(), pixels.size()));

    // Drawing on the bitmap reaches the caller's own picture: nothing was converted.
    converter.Bitmap().setPixel(1, 1, qRgb(1, 2, 3));
    converter.CopyBitmapToPicture();
    const uint8_t* drawn = &pixels[1 * width * 4 + 1 * 4];
    EXPECT_EQ(drawn[0], 3);
    EXPECT_EQ(drawn[1], 2);
    EXPECT_EQ(drawn[2], 1);
}

TEST_F(FormatConverterTest, DrawingOnTheBitmapConvertsBackIntoAnyFormat) {
    const int width = 33, height = 17;
    const TBarsPicture bars(width, height);
    TFormatConverter converter;
    converter.SetBitsPixel(24);
    ASSERT_TRUE(converter.ConvertToBitmap(bars.Picture, AV_PIX_FMT_RGB24, false, height, width));
    converter.CopyPictureToBitmap();
    converter.Bitmap().fill(QColor(0, 0, 255));
    converter.CopyBitmapToPicture();

    std::unique_ptr<AVFrame, void (*)(AVFrame*)> owned(
        engine::FFAVUtil.av_frame_alloc(), [](AVFrame* f) { engine::FFAVUtil.av_frame_free(&f); });
    AVFrame* frame = owned.get();
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = width;
    frame->height = height;
    ASSERT_GE(engine::FFAVUtil.av_frame_get_buffer(frame, 0), 0);
    TFFPicture destination;
    std::copy(frame->data, frame->data + AV_NUM_DATA_POINTERS, destination.data);
    std::copy(frame->linesize, frame->linesize + AV_NUM_DATA_POINTERS, destination.linesize);
    ASSERT_TRUE(converter.ConvertFromBitmap(destination, AV_PIX_FMT_RGB24, height, width));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = frame->data[0] + y * frame->linesize[0] + x * 3;
            ASSERT_EQ((p[0] << 16) | (p[1] << 8) | p[2], 0x0000FF) << x << "," << y;
        }
}

TEST_F(FormatConverterTest, RefusalsAndFailures) {
    TFormatConverter converter;
    EXPECT_EQ(converter.BitsPixel(), 32);
    for (const int bits : {0, 1, 4, 12, 48}) {
        try {
            converter.SetBitsPixel(bits);
            ADD_FAILURE() << bits << " was accepted";
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.Message(), "Invalid BitsPixel " + std::to_string(bits));
        }
    }
    converter.SetBitsPixel(15);
    EXPECT_EQ(converter.BitsPixel(), 16);

    EXPECT_THROW(converter.CopyPictureToBitmap(), platform::Exception);
    EXPECT_THROW(converter.CopyBitmapToPicture(), platform::Exception);
    TFFPicture none;
    EXPECT_THROW(converter.ConvertFromBitmap(none, AV_PIX_FMT_YUV420P, 2, 2), platform::Exception);

    const TBarsPicture bars(8, 8);
    EXPECT_FALSE(converter.ConvertToBitmap(bars.Picture, AV_PIX_FMT_VDPAU, true, 8, 8));
    EXPECT_EQ(converter.ErrorText(), "Cannot initialize the toRGB conversion context");
    EXPECT_THROW(converter.CopyPictureToBitmap(), platform::Exception);

    ASSERT_TRUE(converter.ConvertToBitmap(bars.Picture, AV_PIX_FMT_RGB24, true, 8, 8));
    EXPECT_FALSE(converter.ConvertFromBitmap(none, AV_PIX_FMT_VDPAU, 8, 8));
    EXPECT_EQ(converter.ErrorText(), "Cannot initialize the fromRGB conversion context");
}

} // namespace
