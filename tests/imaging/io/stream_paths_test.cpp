// Images through every stream path of the component, with and without the stream headers of
// JPEG, TIFF and PC Paintbrush: saved through one path, loaded through each other.
#include "imaging/support/IOTestSupport.h"

#include "imaging/io/iefileformats.h"
#include "imaging/io/zazodedio.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace imaging;

namespace {

struct Format {
    TIEFileFormat Code;
    // The stream header's magic; nil for a format without one.
    const char* Magic;
    void (TZazodEdIO::*Save)(platform::TStream&);
    // The load; the TIFF load's page count is not looked at here.
    void (*Load)(TZazodEdIO&, platform::TStream&);
};

const Format kFormats[] = {
    {iefJPEG, "JFIF", &TZazodEdIO::SaveToStreamJPEG,
     [](TZazodEdIO& io, platform::TStream& s) { io.LoadFromStreamJPEG(s); }},
    {iefTIFF, "TIFF", &TZazodEdIO::SaveToStreamTIFF,
     [](TZazodEdIO& io, platform::TStream& s) { io.LoadFromStreamTIFF(s); }},
    {iefPCX, "PCX2", &TZazodEdIO::SaveToStreamPCX,
     [](TZazodEdIO& io, platform::TStream& s) { io.LoadFromStreamPCX(s); }},
    {iefBMP, nullptr, &TZazodEdIO::SaveToStreamBMP,
     [](TZazodEdIO& io, platform::TStream& s) { io.LoadFromStreamBMP(s); }},
};

// Bytes after the image in every stream. (A TIFF image's offsets count from the stream's first
// byte, so the images start there.)
const std::string kAfter = "trailing bytes";

class StreamPaths : public test::ImagingIOTest {
protected:
    void SetUp() override {
        test::ImagingIOTest::SetUp();
        fIO.OnFinishWork = [this](void*) { ++fFinished; };
    }
    // A 24-bit picture of two flat halves, which JPEG keeps closely.
    void Picture() {
        TIEBitmap& image = *fIO.IEBitmap();
        image.Allocate(16, 8, ie24RGB);
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 16; ++x)
                image.WritePixel24(x, y,
                                   x < 8 ? TIERGBPixel{200, 40, 20} : TIERGBPixel{20, 180, 60});
    }

    TZazodEdIO fIO;
    int fFinished = 0;
};

TEST_F(StreamPaths, EverySaveLoadsThroughEveryLoad) {
    using SavePath = std::function<void(TZazodEdIO&, const Format&, platform::TStream&)>;
    using LoadPath = std::function<void(TZazodEdIO&, const Format&, platform::TMemoryStream&)>;
    const std::pair<const char*, SavePath> saves[] = {
        {"format's method",
         [](TZazodEdIO& io, const Format& f, platform::TStream& s) { (io.*f.Save)(s); }},
        {"SaveToStream",
         [](TZazodEdIO& io, const Format& f, platform::TStream& s) { io.SaveToStream(s, f.Code); }},
    };
    const std::pair<const char*, LoadPath> loads[] = {
        {"format's method",
         [](TZazodEdIO& io, const Format& f, platform::TMemoryStream& s) { f.Load(io, s); }},
        {"LoadFromStream",
         [](TZazodEdIO& io, const Format&, platform::TMemoryStream& s) { io.LoadFromStream(s); }},
        {"LoadFromStreamFormat",
         [](TZazodEdIO& io, const Format& f, platform::TMemoryStream& s) {
             io.LoadFromStreamFormat(s, f.Code);
         }},
        {"LoadFromBuffer detecting",
         [](TZazodEdIO& io, const Format&, platform::TMemoryStream& s) {
             io.LoadFromBuffer(s.Memory(), s.Size(), iefUnknown);
         }},
        {"LoadFromBuffer by code",
         [](TZazodEdIO& io, const Format& f, platform::TMemoryStream& s) {
             io.LoadFromBuffer(s.Memory(), s.Size(), f.Code);
         }},
    };
    for (const bool headers : {false, true})
        for (const Format& format : kFormats)
            for (const auto& [saveName, save] : saves)
                for (const auto& [loadName, load] : loads) {
                    SCOPED_TRACE(testing::Message()
                                 << "headers " << headers << ", format " << int(format.Code)
                                 << ", saved by " << saveName << ", loaded by " << loadName);
                    fIO.StreamHeaders = headers;
                    Picture();
                    platform::TMemoryStream stream;
                    save(fIO, format, stream);
                    ASSERT_FALSE(fIO.Aborting);
                    const int64_t end = stream.Position();
                    ASSERT_EQ(end, stream.Size());
                    const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
                    const bool withHeader = headers && format.Magic;
                    if (format.Magic) {
                        EXPECT_EQ(std::memcmp(bytes, format.Magic, 4) == 0, withHeader);
                    }
                    if (withHeader) {
                        EXPECT_EQ(platform::GetLE<int32_t>(bytes + 8), end - 12);
                    }
                    stream.WriteBuffer(kAfter.data(), int64_t(kAfter.size()));

                    fIO.IEBitmap()->Allocate(1, 1, ie24RGB);
                    fFinished = 0;
                    stream.SetPosition(0);
                    load(fIO, format, stream);
                    EXPECT_FALSE(fIO.Aborting);
                    EXPECT_EQ(fFinished, 1);
                    EXPECT_EQ(fIO.Params().FileType, format.Code);
                    ASSERT_EQ(fIO.IEBitmap()->Width(), 16);
                    const TIERGBPixel right = fIO.IEBitmap()->ReadPixel24(12, 4);
                    EXPECT_NEAR(right.g, 180, 8);
                    // A stream header tells where the image ends: the load leaves the stream
                    // there.
                    if (withHeader && std::string(loadName).find("Buffer") == std::string::npos) {
                        EXPECT_EQ(stream.Position(), end);
                    }
                }
}

// A stream header whose length reaches outside the stream is refused, whatever the format.
TEST_F(StreamPaths, HeaderLengthsOutsideTheStreamAreRefused) {
    fIO.StreamHeaders = true;
    for (const Format& format : kFormats) {
        if (!format.Magic)
            continue;
        Picture();
        platform::TMemoryStream saved;
        (fIO.*format.Save)(saved);
        const int32_t length = int32_t(saved.Size() - 12);
        for (const int32_t bad : {-100000, -1, length + 1}) {
            SCOPED_TRACE(testing::Message() << "format " << int(format.Code) << ", length " << bad);
            auto* bytes = static_cast<uint8_t*>(saved.Memory());
            platform::PutLE<int32_t>(bytes + 8, bad);
            fIO.IEBitmap()->Allocate(1, 1, ie24RGB);
            saved.SetPosition(0);
            format.Load(fIO, saved);
            EXPECT_TRUE(fIO.Aborting);
            EXPECT_EQ(fIO.IEBitmap()->Width(), 1);
            EXPECT_GE(saved.Position(), 0);
        }
    }
}

} // namespace
