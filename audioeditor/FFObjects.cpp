/*
 * Checks that the media libraries' entry points are present and wraps their calls for error texts,
 * channel layouts and file URLs.
 */
#include "audioeditor/FFObjects.h"

#include "platform/rtl/Exception.h"

namespace audioeditor {

void EnsureMediaLibraries() {
    if (!engine::FFAVFormat.avformat_open_input || !engine::FFAVCodec.avcodec_open2 ||
        !engine::FFAVUtil.av_frame_alloc || !engine::FFSwResample.swr_convert)
        throw platform::Exception("The media libraries are not loaded.");
}

std::string FFErrorString(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // A negative answer means the library has no text for the code, so its number is reported
    // instead.
    if (engine::FFAVUtil.av_strerror(code, text, sizeof(text)) < 0)
        return "error " + std::to_string(code);
    return text;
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
