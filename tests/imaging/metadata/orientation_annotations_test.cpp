// The EXIF orientation table against ImageMagick's -orient and -auto-orient, and the imaging
// annotations of TIFF tag 32932.
#include "imaging/codecs/ieexif.h"
#include "imaging/core/ieannot.h"
#include "imaging/core/iebitmap.h"
#include "imaging/support/PeerProcess.h"
#include "imaging/view/ieview.h"
#include "platform/rtl/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace imaging;

namespace {

// A 3 x 2 image of six different colours as a binary PPM.
QByteArray SixColoursPPM() {
    // The red values run 0, 40, ... 200, so no two pixels share a colour and a colour found in the
    // peer's output names exactly one source pixel.
    QByteArray ppm = "P6\n3 2\n255\n";
    for (int i = 0; i < 6; ++i) {
        ppm += char(i * 40);
        ppm += char(255 - i * 40);
        ppm += char(i * 17 + 3);
    }
    return ppm;
}

// The pixels of a binary PPM as TIERGBPixel rows with its size.
struct TPPM {
    int32_t Width = 0, Height = 0;
    std::vector<TIERGBPixel> Pixels;
};
// Works on a header of separate lines: the text before the first "\n255\n" is split into the magic
// and the size line, and the five bytes of that separator are skipped to reach the pixels. A PPM
// stores red, green, blue while TIERGBPixel is filled blue first, hence the offsets 2, 1, 0.
TPPM ParsePPM(const QByteArray& Data) {
    const QList<QByteArray> head = Data.left(Data.indexOf("\n255\n")).split('\n');
    TPPM ppm;
    const QList<QByteArray> size = head.at(1).split(' ');
    ppm.Width = size.at(0).toInt();
    ppm.Height = size.at(1).toInt();
    const int start = Data.indexOf("\n255\n") + 5;
    for (int i = 0; i < ppm.Width * ppm.Height; ++i)
        ppm.Pixels.push_back(TIERGBPixel{uint8_t(Data[start + 3 * i + 2]),
                                         uint8_t(Data[start + 3 * i + 1]),
                                         uint8_t(Data[start + 3 * i])});
    return ppm;
}

} // namespace

