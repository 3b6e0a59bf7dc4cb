/*
 * Maps the file behind a stream into memory and hands out pointers into it by stream position. The
 * constructor looks through a buffered stream to the file beneath and sets its fields together at
 * the end, so each early return leaves an unmapped view, for which At answers nil.
 */
#include "imaging/codecs/tiffilt_read_view.h"

#include "imaging/core/hyieutils_streams.h"
#include "platform/rtl/Stream.h"
#include "platform/sys/FileMapping.h"

#include <sys/stat.h>

#include <algorithm>

namespace imaging {

TTIFFStreamView::TTIFFStreamView(platform::TStream& Stream) {
    platform::TStream* source = &Stream;
    int64_t origin = 0;
    if (auto* buffered = dynamic_cast<TIEBufferedReadStream*>(source)) {
        source = &buffered->Source();
        origin = buffered->Origin();
    }
    const auto* file = dynamic_cast<const platform::THandleStream*>(source);
    struct stat info {};
    if (!file || ::fstat(file->Handle(), &info) != 0 || !S_ISREG(info.st_mode))
        return;
    // What the stream shows, and only what the file holds now.
    const int64_t size = std::min<int64_t>(Stream.Size(), int64_t(info.st_size) - origin);
    if (origin < 0 || size <= 0)
        return;
    // The mapping begins at the file's start, hence origin + size: with origin 100 and size 50,
    // 150 bytes are mapped and position 0 is byte 100.
    auto mapping = std::make_unique<platform::TFileMapping>(file->Handle(), size_t(origin + size));
    if (!mapping->Data())
        return;
    fBytes = mapping->Data() + origin;
    fSize = size;
    fMapping = std::move(mapping);
}

TTIFFStreamView::~TTIFFStreamView() = default;

bool TTIFFStreamView::Cut() const {
    return fMapping && fMapping->Cut();
}

uint8_t* TTIFFStreamView::At(int64_t Position, int64_t& Available) const {
    Available = fSize - Position;
    if (!fBytes || Position < 0 || Available <= 0)
        return nullptr;
    return fBytes + Position;
}

} // namespace imaging
