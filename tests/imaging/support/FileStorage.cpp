/*
 * Lets a test do the same image work with pixels in a temporary file and in memory, then compare
 * the outcomes. LibraryStorage sets the library-wide IEStorageThreshold, so it must be alive
 * before PatternImage creates a bitmap. PatternImage computes its content from coordinates alone,
 * and ImageDump flattens a bitmap into a string for FirstDifference.
 */
#include "FileStorage.h"

#include <cstring>

namespace test {

using namespace imaging;

LibraryStorage::LibraryStorage(TIELocation Location) {
    IEStorageThreshold = Location == ieFile ? 0 : int64_t(1) << 40;
}

LibraryStorage::~LibraryStorage() {
    // Sets -1 rather than a saved value, so the lifetimes of two instances must not overlap.
    IEStorageThreshold = -1;
}

const char* StorageName(TIELocation Location) {
    return Location == ieFile ? "file" : "memory";
}

namespace {

// The sum wraps to a byte: (10, 1) gives 290 + 71 + 2 + 2 = 365, stored as 109.
uint8_t PatternByte(int32_t X, int32_t Y) {
    return uint8_t(X * 29 + Y * 71 + ((X * Y) >> 2) + (X ^ (Y << 3)));
}

} // namespace

std::unique_ptr<TIEBitmap> PatternImage(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat,
                                        bool Alpha) {
    auto image = std::make_unique<TIEBitmap>(Width, Height, PixelFormat);
    const int32_t rowBytes = (Width * image->BitCount() + 7) / 8;
    for (int32_t y = 0; y < Height; ++y) {
        uint8_t* row = image->GetScanline(y);
        // Floats are computed, not filled bytewise, because arbitrary bytes could form NaN or huge
        // values.
        if (PixelFormat == ie32f) {
            auto* values = reinterpret_cast<float*>(row);
            for (int32_t x = 0; x < Width; ++x)
                values[x] = float(PatternByte(x, y)) / 255.0f;
        } else {
            for (int32_t i = 0; i < rowBytes; ++i)
                row[i] = PatternByte(i, y);
        }
    }
    // The green value 255 - i keeps all 256 entries distinct even where red and blue wrap.
    if (PixelFormat == ie8p)
        for (int32_t i = 0; i < 256; ++i)
            image->SetPaletteColor(i, {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 13 + 5)});
    if (Alpha) {
        TIEBitmap& alpha = *image->EnsureAlphaChannel();
        for (int32_t y = 0; y < Height; ++y) {
            uint8_t* row = alpha.GetScanline(y);
            for (int32_t x = 0; x < Width; ++x)
                row[x] = (x + y) % 5 == 0 ? 0 : (x * 3 + y) % 4 == 0 ? 255 : PatternByte(y, x);
        }
        alpha.Full = false;
    }
    return image;
}

std::string ImageDump(TIEBitmap& Bitmap) {
    std::string dump = std::to_string(Bitmap.Width()) + "x" + std::to_string(Bitmap.Height()) +
                       " format " + std::to_string(int(Bitmap.PixelFormat())) + "\n";
    // Ten 1-bit pixels give 10 bits: two bytes are dumped, and the mask 0xC0 keeps the top two
    // bits of the second.
    const size_t bits = size_t(Bitmap.Width()) * size_t(Bitmap.BitCount());
    // The bits past the last pixel of a row are no part of the image.
    const auto lastByteMask = uint8_t(0xFF00 >> (bits % 8 ? bits % 8 : 8));
    for (int32_t y = 0; y < Bitmap.Height(); ++y) {
        dump.append(reinterpret_cast<const char*>(Bitmap.GetScanline(y)), (bits + 7) / 8);
        dump.back() = char(dump.back() & lastByteMask);
    }
    if (Bitmap.PixelFormat() == ie8p)
        dump.append(reinterpret_cast<const char*>(Bitmap.Palette()),
                    size_t(Bitmap.GetPaletteLength()) * sizeof(TIERGBPixel));
    // HasAlphaChannel is asked first, so dumping does not request a channel for an image that has
    // none.
    if (Bitmap.HasAlphaChannel())
        dump += "\nalpha " + ImageDump(*Bitmap.EnsureAlphaChannel());
    return dump;
}

std::string FirstDifference(const std::string& Expected, const std::string& Actual) {
    if (Expected == Actual)
        return {};
    // Stops at the first unequal byte, or at the end of the shorter dump. The offset counts the
    // header text too.
    size_t at = 0;
    while (at < Expected.size() && at < Actual.size() && Expected[at] == Actual[at])
        ++at;
    const auto around = [at](const std::string& Dump) {
        std::string shown;
        for (size_t i = at - std::min<size_t>(at, 8); i < std::min(Dump.size(), at + 8); ++i)
            shown += std::to_string(uint8_t(Dump[i])) + (i + 1 == at ? " | " : " ");
        return shown;
    };
    return "the dumps part at byte " + std::to_string(at) + " of " +
           std::to_string(Expected.size()) + ": expected " + around(Expected) + ", actual " +
           around(Actual);
}

} // namespace test
