#pragma once

#include <memory>

namespace platform {
class TStream;
}

namespace imaging {

class TIEMask;
class TZazodEdIO;
struct TIEProgressRecord;

// The component's GIF load: frame Params.GIFImageIndex as an animation player shows it. Frames 0
// to that one are each read anew from the stream's position and drawn in turn through their
// transparency on a canvas of the logical screen (enlarged to a larger frame), a frame with
// disposal 2 clearing its rectangle to the background colour and alpha 0 before the next one.
// The result keeps the alpha channel and takes the pixel format the reader gave the last frame;
// Params then describe it (disposal 2, position 0, 0) and the component's Background becomes
// the transparent colour, else the file's background. Mask stays nil.
void IELoadGIFComposed(TZazodEdIO& IO, platform::TStream& Stream, TIEProgressRecord& Progress,
                       std::unique_ptr<TIEMask>& Mask);

} // namespace imaging
