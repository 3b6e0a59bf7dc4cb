// The ICC profile holder: raw bytes, profile texts, the transform cache and the pixel codes,
// checked against Little CMS's own transicc on profiles it made.
#include "imaging/core/iebitmap.h"
#include "imaging/core/ieicc.h"
#include "imaging/support/PeerProcess.h"
#include "imaging/support/TestProfiles.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using namespace imaging;

namespace {

void Load(TIEICC& Profile, const std::vector<uint8_t>& Bytes) {
    Profile.LoadFromBuffer(Bytes.data(), int32_t(Bytes.size()));
}

// A profile-shaped block: 128-byte header, a tag table with the given entries, then Tail.
std::vector<uint8_t> TagTable(uint32_t Count,
                              const std::vector<std::tuple<const char*, uint32_t, uint32_t>>& Tags,
                              const std::string& Tail, size_t Size) {
    std::vector<uint8_t> bytes(Size, 0);
    // The count is written as given and need not match the number of entries in Tags, which lets a
    // case announce more tags than the block holds.
    platform::PutBE32(bytes.data() + 128, Count);
    // The table follows the 128-byte header and the four-byte count. Each entry takes 12 bytes:
    // signature, offset and size.
    size_t at = 132;
    for (const auto& [signature, offset, size] : Tags) {
        std::memcpy(bytes.data() + at, signature, 4);
        platform::PutBE32(bytes.data() + at + 4, offset);
        platform::PutBE32(bytes.data() + at + 8, size);
        at += 12;
    }
    // The tail always goes to byte 200, the offset that the desc entries in the cases use.
    std::memcpy(bytes.data() + 200, Tail.data(), Tail.size());
    return bytes;
}

// Whole numbers transicc prints for one line of input.
std::vector<int> Transicc(const QStringList& Arguments, const QString& Input) {
    const QString out = QString::fromUtf8(test::RunPeer("transicc", Arguments, Input.toUtf8()));
    // Only the last line of the output is parsed, so anything printed before the result is
    // ignored.
    const QString last = out.trimmed().split('\n').last();
    std::vector<int> values;
    // Captures the number after each equals sign, so the channel names do not matter and the
    // values keep the order in which transicc prints them.
    static const QRegularExpression number(QStringLiteral("=(-?[0-9.]+)"));
    for (auto it = number.globalMatch(last); it.hasNext();)
        values.push_back(int(std::lround(it.next().captured(1).toDouble())));
    return values;
}

} // namespace

TEST(ICCProfile, KeepsRejectedBytesAndSavesThem) {
    std::vector<uint8_t> bytes(100);
    // The products wrap at 256, which gives a varied pattern that is no profile.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    TIEICC profile;
    Load(profile, bytes);
    EXPECT_FALSE(profile.IsValid());
    // Rejected bytes are still kept in full, so saving can return exactly what was loaded.
    EXPECT_EQ(profile.Raw(), bytes);
    EXPECT_TRUE(profile.Description().empty());
    platform::TMemoryStream raw, withLength;
    // With true the profile is written bare. With false a four-byte little-endian length comes
    // first, which makes 104 bytes out of 100.
    profile.SaveToStream(raw, true);
    profile.SaveToStream(withLength, false);
    EXPECT_EQ(raw.Size(), 100);
    EXPECT_EQ(withLength.Size(), 104);
    EXPECT_EQ(platform::GetLE32(withLength.Memory()), 100u);
    TIEICC sink;
    // A profile that was not accepted cannot make a transform, so the call reports failure even
    // for a single pixel.
    EXPECT_FALSE(profile.TransformPixels(sink, 0, 0, 0, 0, bytes.data(), bytes.data(), 1));
}

