/*
 * Makes a reproducible test picture, resets the progress record that codecs report through, and
 * collects alpha values from memory or from a file decoded by ImageMagick or Pillow. The alpha
 * helpers share one layout, a byte per pixel in row order with no padding, so a test can compare
 * their results directly.
 */
#include "CodecTestSupport.h"

namespace test {

// The record points at the fixture's fAborting, so an abort set by a codec can be read there after
// the call. Calling this again clears both for the next run.
imaging::TIEProgressRecord& CodecTest::Progress() {
    fAborting = false;
    fProgress = {};
    fProgress.Aborting = &fAborting;
    return fProgress;
}

std::unique_ptr<imaging::TIEBitmap> TestImage(int32_t Width, int32_t Height) {
    auto image = std::make_unique<imaging::TIEBitmap>(Width, Height, imaging::ie24RGB);
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x) {
            // Blue comes first in the pixel. The ramps stop short of 255 (at Width 10 the last
            // column gives 9 * 255 / 10 = 229), and the red term wraps at 256: x + y = 37 gives
            // 259, stored as 3.
            imaging::TIERGBPixel p{uint8_t(x * 255 / Width), uint8_t(y * 255 / Height),
                                   uint8_t((x + y) * 7)};
            if (x < Width / 4 && y < Height / 3)
                p = {40, 200, 90};
            image->WritePixel24(x, y, p);
        }
    // The corners are written last so that they replace the ramp and the flat area.
    image->WritePixel24(0, 0, {0, 0, 255});
    image->WritePixel24(Width - 1, Height - 1, {255, 255, 255});
    return image;
}

void RunPillow(const QString& Script, const std::string& Path) {
    RunPeer("/usr/bin/python3",
            {"-c", "import sys\nfrom PIL import Image\n" + Script, QString::fromStdString(Path)});
}

QByteArray MaskBytes(const imaging::TIEMask* Mask, int32_t Width, int32_t Height) {
    QByteArray out(Width * Height, char(255));
    if (Mask)
        for (int32_t y = 0; y < Height; ++y)
            for (int32_t x = 0; x < Width; ++x)
                out[y * Width + x] = char(Mask->GetPixel(x, y));
    return out;
}

QByteArray AlphaBytes(imaging::TIEBitmap& Bitmap) {
    QByteArray out(Bitmap.Width() * Bitmap.Height(), char(255));
    if (Bitmap.HasAlphaChannel())
        for (int32_t y = 0; y < Bitmap.Height(); ++y)
            for (int32_t x = 0; x < Bitmap.Width(); ++x)
                out[y * Bitmap.Width() + x] = char(Bitmap.ReadAlpha(x, y));
    return out;
}

QByteArray ImageMagickAlpha(const std::string& Path) {
    const QByteArray rgba =
        RunPeer("convert-im6.q16", {QString::fromStdString(Path), "-depth", "8", "rgba:-"});
    QByteArray out;
    // Byte 3 of each four-byte RGBA pixel is its alpha.
    for (qsizetype i = 3; i < rgba.size(); i += 4)
        out.append(rgba[i]);
    return out;
}

QByteArray PillowAlpha(const std::string& Path) {
    return RunPeer(
        "/usr/bin/python3",
        {"-c",
         "import sys; from PIL import Image; "
         "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGBA').tobytes()[3::4])",
         QString::fromStdString(Path)});
}

} // namespace test