// ImageMagick serves as the reference: for each orientation its output tells which source pixel
// belongs at each place, and our bitmap must show the same rearrangement in colour and in alpha.
TEST(ExifOrientation, AgreesWithImageMagickInEveryFormat) {
    const QByteArray source = SixColoursPPM();
    const TPPM original = ParsePPM(source);
    const char* names[] = {"TopLeft", "TopRight", "BottomRight", "BottomLeft",
                           "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
    for (int32_t orientation = 1; orientation <= 8; ++orientation) {
        // The -orient option only sets the tag; -auto-orient then turns the pixels. The names
        // stand in EXIF order, so value 1 is names[0], TopLeft.
        const TPPM expected = ParsePPM(test::RunPeer(
            "convert-im6.q16",
            {"ppm:-", "-orient", names[orientation - 1], "-auto-orient", "ppm:-"}, source));
        for (TIEPixelFormat format : {ie24RGB, ie8g, ie32RGB}) {
            TIEBitmap bitmap(3, 2, ie24RGB);
            for (int32_t i = 0; i < 6; ++i)
                bitmap.WritePixel24(i % 3, i / 3, original.Pixels[size_t(i)]);
            bitmap.EnsureAlphaChannel();
            // The alpha values 0, 10, ... 50 differ per pixel, so a channel left unturned or
            // turned another way shows up.
            for (int32_t i = 0; i < 6; ++i)
                bitmap.WriteAlpha(i % 3, i / 3, uint8_t(i * 10));
            if (format != ie24RGB)
                bitmap.ChangePixelFormat(format);
            // The reference copy is taken after the format change and before the turn. Colours
            // lost in going to gray are then lost on both sides, and only the positions are
            // compared.
            TIEBitmap converted;
            converted.Assign(&bitmap);
            IEApplyExifOrientation(bitmap, orientation);
            ASSERT_EQ(bitmap.Width(), expected.Width) << orientation;
            ASSERT_EQ(bitmap.Height(), expected.Height) << orientation;
            for (int32_t i = 0; i < expected.Width * expected.Height; ++i) {
                const int32_t x = i % expected.Width, y = i / expected.Width;
                // Find which source pixel ImageMagick put here, and compare ours with it.
                const auto found = std::find(original.Pixels.begin(), original.Pixels.end(),
                                             expected.Pixels[size_t(i)]);
                ASSERT_NE(found, original.Pixels.end());
                // The index s counts in the 3-wide source, whatever the turned width is. For
                // orientation 2 the first output pixel is source pixel 2, so its alpha must be 20.
                const int32_t s = int32_t(found - original.Pixels.begin());
                EXPECT_EQ(bitmap.ReadPixelAsRGB(x, y), converted.ReadPixelAsRGB(s % 3, s / 3))
                    << "orientation " << orientation << " format " << int(format);
                EXPECT_EQ(bitmap.ReadAlpha(x, y), uint8_t(s * 10)) << orientation;
            }
        }
    }
}

// ---- annotations

namespace {

// The type goes into the first four attribute bytes, little-endian. The others hold their own
// index, so a shifted or dropped byte breaks the later comparison of Attributes.
std::unique_ptr<TIEImagingObject> Mark(int32_t Type) {
    auto mark = std::make_unique<TIEImagingObject>();
    platform::PutLE32(mark->Attributes.data(), uint32_t(Type));
    for (size_t i = 4; i < mark->Attributes.size(); ++i)
        mark->Attributes[i] = uint8_t(i);
    return mark;
}

// Gives the offset of the first match, or std::string::npos when the text is absent, so callers
// must check before adding to it.
size_t Find(const std::vector<uint8_t>& Data, const char* Text) {
    const auto found = std::search(Data.begin(), Data.end(), Text, Text + std::strlen(Text));
    return found == Data.end() ? std::string::npos : size_t(found - Data.begin());
}

} // namespace

// Saves four marks that differ in what they carry, checks the bytes of the named blocks, then
// loads them back and compares with the originals.
TEST(ImagingAnnot, RoundTripsTextLineImageAndPlainMarks) {
    // The fixed numbers checked below hold at 96 DPI, so another screen resolution ends the test
    // here.
    ASSERT_EQ(IEScreenDPIY, 96);
    TIEImagingAnnot annot;
    auto text = Mark(7);
    text->SetFontHeight(-13);
    text->Text = "Hi";
    annot.Objects.push_back(std::move(text));
    auto line = Mark(3);
    line->Points = {{1, 2}, {30, 40}, {-5, 6}, {700, 800}};
    annot.Objects.push_back(std::move(line));
    annot.Objects.push_back(Mark(5));
    auto image = Mark(1);
    image->Image = std::make_unique<TIEBitmap>(5, 3, ie24RGB);
    image->Image->Fill(0);
    // The marked pixel is the last one of the 5 x 3 image, so a flipped or cut image would not
    // return it at (4, 2).
    image->Image->WritePixel24(4, 2, TIERGBPixel{1, 2, 3});
    annot.Objects.push_back(std::move(image));

    std::vector<uint8_t> data;
    annot.SaveToBuffer(data);
    const size_t textBlock = Find(data, "OiAnText");
    ASSERT_NE(textBlock, std::string::npos);
    // A named block is 8 bytes of name, a 4-byte size, then the data, which therefore starts at
    // +12.
    EXPECT_EQ(platform::GetLE32(data.data() + textBlock + 8), 19u); // 16-byte header + "Hi\0"
    EXPECT_EQ(platform::GetLE32(data.data() + textBlock + 12 + 8), 750u);
    // The stored length is 2, without the closing NUL, although the block size counts that NUL.
    EXPECT_EQ(platform::GetLE32(data.data() + textBlock + 12 + 12), 2u);
    EXPECT_EQ(std::memcmp(data.data() + textBlock + 12 + 16, "Hi\0", 3), 0);
    const size_t pointBlock = Find(data, "OiAnoDat");
    ASSERT_NE(pointBlock, std::string::npos);
    // Four points of 8 bytes each make 32, after an 8-byte header.
    EXPECT_EQ(platform::GetLE32(data.data() + pointBlock + 8), 8u + 32u);

    TIEImagingAnnot read;
    // Set beforehand so that the check after loading proves that the load clears it.
    read.UserChanged = true;
    read.LoadFromBuffer(data.data(), int32_t(data.size()));
    EXPECT_FALSE(read.UserChanged);
    ASSERT_EQ(read.Objects.size(), 4u);
    EXPECT_EQ(read.Objects[0]->Text, "Hi");
    EXPECT_EQ(read.Objects[0]->FontHeight(), -13);
    EXPECT_EQ(read.Objects[0]->Attributes, annot.Objects[0]->Attributes);
    EXPECT_EQ(read.Objects[1]->Points, annot.Objects[1]->Points);
    EXPECT_EQ(read.Objects[2]->Attributes, annot.Objects[2]->Attributes);
    EXPECT_FALSE(read.Objects[2]->Text);
    ASSERT_TRUE(read.Objects[3]->Image);
    EXPECT_EQ(read.Objects[3]->Image->ReadPixel24(4, 2), (TIERGBPixel{1, 2, 3}));

    TIEImagingAnnot copy;
    copy.CopyFrom(read);
    ASSERT_EQ(copy.Objects.size(), 4u);
    EXPECT_EQ(copy.Objects[3]->Image->Width(), 5);

    // Loading appends; an empty buffer changes nothing; an empty list saves nothing.
    read.LoadFromBuffer(data.data(), 0);
    EXPECT_EQ(read.Objects.size(), 4u);
    TIEImagingAnnot empty;
    // The buffer still holds the earlier save, so finding it empty shows that saving replaces old
    // content.
    empty.SaveToBuffer(data);
    EXPECT_TRUE(data.empty());
}

// Each case damages a fresh copy of one good buffer and states how many marks must survive. Damage
// in the first mark's point block leaves none, while damage in the second mark leaves the first.
TEST(ImagingAnnot, StopsAtRecordsThatDoNotFit) {
    TIEImagingAnnot annot;
    auto line = Mark(4);
    line->Points = {{1, 1}, {2, 2}};
    annot.Objects.push_back(std::move(line));
    annot.Objects.push_back(Mark(8));
    annot.Objects.back()->Text = "later";
    std::vector<uint8_t> good;
    annot.SaveToBuffer(good);
    const size_t points = Find(good, "OiAnoDat");
    // Steps back from the second mark's text block over its 164 attribute bytes. Adding 100 in the
    // case below cuts the data 84 bytes before the block name, which is still inside those
    // attributes.
    const size_t secondMark = Find(good, "OiAnText") - 12 - 164 - 8;
    struct TCase {
        const char* Name;
        std::function<void(std::vector<uint8_t>&)> Spoil;
        size_t Marks;
    };
    // Read as signed, 0xFFFFFFF0 is -16, and 0x7FFFFFF0 is so near the 32-bit maximum that adding
    // 16 to it overflows. A scale of 0 is no reason to drop a mark, so both stay.
    const std::vector<TCase> cases = {
        {"under 8 bytes", [](auto& d) { d.resize(7); }, 0},
        {"cut inside the second attribute block", [&](auto& d) { d.resize(secondMark + 100); }, 1},
        {"negative block size",
         [&](auto& d) { platform::PutLE32(d.data() + points + 8, 0xFFFFFFF0u); }, 0},
        {"oversized block size",
         [&](auto& d) { platform::PutLE32(d.data() + points + 8, 0x7FFFFFF0u); }, 0},
        {"point count past its block",
         [&](auto& d) { platform::PutLE32(d.data() + points + 12 + 4, 1000); }, 0},
        {"creation scale 0",
         [&](auto& d) { platform::PutLE32(d.data() + Find(d, "OiAnText") + 20, 0); }, 2},
    };
    for (const TCase& c : cases) {
        std::vector<uint8_t> data = good;
        c.Spoil(data);
        TIEImagingAnnot read;
        read.LoadFromBuffer(data.data(), int32_t(data.size()));
        EXPECT_EQ(read.Objects.size(), c.Marks) << c.Name;
    }
}

TEST(ImagingAnnot, FontStyles) {
    // The bytes are laid out as a Windows LOGFONT: weight at 16, then one byte each for italic,
    // underline and strikeout at 20 to 22. Weight 400 is normal and 700 bold.
    uint8_t font[60] = {};
    EXPECT_EQ(IELogFontToFontStyles(nullptr), 0);
    platform::PutLE32(font + 16, 400);
    font[20] = 1;
    EXPECT_EQ(IELogFontToFontStyles(font), iefsItalic);
    platform::PutLE32(font + 16, 700);
    // The italic byte is still set from the step before, so all four styles are expected together.
    font[21] = font[22] = 1;
    EXPECT_EQ(IELogFontToFontStyles(font), iefsBold | iefsItalic | iefsUnderline | iefsStrikeOut);
}
