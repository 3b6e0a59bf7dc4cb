/*
 * Collects what a decoder knows about its file into one SourceInfo, so that the rules choosing
 * output options can work on plain values instead of a live decoder.
 */
#include "app/p_main_source.h"

namespace app {

SourceInfo DescribeSource(engine::TCustomDecoder& decoder) {
    const std::string lastError = decoder.LastErrMsg;
    SourceInfo info;
    if (decoder.FormatContext()) {
        info.FormatText = decoder.GetFormatText();
        decoder.GetFileStreamInfo(info.File);
        // A negative index means there is no such stream; its record then keeps the starting
        // values.
        if (decoder.FirstVideoStreamIndex >= 0)
            decoder.GetFirstVideoStreamInfo(info.Video);
        if (decoder.FirstAudioStreamIndex >= 0)
            decoder.GetFirstAudioStreamInfo(info.Audio);
    }
    info.FirstVideoStreamIndex = decoder.FirstVideoStreamIndex;
    info.FirstAudioStreamIndex = decoder.FirstAudioStreamIndex;
    decoder.LastErrMsg = lastError;
    return info;
}

} // namespace app