TEST(ICCProfile, ReadsTextsAndStopsAtBadTagTables) {
    // Eight filler bytes, four zeros, then the text and its zero: 22 bytes. The text is expected
    // although the four bytes before it are zero, so it is taken from byte 12 of the tag up to its
    // terminating zero.
    const std::string tail = std::string("........\0\0\0\0Described\0", 22);
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Bytes;
        const char* Description;
    };
    // The cases after the first expect an empty text. A count of 1001 is refused although its
    // first entry is good, and an offset of 900 in a 260-byte block stops the search before the
    // good desc entry behind it. 60000 entries would need 720000 bytes where 8 are left, and 60
    // letters fill the block to its end without a zero.
    const std::vector<TCase> cases = {
        {"desc tag", TagTable(1, {{"desc", 200, 30}}, tail, 260), "Described"},
        {"1001 tags", TagTable(1001, {{"desc", 200, 30}}, tail, 260), ""},
        {"offset outside", TagTable(2, {{"cprt", 900, 4}, {"desc", 200, 30}}, tail, 260), ""},
        {"entry outside the profile", TagTable(60000, {}, "", 140), ""},
        {"text without end", TagTable(1, {{"desc", 200, 30}}, std::string(60, 'x'), 260), ""},
    };
    for (const TCase& c : cases) {
        TIEICC profile;
        Load(profile, c.Bytes);
        EXPECT_EQ(profile.Description(), c.Description) << c.Name;
    }
    TIEICC cmyk;
    Load(cmyk, test::CMYKTableProfileBytes());
    EXPECT_TRUE(cmyk.IsValid());
}

TEST(ICCProfile, CachesOneTransformPerCodesIntentAndFlags) {
    TIEICC source, target;
    Load(source, test::SRGBProfileBytes());
    target.LoadSRGBProfile();
    EXPECT_TRUE(target.IsValid());
    // The built-in sRGB profile is usable but has no stored bytes, so validity cannot be judged by
    // Raw.
    EXPECT_TRUE(target.Raw().empty());
    uint8_t pixel[3] = {10, 20, 30}, out[3] = {};
    // A count of zero builds the transform without touching the null buffers.
    EXPECT_TRUE(source.TransformPixels(target, 0, 0, 0, 0, nullptr, nullptr, 0));
    EXPECT_TRUE(source.HasTransform());
    EXPECT_FALSE(source.IsApplied());
    EXPECT_TRUE(source.TransformPixels(target, 0, 0, 0, 0, pixel, out, 1));
    EXPECT_FALSE(source.IsApplied()); // the same codes reuse the transform
    EXPECT_TRUE(source.TransformPixels(target, 0, 1, 0, 0, pixel, out, 1));
    EXPECT_TRUE(source.IsApplied()); // another output code replaced it
    // Both profiles are sRGB, so the values stay and only the order changes: 10, 20, 30 becomes
    // 30, 20, 10.
    EXPECT_EQ(out[0], 30);           // code 1 writes blue first
    EXPECT_EQ(out[2], 10);
    // A code that does not fit the profile's colour space makes no transform.
    EXPECT_FALSE(source.TransformPixels(target, 5, 1, 0, 0, pixel, out, 1));
    EXPECT_FALSE(source.HasTransform());
    // Clear resets the applied flag as well as the profile.
    source.Clear();
    EXPECT_FALSE(source.IsApplied());
    EXPECT_FALSE(source.IsValid());
}

TEST(ICCProfile, LeavesTheCallersBufferAndConvertsInPlace) {
    TIEICC source, target;
    Load(source, test::SRGBProfileBytes());
    target.LoadSRGBProfile();
    // Two pixels in B, G, R order, so a wrong pixel step would show in the second one.
    uint8_t bgr[6] = {1, 2, 3, 200, 100, 50};
    const std::vector<uint8_t> before(bgr, bgr + 6);
    uint8_t rgb[6];
    ASSERT_TRUE(source.TransformPixels(target, 1, 0, 0, 0, bgr, rgb, 2));
    EXPECT_EQ(std::vector<uint8_t>(bgr, bgr + 6), before);
    EXPECT_EQ((std::vector<uint8_t>(rgb, rgb + 6)), (std::vector<uint8_t>{3, 2, 1, 50, 100, 200}));
    // Overlapping: three-byte pixels into the same buffer as four-byte CMYK would overrun;
    // here RGB in place.
    ASSERT_TRUE(source.TransformPixels(target, 1, 0, 0, 0, bgr, bgr, 2));
    // The same result as with separate buffers, so no input byte was overwritten before it had
    // been read.
    EXPECT_EQ((std::vector<uint8_t>(bgr, bgr + 6)), (std::vector<uint8_t>{3, 2, 1, 50, 100, 200}));
}

