#include "app/p_main_options.h"

#include "app/p_main_codec.h"
#include "app/p_main_rules.h"
#include "engine/FFBaseComponent.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Round.h"
#include "platform/rtl/StrUtils.h"

namespace app {

namespace {

// A slider's value as a share of its maximum. A slider without room (maximum 0) stands at
// both ends at once: the start counts as the beginning, the end as the end.
double Share(int64_t value, int64_t maximum, double withoutRoom) {
    return maximum > 0 ? double(value) / double(maximum) : withoutRoom;
}

double RangeShare(const MainState& state) {
    return Share(state.SplitEnd, state.SplitEndMax, 1) -
           Share(state.SplitBegin, state.SplitBeginMax, 0);
}

bool MotionCounted(const MainState& state) {
    return state.ChangeMotion && state.Motion != 100;
}

bool VolumeCounted(const MainState& state) {
    return state.ChangeVolume && state.Volume != 100;
}

std::string Text(int64_t value) {
    return std::to_string(value);
}

// The filter fragments begin with ","; the first one's is dropped when the chain is written.
std::string FilterOption(std::string_view option, const std::string& filters) {
    if (filters.find_first_not_of(' ') == std::string::npos)
        return {};
    return std::string(option) + filters.substr(1);
}

// The frame as it is: scaled, with its new aspect, only when the target needs another size.
void KeepOriginalSize(int64_t width, int64_t height, std::string_view target,
                      const SourceInfo& video, std::string& options, std::string& filters) {
    const FrameSize size = ffframesize(width, height, target, video);
    if (size.W != width || size.H != height) {
        filters += ",scale=" + size.Text();
        options += " -aspect " + size.Text();
    }
}

// The custom frame size, scaled to fit inside it and padded with black when cb_pad is
// checked. frameWidth and frameHeight are the frame's size where the scale applies.
void FitCustomSize(const MainState& state, std::string_view target, int64_t frameWidth,
                   int64_t frameHeight, std::string& options, std::string& filters) {
    FrameSize size = ffframesize(state.CustomWidth, state.CustomHeight, target, state.Video);
    if (state.Pad) {
        const double rw = double(state.CustomWidth) / double(frameWidth);
        const double rh = double(state.CustomHeight) / double(frameHeight);
        size = {MakeEven(size.W), MakeEven(size.H)};
        const std::string W = Text(size.W);
        const std::string H = Text(size.H);
        if (rw < rh)
            filters += ",scale=" + W + ":" + W + "/(iw/ih),pad=" + W + ":" + H +
                       ":0:(oh-ow/(iw/ih))/2:black";
        else if (rw > rh)
            filters += ",scale=" + H + "*(iw/ih):" + H + ",pad=" + W + ":" + H +
                       ":(ow-oh*(iw/ih))/2:0:black";
        else
            filters += ",scale=" + size.Text();
    } else {
        filters += ",scale=" + size.Text();
    }
    options += " -aspect " + size.Text();
}

// The crop window's rectangle, its size adjusted for the target like any frame size.
std::string CropFilter(const MainState& state, std::string_view target) {
    const CropSelection& crop = state.Crop;
    const FrameSize size =
        ffframesize(crop.Right - crop.Left, crop.Bottom - crop.Top, target, state.Video);
    return ",crop=" + size.Text() + ":" + Text(crop.Left) + ":" + Text(crop.Top);
}

bool LengthKnown(const MainState& state) {
    return state.videoduration != UnknownVideoDuration;
}

// " -ss " with the range's start; none for a video of unknown length, which is taken whole.
std::string StartOption(const MainState& state) {
    return LengthKnown(state) ? " -ss " + formatmicrotime(RangeStart(state)) : std::string();
}

// " -t " with a length in microseconds; none for a video of unknown length.
std::string LengthOption(const MainState& state, int64_t length) {
    return LengthKnown(state) ? " -t " + formatmicrotime(length) : std::string();
}

} // namespace

bool IsVideoTarget(std::string_view target) {
    return ExtInList(target, VideoOutputList);
}

int64_t RangeStart(const MainState& state) {
    return platform::Round(Share(state.SplitBegin, state.SplitBeginMax, 0) *
                           double(state.videoduration));
}

int64_t RangeDuration(const MainState& state) {
    return platform::Round(RangeShare(state) * double(state.videoduration));
}

bool StartAfterMinimum(const MainState& state) {
    return state.SplitBegin > 0;
}

bool needprepare(const MainState& state) {
    return state.Sound == SoundMode::Mix && StartAfterMinimum(state);
}

std::optional<Refusal> CheckMuxRequest(const MainState& state) {
    if (!platform::FileExists(state.VideoFile))
        return Refusal{"Please load a video file!", "Error"};
    if (!platform::FileExists(state.AudioFile))
        return Refusal{"Please load an audio file!", "Error"};
    // A crop of no width or height (no selection reads as left and top 2147483647, right and
    // bottom 0) would make the filter graph fail: it is refused like a missing selection.
    if (state.Size == SizeMode::Crop &&
        (state.Crop.Right - state.Crop.Left < 1 || state.Crop.Bottom - state.Crop.Top < 1))
        return Refusal{"Please set cropping area!", "Error"};
    if (state.Sync == SyncMode::DelayAudio && state.ChangeTempo && state.Tempo != 100)
        return Refusal{"<Delay Audio> and <Change Sound Tempo> can not process at the same time!",
                       ""};
    return std::nullopt;
}

MuxRequest ReadMuxRequest(MainState state, std::string target) {
    MuxRequest request;
    request.Prepare = needprepare(state);
    if (state.Sync != SyncMode::Original) {
        const std::optional<int64_t> delay = TextToInt(state.DelayTime);
        if (!delay)
            throw platform::Exception("The delay time \"" + state.DelayTime +
                                      "\" is not a whole number of seconds.");
        request.Delay = *delay;
    }
    request.State = std::move(state);
    request.Target = std::move(target);
    return request;
}

PrepareOptions prepareoptions(const MuxRequest& request, std::string_view prepareVideo) {
    const MainState& state = request.State;
    PrepareOptions result;
    result.Input = StartOption(state);
    result.WavOutput = LengthOption(state, RangeDuration(state));
    if (!request.Prepare)
        return result;
    std::string options = result.WavOutput + " -an";
    options += ffcodec(prepareVideo, state.Video, state.Video, state.HasAmrNbEncoder);
    options += VideoQuality(state.VideoFile, prepareVideo, state.Video);
    std::string filters;
    KeepOriginalSize(state.Video.Video.Width, state.Video.Video.Height, prepareVideo, state.Video,
                     options, filters);
    result.VideoOutput = options + FilterOption(" -vf ", filters);
    return result;
}

MuxOptions muxoptions(const MuxRequest& request, int32_t videoStreamIndex,
                      int32_t audioStreamIndex) {
    const MainState& state = request.State;
    const std::string_view target = request.Target;
    const bool delayVideo = state.Sync == SyncMode::DelayVideo;
    const double motion = double(state.Motion) / 100;
    MuxOptions result;

    if (!request.Prepare)
        result.VideoInput += StartOption(state);
    if (delayVideo) {
        if (MotionCounted(state)) // motion / 100 * d, written as its exact decimal
            result.VideoInput +=
                " -itsoffset " + platform::FloatToText(double(state.Motion * request.Delay) / 100);
        else
            result.VideoInput += " -itsoffset " + Text(request.Delay);
    }

    if (state.Sync == SyncMode::DelayAudio)
        result.AudioInput = " -itsoffset " + Text(request.Delay);

    std::string& options = result.Output;
    options = " -y -map 0:" + Text(videoStreamIndex) + " -map 1:" + Text(audioStreamIndex);
    // The output ends with the range (and the video's delay), whether the video is the
    // prepared copy of the range or the loaded video: a delayed sound is cut there too.
    const double length = RangeShare(state) * double(state.videoduration);
    int64_t T = platform::Round(MotionCounted(state) ? length / motion : length);
    if (delayVideo)
        T += request.Delay * engine::kTimeBase;
    options += LengthOption(state, T);

    std::string audioFilters;
    if (VolumeCounted(state))
        audioFilters += ",volume=" + platform::FloatToText(double(state.Volume) / 100);

    // The crop rectangle was drawn on the frame as decoded, so it is cut before the frame
    // is flipped or turned; every size after that is the size of the turned frame.
    const bool videoTarget = IsVideoTarget(target);
    std::string filters;
    if (videoTarget && state.Size == SizeMode::Crop)
        filters += CropFilter(state, target);
    if (state.HFlip)
        filters += ",hflip";
    if (state.VFlip)
        filters += ",vflip";
    if (state.Transpose1)
        filters += ",transpose=1";
    if (state.Transpose2)
        filters += ",transpose=2";
    const bool turned = state.Transpose1 != state.Transpose2;
    const int64_t frameWidth = turned ? state.Video.Video.Height : state.Video.Video.Width;
    const int64_t frameHeight = turned ? state.Video.Video.Width : state.Video.Video.Height;

    options += ffcodec(target, state.Video, SourceInfo{}, state.HasAmrNbEncoder);
    options += VideoQuality(state.VideoFile, target, state.Video);

    if (videoTarget && state.Size == SizeMode::Original)
        KeepOriginalSize(frameWidth, frameHeight, target, state.Video, options, filters);
    if (videoTarget && state.Size == SizeMode::Custom)
        FitCustomSize(state, target, frameWidth, frameHeight, options, filters);

    options += FilterOption(" -vf ", filters);
    options += FilterOption(" -af ", audioFilters);
    return result;
}

CutOptions cutoptions(const MainState& state, ExtractMode mode, std::string_view target) {
    CutOptions result;
    result.Input = StartOption(state);
    std::string& options = result.Output;
    options = " -y" + LengthOption(state, RangeDuration(state));
    if (mode == ExtractMode::v2mv)
        options += " -an";
    if (mode == ExtractMode::v2a)
        options += " -vn";
    options += ffcodec(target, state.Video, state.Video, state.HasAmrNbEncoder);
    std::string filters;
    if (IsVideoTarget(target)) {
        options += VideoQuality(state.VideoFile, target, state.Video);
        KeepOriginalSize(state.Video.Video.Width, state.Video.Video.Height, target, state.Video,
                         options, filters);
    }
    options += FilterOption(" -vf ", filters);
    return result;
}

std::string extractnewaudiooptions(const SourceInfo& source) {
    std::string options = " -vn -acodec pcm_s16le -ac 2";
    if (source.Audio.Channels == 1)
        options += " -af pan=stereo|c0=c0|c1=c0";
    return options;
}

std::string savenewaudiooptions(std::string_view loadedAudio, const SourceInfo& audio,
                                std::string_view target, bool hasAmrNbEncoder) {
    return " -y" + ffcodec(target, audio, SourceInfo{}, hasAmrNbEncoder) +
           AudioQuality(loadedAudio, target, audio);
}

} // namespace app
