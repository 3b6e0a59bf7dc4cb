#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/io/iefileformats.h"

namespace imaging {

// A built-in frame picture: a complete image file stored in the program, and the rectangle of
// the picture into which other content is meant to be placed.
struct TIEPresetImage {
    int32_t DataSize = 0;
    const uint8_t* Data = nullptr; // not owned
    TIEFileFormat FileType = iefUnknown;
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The four preset frames while the library is up; null before its start and after its stop.
inline std::unique_ptr<std::vector<std::unique_ptr<TIEPresetImage>>> IEPresetImages;

// Builds the list: rounded frame, film strip, notebook page, metallic square, in that order.
void IEPresetImagesStart();
// Frees every entry and the list.
void IEPresetImagesStop();

} // namespace imaging