TEST(ICCProfile, PixelCodesAgreeWithTransicc) {
    // The profiles are saved here because transicc reads them from files, while our side loads the
    // same bytes from memory. The directory is removed with this object, so it must last until the
    // final call to transicc.
    QTemporaryDir dir;
    const std::string cmykPath = dir.filePath("cmyk.icc").toStdString();
    const std::string grayPath = dir.filePath("gray.icc").toStdString();
    test::SaveProfile(test::CMYKTableProfileBytes(), cmykPath);
    test::SaveProfile(test::GrayProfileBytes(), grayPath);
    TIEICC srgb, cmyk, gray, lab;
    Load(srgb, test::SRGBProfileBytes());
    Load(cmyk, test::CMYKTableProfileBytes());
    Load(gray, test::GrayProfileBytes());
    Load(lab, test::LabProfileBytes());

    // sRGB to Lab: the container's Lab has signed a and b.
    uint8_t rgb[3] = {255, 0, 0}, labOut[3];
    ASSERT_TRUE(srgb.TransformPixels(lab, 0, 4, 0, 0, rgb, labOut, 1));
    // With -e transicc prints encoded bytes, in which a and b are shifted up by 128. An encoded
    // 208 means 80, so 128 is taken off before comparing with our signed bytes.
    const std::vector<int> expectedLab = Transicc({"-t0", "-o*Lab", "-e"}, "255 0 0\n");
    ASSERT_EQ(expectedLab.size(), 3u);
    EXPECT_NEAR(labOut[0], expectedLab[0], 1);
    EXPECT_NEAR(int8_t(labOut[1]), expectedLab[1] - 128, 1);
    EXPECT_NEAR(int8_t(labOut[2]), expectedLab[2] - 128, 1);
    // And back: code 4 in, signed.
    uint8_t back[3];
    ASSERT_TRUE(lab.TransformPixels(srgb, 4, 0, 0, 0, labOut, back, 1));
    // (8-bit Lab is coarse near black channels; a sign error would land far away.)
    EXPECT_NEAR(back[0], 255, 3);
    EXPECT_NEAR(back[1], 0, 16);
    EXPECT_NEAR(back[2], 0, 16);

    // Gray to sRGB.
    uint8_t level = 128, grayRGB[3];
    ASSERT_TRUE(gray.TransformPixels(srgb, 5, 0, 0, 0, &level, grayRGB, 1));
    const std::vector<int> expectedGray =
        Transicc({"-t0", QString::fromStdString("-i" + grayPath), "-e"}, "128\n");
    // Checked before indexing, since an output line without numbers would leave the vector empty.
    ASSERT_EQ(expectedGray.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(grayRGB[i], expectedGray[size_t(i)], 1);

    // Library CMYK (inverted bytes) to B, G, R; the same pixel as ink amounts (code 3).
    const uint8_t ink[4] = {40, 100, 200, 20};
    // Code 2 expects inverted amounts, so 40 of ink is stored as 215.
    const uint8_t stored[4] = {uint8_t(255 - 40), uint8_t(255 - 100), uint8_t(255 - 200),
                               uint8_t(255 - 20)};
    // The two bytes of 9 stand after the four inks and must not influence the result for code 3.
    uint8_t bgr[3], six[6] = {40, 100, 200, 20, 9, 9}, rgbFromInk[3];
    ASSERT_TRUE(cmyk.TransformPixels(srgb, 2, 1, 0, 0, stored, bgr, 1));
    ASSERT_TRUE(cmyk.TransformPixels(srgb, 3, 0, 0, 0, six, rgbFromInk, 1));
    // transicc takes CMYK as percentages.
    QString percents;
    // An ink byte of 40 becomes 40 * 100 / 255 = 15.6863 percent. Four decimals keep the rounding
    // well below one byte step.
    for (uint8_t v : ink)
        percents += QString::number(v * 100.0 / 255.0, 'f', 4) + ' ';
    const std::vector<int> expectedCMYK =
        Transicc({"-t0", QString::fromStdString("-i" + cmykPath)}, percents + '\n');
    ASSERT_EQ(expectedCMYK.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // The output is B, G, R while transicc prints R, G, B, so the index runs backwards.
        EXPECT_NEAR(bgr[2 - i], expectedCMYK[size_t(i)], 2) << i;
        EXPECT_NEAR(rgbFromInk[i], expectedCMYK[size_t(i)], 2) << i;
    }

    // 16-bit RGB, native and big-endian.
    const uint16_t wide[3] = {65535, 32768, 0};
    uint16_t swapped[3];
    // Stores each value with its high byte first, so 32768 becomes the bytes 0x80 and 0x00
    // whatever the byte order of the machine.
    for (int i = 0; i < 3; ++i)
        platform::PutBE16(&swapped[i], wide[i]);
    uint8_t fromNative[3], fromSwapped[3];
    // Source and target are the same profile, so only the width changes: 65535 becomes 255 and
    // 32768 about 128. Code 6 reads native words and code 7 big-endian ones, and both must give
    // equal bytes.
    ASSERT_TRUE(srgb.TransformPixels(srgb, 6, 0, 0, 0, wide, fromNative, 1));
    ASSERT_TRUE(srgb.TransformPixels(srgb, 7, 0, 0, 0, swapped, fromSwapped, 1));
    EXPECT_EQ(std::vector<uint8_t>(fromNative, fromNative + 3),
              std::vector<uint8_t>(fromSwapped, fromSwapped + 3));
    EXPECT_NEAR(fromNative[0], 255, 1);
    EXPECT_NEAR(fromNative[1], 128, 1);
    // Code 8: any three-channel space; not for a four-channel profile.
    uint8_t any[3] = {0, 0, 255}, anyOut[3];
    EXPECT_TRUE(srgb.TransformPixels(srgb, 8, 0, 0, 0, any, anyOut, 1));
    EXPECT_FALSE(cmyk.TransformPixels(srgb, 8, 0, 0, 0, any, anyOut, 1));
}

TEST(ICCProfile, TransformBitmapReplacesPixelsOrLeavesThemAlone) {
    TIEICC cmyk, srgb;
    Load(cmyk, test::CMYKTableProfileBytes());
    srgb.LoadSRGBProfile();
    TIEBitmap bitmap(4, 3, ieCMYK);
    bitmap.Fill(0);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x)
            bitmap.WritePixel32(x, y, 0xFFFFFFFFu); // no ink: white
    ASSERT_TRUE(cmyk.TransformBitmap(bitmap, ie24RGB, srgb));
    // The transform is gone after the conversion, but the applied flag stays set.
    EXPECT_FALSE(cmyk.HasTransform());
    EXPECT_TRUE(cmyk.IsApplied());
    EXPECT_EQ(bitmap.PixelFormat(), ie24RGB);
    // Checks the last pixel of the last row, which is right only if the whole bitmap was
    // converted.
    EXPECT_NEAR(bitmap.ReadPixel24(3, 2).r, 255, 2);

    // A code the profiles cannot take: the bitmap stays as it was.
    TIEBitmap gray(2, 2, ie8g);
    gray.Fill(7);
    EXPECT_FALSE(cmyk.TransformBitmap(gray, ie24RGB, srgb));
    EXPECT_EQ(gray.PixelFormat(), ie8g);
    EXPECT_EQ(gray.ReadPixel8(1, 1), 7);
    // A palette bitmap is refused even with a matching RGB profile, since its bytes are indexes
    // and not colours.
    TIEBitmap palette(2, 2, ie8p);
    EXPECT_FALSE(srgb.TransformBitmap(palette, ie24RGB, srgb));
}
