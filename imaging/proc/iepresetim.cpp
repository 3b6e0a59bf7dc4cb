/*
 * Builds and frees the global list of preset pictures, whose entries point at the embedded PNG
 * bytes without copying them, so freeing the list leaves the bytes in place.
 */
#include "imaging/proc/iepresetim.h"

namespace imaging {

// The PNG files, embedded at build time.
extern const uint8_t kIEPresetFrameRounded[];
extern const int32_t kIEPresetFrameRoundedSize;
extern const uint8_t kIEPresetFrameFilm[];
extern const int32_t kIEPresetFrameFilmSize;
extern const uint8_t kIEPresetFrameNotebook[];
extern const int32_t kIEPresetFrameNotebookSize;
extern const uint8_t kIEPresetFrameMetal[];
extern const int32_t kIEPresetFrameMetalSize;

void IEPresetImagesStart() {
    struct Preset {
        const uint8_t* data;
        int32_t size;
        int32_t left, top, right, bottom;
    };
    // The numbers are left, top, right, bottom: the first rectangle spans 140 - 18 = 122 across
    // and 119 - 29 = 90 down.
    const Preset presets[] = {
        {kIEPresetFrameRounded, kIEPresetFrameRoundedSize, 18, 29, 140, 119},
        {kIEPresetFrameFilm, kIEPresetFrameFilmSize, 13, 1, 95, 98},
        {kIEPresetFrameNotebook, kIEPresetFrameNotebookSize, 30, 14, 147, 92},
        {kIEPresetFrameMetal, kIEPresetFrameMetalSize, 17, 17, 131, 131},
    };
    auto list = std::make_unique<std::vector<std::unique_ptr<TIEPresetImage>>>();
    for (const Preset& p : presets)
        list->push_back(std::make_unique<TIEPresetImage>(
            TIEPresetImage{p.size, p.data, iefPNG, p.left, p.top, p.right, p.bottom}));
    // Published only once complete; a second call replaces the list and frees the old entries.
    IEPresetImages = std::move(list);
}

void IEPresetImagesStop() {
    IEPresetImages.reset();
}

} // namespace imaging
