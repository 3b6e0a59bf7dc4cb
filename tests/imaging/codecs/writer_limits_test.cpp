// What the writers refuse because their format cannot hold it: the save fails with the reason,
// instead of writing a file that reads back wrong.
#include "imaging/support/IOTestSupport.h"

#include "imaging/io/zazodedio.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <cstdint>
#include <functional>
#include <string>

using namespace imaging;

namespace {

// A memory stream whose positions count as if Base bytes came before its first byte: a writer
// sees a stream that far along without those bytes being there.
class ShiftedStream : public platform::TStream {
public:
    explicit ShiftedStream(int64_t Base) : fBase(Base) {}
    int64_t Read(void* Buffer, int64_t Count) override { return Bytes.Read(Buffer, Count); }
    int64_t Write(const void* Buffer, int64_t Count) override { return Bytes.Write(Buffer, Count); }
    int64_t Seek(int64_t Offset, int Origin) override {
        if (Origin == platform::soBeginning)
            Offset -= fBase;
        return fBase + Bytes.Seek(Offset, Origin);
    }

    platform::TMemoryStream Bytes;

private:
    int64_t fBase;
};

class WriterLimits : public test::ImagingIOTest {
protected:
    // Saves through Save; answers the reason of a refusal, empty when the save worked.
    std::string Save(const std::function<void()>& Save) {
        fIO.Aborting = false;
        try {
            Save();
        } catch (const platform::EWriteError& e) {
            EXPECT_TRUE(fIO.Aborting);
            return e.what();
        }
        EXPECT_FALSE(fIO.Aborting);
        return {};
    }
    // Width x Height in Format, every byte of the pixels its own noise, or all zero when Flat.
    void Image(int32_t Width, int32_t Height, TIEPixelFormat Format, bool Flat) {
        TIEBitmap& image = *fIO.IEBitmap();
        image.Allocate(Width, Height, Format);
        uint32_t seed = 1;
        for (int32_t y = 0; y < Height; ++y) {
            uint8_t* row = image.GetScanline(y);
            for (int64_t i = 0; i < image.RowLen(); ++i) {
                seed = seed * 1103515245 + 12345;
                row[i] = Flat ? 0 : uint8_t(seed >> 16);
            }
        }
    }

    TZazodEdIO fIO;
};

// PSD rows carry 16-bit byte counts: a row that packs to more is refused, one that packs into
// them is written whatever the image's width.
TEST_F(WriterLimits, PSDRowsOfMoreThan65535Bytes) {
    struct Case {
        int32_t Width;
        bool Flat, Refused;
    };
    for (const Case& c :
         {Case{66000, false, true}, Case{66000, true, false}, Case{64000, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.Width << (c.Flat ? " flat" : " noise"));
        Image(c.Width, 2, ie8g, c.Flat);
        platform::TMemoryStream stream;
        const std::string refusal = Save([&] { fIO.SaveToStreamPSD(stream); });
        EXPECT_EQ(!refusal.empty(), c.Refused) << refusal;
        if (c.Refused) {
            EXPECT_NE(refusal.find("16-bit row length"), std::string::npos) << refusal;
            continue;
        }
        const QByteArray saved = test::BitmapRGB(*fIO.IEBitmap());
        stream.SetPosition(0);
        fIO.LoadFromStreamPSD(stream);
        ASSERT_FALSE(fIO.Aborting);
        ASSERT_EQ(fIO.IEBitmap()->Width(), c.Width);
        EXPECT_EQ(test::BitmapRGB(*fIO.IEBitmap()), saved);
    }
}

// TIFF offsets are 32 bits: a page that starts past 4 GiB, or grows past it, is refused; one
// that ends below it has offsets that read back.
TEST_F(WriterLimits, TIFFOffsetsPast4GiB) {
    constexpr int64_t k4GiB = int64_t(1) << 32;
    struct Case {
        int64_t Start;
        bool Refused;
    };
    Image(64, 64, ie24RGB, false); // 12 KB of strips
    for (const Case& c :
         {Case{k4GiB + 16, true}, Case{k4GiB - 4096, true}, Case{k4GiB - 100000, false}}) {
        SCOPED_TRACE(c.Start);
        ShiftedStream stream(c.Start);
        const std::string refusal = Save([&] { fIO.SaveToStreamTIFF(stream); });
        EXPECT_EQ(!refusal.empty(), c.Refused) << refusal;
        if (c.Refused) {
            EXPECT_NE(refusal.find("4 GiB"), std::string::npos) << refusal;
            continue;
        }
        // The first page's directory lies after the strips, inside the stream.
        const auto* bytes = static_cast<const uint8_t*>(stream.Bytes.Memory());
        const int64_t ifd = platform::GetLE<uint32_t>(bytes + 4);
        EXPECT_GT(ifd, c.Start + 64 * 64 * 3);
        EXPECT_LT(ifd, c.Start + stream.Bytes.Size());
    }
}

// A PCX plane line holds at most 65,535 bytes (even, as the format pads it): the depth decides
// which widths fit.
TEST_F(WriterLimits, PCXLinesPast16Bits) {
    struct Case {
        int32_t Width;
        TIEPixelFormat Format;
        bool Refused;
    };
    for (const Case& c : {Case{65534, ie24RGB, false}, Case{65535, ie24RGB, true},
                          Case{65536, ie24RGB, true}, Case{65536, ie1g, false}}) {
        SCOPED_TRACE(testing::Message() << c.Width << " format " << int(c.Format));
        Image(c.Width, 1, c.Format, true);
        fIO.Params().BitsPerSample = c.Format == ie1g ? 1 : 8;
        fIO.Params().SamplesPerPixel = c.Format == ie1g ? 1 : 3;
        platform::TMemoryStream stream;
        const std::string refusal = Save([&] { fIO.SaveToStreamPCX(stream); });
        EXPECT_EQ(!refusal.empty(), c.Refused) << refusal;
        if (c.Refused) {
            EXPECT_NE(refusal.find("16-bit bytes-per-line"), std::string::npos) << refusal;
            EXPECT_EQ(stream.Size(), 0);
            continue;
        }
        stream.SetPosition(0);
        fIO.LoadFromStreamPCX(stream);
        EXPECT_FALSE(fIO.Aborting);
        EXPECT_EQ(fIO.IEBitmap()->Width(), c.Width);
    }
}

} // namespace
