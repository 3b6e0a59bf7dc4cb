#pragma once

#include "imaging/core/iebitmap.h"

#include <cstdint>
#include <memory>
#include <string>

// What the tests that compare images kept in temporary files with images kept in memory share.
namespace test {

// For its life every new bitmap keeps its pixels in a temporary file (the library's storage
// threshold at 0), or in memory (the threshold out of reach); the threshold goes back to -1 at
// the end.
class LibraryStorage {
public:
    explicit LibraryStorage(imaging::TIELocation Location);
    ~LibraryStorage();
    LibraryStorage(const LibraryStorage&) = delete;
    LibraryStorage& operator=(const LibraryStorage&) = delete;
};

// Both storages in turn, memory first.
inline constexpr imaging::TIELocation kStorages[] = {imaging::ieMemory, imaging::ieFile};
const char* StorageName(imaging::TIELocation Location);

// A Width x Height image of PixelFormat in the storage the library picks now: every row
// different, an ie8p palette of distinct colours, an ie32f ramp in 0..1, and with Alpha an alpha
// channel of varied values.
std::unique_ptr<imaging::TIEBitmap> PatternImage(int32_t Width, int32_t Height,
                                                 imaging::TIEPixelFormat PixelFormat,
                                                 bool Alpha = false);

// Size, pixel format, the pixel bytes of each row (without the padding), the palette of an ie8p
// image and the alpha channel: equal dumps mean equal images.
std::string ImageDump(imaging::TIEBitmap& Bitmap);

// Where two dumps part: the offset and the bytes around it; empty when they are equal.
std::string FirstDifference(const std::string& Expected, const std::string& Actual);

} // namespace test
