/*
 * Loads the media libraries on demand and offers helpers for channel layouts and file URLs.
 */
#include "audioeditor/MediaLibraries.h"

#include "engine/FFLoad.h"
#include "platform/rtl/Exception.h"

namespace audioeditor {

void EnsureMediaLibraries() {
    // Each library is one bit of the set, at the position its enumerator gives.
    constexpr engine::TLibrarySet kEditorLibraries =
        1 << engine::lrAVCodec | 1 << engine::lrAVFormat | 1 << engine::lrAVUtil |
        1 << engine::lrSwResample;
    engine::TFFLoader& loader = engine::FFLoader();
    // Loading is tried only when the set is incomplete, so repeated calls are harmless.
    if (!loader.LibrariesLoaded(kEditorLibraries) && !loader.LoadLibraries(kEditorLibraries))
        throw platform::Exception(loader.GetLastError());
}

AVChannelLayout DefaultLayout(int channels) {
    AVChannelLayout layout{};
    engine::FFAVUtil.av_channel_layout_default(&layout, channels);
    return layout;
}

std::string FileUrl(const std::string& fileName) {
    return "file:" + fileName;
}

} // namespace audioeditor
