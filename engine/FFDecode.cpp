/*
 * Opens a media file through the media library, or adopts a context opened elsewhere, and answers
 * questions about it from that context. LoadFile closes the old file, opens the new one, probes
 * its streams and then has UpdateStreamInfo fill the public counts and first indexes. The
 * information calls use those for their range checks and defaults, so they must be refreshed
 * whenever the context changes. Failures go through SetLastError, and those inside a load through
 * FailLoad, which also leaves the decoder closed.
 */
#include "engine/FFDecode.h"

#include "engine/FFLoad.h"
#include "engine/FFLog.h"
#include "engine/MyUtils.h"
#include "engine/UnicodeProtocol.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileUtils.h"

#include <cctype>
#include <cstdlib>

namespace engine {

namespace {

const char* const kNotLoaded = "file not loaded.";

std::string Trim(std::string text) {
    // The unsigned parameter matters: isspace is undefined for the negative values that bytes
    // above 127 have where char is signed.
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && blank(text.back()))
        text.pop_back();
    size_t start = 0;
    while (start < text.size() && blank(text[start]))
        ++start;
    return text.substr(start);
}

std::string MetadataValue(const AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* entry = FFAVUtil.av_dict_get(metadata, key, nullptr, 0);
    return entry ? entry->value : "";
}

// A metadata number; 0 when absent or not a number.
int32_t MetadataNumber(const AVDictionary* metadata, const char* key) {
    const std::string text = MetadataValue(metadata, key);
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number: for "3/12" strtol stops at the slash, so the answer is 0
    // and not 3.
    return text.empty() || *end != '\0' ? 0 : static_cast<int32_t>(value);
}

// The stream's time base, with a zero denominator replaced so that rescaling is defined.
AVRational UsableTimeBase(AVRational timeBase) {
    // 5/0 becomes 5/5, one second per tick, and 0/0 becomes 0/1.
    if (timeBase.den == 0)
        timeBase.den = timeBase.num != 0 ? timeBase.num : 1;
    return timeBase;
}

// A template because the audio and video records share these field names but no base type. Unknown
// times stay AV_NOPTS_VALUE in the raw fields, while the microsecond fields keep their starting
// -1. A start of 9000 at 1/90000 gives 100000 microseconds.
template <typename TInfo> void FillCommonStreamInfo(const AVStream* st, TInfo& info) {
    info.Language = MetadataValue(st->metadata, "language");
    info.CodecName = CodecNameText(st->codecpar, false);
    info.StartTime = st->start_time;
    info.Duration = st->duration;
    const AVRational timeBase = UsableTimeBase(st->time_base);
    if (st->start_time != AV_NOPTS_VALUE)
        info.StartTimeUS = FFAVUtil.av_rescale_q(st->start_time, timeBase, AV_TIME_BASE_Q);
    if (st->duration != AV_NOPTS_VALUE)
        info.DurationUS = FFAVUtil.av_rescale_q(st->duration, timeBase, AV_TIME_BASE_Q);
    info.BitRate = static_cast<int32_t>(st->codecpar->bit_rate);
}

} // namespace

std::string CodecNameText(const AVCodecParameters* parameters, bool encoder) {
    const AVCodec* codec = encoder ? FFAVCodec.avcodec_find_encoder(parameters->codec_id)
                                   : FFAVCodec.avcodec_find_decoder(parameters->codec_id);
    if (codec) {
        const std::string longName = codec->long_name ? Trim(codec->long_name) : "";
        return longName.empty() ? codec->name : platform::Format("%s(%s)", codec->name, longName);
    }
    // A transport stream carried as data has an id but no decoder to take a name from, so the name
    // is given here.
    if (parameters->codec_id == AV_CODEC_ID_MPEG2TS)
        return "mpeg2ts";
    const uint32_t tag = parameters->codec_tag;
    bool printable = true;
    // All four bytes must be printable ASCII, 32 to 126. A tag of 0 fails on its first byte and is
    // shown as hex only.
    for (int shift = 0; shift < 32; shift += 8)
        printable = printable && ((tag >> shift) & 0xFF) >= 32 && ((tag >> shift) & 0xFF) <= 126;
    if (!printable)
        return platform::Format("0x%04X", tag);
    std::string text;
    // The tag holds its first character in the lowest byte: 0x31637661 reads 61, 76, 63, 31 and
    // gives "avc1 / 0x31637661".
    for (int shift = 0; shift < 32; shift += 8)
        text += static_cast<char>((tag >> shift) & 0xFF);
    return text + platform::Format(" / 0x%04X", tag);
}

TCustomDecoder::TCustomDecoder() : fOptions(std::make_unique<TFFOptions>()) {
    // Options given before the first load need the scaler context that holds scaler options;
    // making it in LoadFile would also empty the dictionaries already set.
    if (FFLoader().LibrariesLoaded(FF_DECODER_LIBRARIES))
        fOptions->Init();
    UpdateStreamInfo();
}

TCustomDecoder::~TCustomDecoder() {
    // Only this class's part of the closing: a derived decoder has closed its own already.
    TCustomDecoder::CloseFile();
}

void TCustomDecoder::CheckLibraries() const {
    FFLoader().CheckLibraries(FF_DECODER_LIBRARIES);
}

void TCustomDecoder::Log(int avLevel, const std::string& text) {
    FFLoggerInstance()->Log(this, AvLevelToLogLevel(avLevel), text);
}

void TCustomDecoder::SetLastError(int avLevel, const std::string& text) {
    LastErrMsg = text;
    Log(avLevel, text);
}

// Reads the library's real time and not FFClockNow, so a manual clock neither stops nor triggers
// the read timeout. InterruptCallback must measure on the same clock.
void TCustomDecoder::StartReadClock() {
    fReadClock = FFAVUtil.av_gettime();
}

// The library polls this while it may block, and a nonzero answer makes it give up the operation.
// ReadTimeout is in milliseconds: 5000 allows 5000000 microseconds since StartReadClock. Zero or
// less means no limit.
int TCustomDecoder::InterruptCallback(void* decoder) {
    auto* self = static_cast<TCustomDecoder*>(decoder);
    if (self->ReadTimeout <= 0)
        return 0;
    if (FFAVUtil.av_gettime() - self->fReadClock <= int64_t(self->ReadTimeout) * 1000)
        return 0;
    try {
        self->Log(AV_LOG_INFO, "connecting/reading timeout");
    } catch (...) {
        // Logging never unwinds into the media library.
    }
    return 1;
}

// The common end of a failed load: it records the error, empties the options so that they do not
// leak into the next load, and closes what was opened. It answers false so that LoadFile can
// return it directly.
bool TCustomDecoder::FailLoad(const std::string& text) {
    SetLastError(AV_LOG_ERROR, text);
    fOptions->Reset();
    CloseFile();
    return false;
}

bool TCustomDecoder::LoadFile(const std::string& FileName, const std::string& FormatName) {
    // Raises before anything is touched, so with libraries missing the current file stays open and
    // the options are kept.
    CheckLibraries();
    CloseFile();
    // The scaler context can still be missing here, as when the libraries were loaded only after
    // this decoder was constructed.
    if (!fOptions->CurrentSwsOpts)
        fOptions->Init();

    const AVInputFormat* format = nullptr;
    if (!FormatName.empty()) {
        format = FFAVFormat.av_find_input_format(FormatName.c_str());
        if (!format)
            return FailLoad(platform::Format("Unknown input format: %s", FormatName));
    }

    // The context is made here, and not by avformat_open_input, so that the interrupt callback is
    // in place before connecting starts and the timeout covers the open too.
    fFormatContext = FFAVFormat.avformat_alloc_context();
    if (!fFormatContext)
        return FailLoad(FFErrorText(FileName, AVERROR(ENOMEM)));
    fFormatContext->interrupt_callback = {&TCustomDecoder::InterruptCallback, this};
    fOwnsContext = true;
    StartReadClock();
    // On failure the library frees the context and clears the pointer.
    const std::string url = FileNameToURL(FileName, format);
    const int opened = FFAVFormat.avformat_open_input(&fFormatContext, url.c_str(), format,
                                                      fOptions->CurrentFormatOpts.Addr());
    if (opened < 0)
        return FailLoad(FFErrorText(FileName, opened));

    // The open takes the options it knows out of the dictionary, so the entries left were not
    // recognised. They are logged but do not fail the load. Passing the previous entry back in
    // continues the walk.
    const AVDictionaryEntry* left = nullptr;
    while ((left = FFAVUtil.av_dict_get(fOptions->CurrentFormatOpts.Get(), "", left,
                                        AV_DICT_IGNORE_SUFFIX)))
        Log(AV_LOG_ERROR, platform::Format("Option %s not found, ignored.", left->key));

    // A read may then answer "try again" instead of blocking.
    fFormatContext->flags |= AVFMT_FLAG_NONBLOCK;

    // The handler runs between open and probe, so what it sets on the context can still influence
    // the probing.
    if (OnBeforeFindStreamInfo) {
        const auto call = [this] { OnBeforeFindStreamInfo(this, fFormatContext); };
        if (TriggerEventInMainThread)
            FFCallInMainThread(call);
        else
            call();
    }

    std::vector<TAVDict> streamOptions =
        SetupFindStreamInfoOpts(fFormatContext, fOptions->CurrentCodecOpts.Get());
    // The library takes a plain array with one dictionary pointer per stream; streamOptions still
    // owns the dictionaries behind it.
    std::vector<AVDictionary*> perStream;
    for (TAVDict& dict : streamOptions)
        perStream.push_back(dict.Get());
    // Restarted so that probing gets the full timeout, without the time spent in the open or the
    // handler.
    StartReadClock();
    const int found = FFAVFormat.avformat_find_stream_info(
        fFormatContext, perStream.empty() ? nullptr : perStream.data());
    // The library may have replaced the dictionaries: take back what it left.
    for (size_t i = 0; i < perStream.size(); ++i) {
        // Release comes first, since the old pointer may already have been freed by the library
        // and the assignment would free it again. This runs before the result is checked, so a
        // failed probe does not leak the dictionaries either.
        streamOptions[i].Release();
        streamOptions[i] = TAVDict(perStream[i]);
    }
    if (found < 0)
        return FailLoad(platform::Format("%s: could not find codec parameters", FileName));
    // Probing a short file can reach its end. The sticky end and error marks are cleared so that
    // they do not stop later reads.
    if (fFormatContext->pb) {
        fFormatContext->pb->eof_reached = 0;
        fFormatContext->pb->error = 0;
    }

    UpdateStreamInfo();
    // Must come before Reset, which empties the scaler options being handed over.
    TakeScalerOptions(fOptions->CurrentSwsOpts.get());
    fOptions->Reset();
    fForcedFormat = FormatName;
    return true;
}

// Can be called with nothing open, as LoadFile and the destructor do; the counts then simply go
// back to -1.
void TCustomDecoder::CloseFile() {
    fForcedFormat.clear();
    if (fFormatContext) {
        if (fOwnsContext)
            FFAVFormat.avformat_close_input(&fFormatContext);
        fFormatContext = nullptr;
    }
    fOwnsContext = false;
    UpdateStreamInfo();
}

void TCustomDecoder::SetFormatContext(AVFormatContext* context) {
    // Adopting the context already held must change nothing: CloseFile would free an owned one and
    // the pointer stored below would dangle. Passing nullptr closes or forgets the current
    // context.
    if (context == fFormatContext)
        return;
    CheckLibraries();
    CloseFile();
    fOwnsContext = false;
    fFormatContext = context;
    UpdateStreamInfo();
}

// The counts tell two cases apart: -1 means no context, 0 a context without such streams. The
// first indexes are -1 in both.
void TCustomDecoder::UpdateStreamInfo() {
    FileSize = -1;
    StreamCount = ProgramCount = -1;
    AudioStreamCount = VideoStreamCount = SubtitleStreamCount = -1;
    FirstAudioStreamIndex = FirstVideoStreamIndex = FirstSubtitleStreamIndex = -1;
    if (!fFormatContext)
        return;
    FileSize = 0;
    // Formats marked AVFMT_NOFILE do their own input, so there is no byte stream to ask. A
    // negative error code from avio_size is raised to 0, which leads to the lookup by name below.
    if (!(fFormatContext->iformat->flags & AVFMT_NOFILE) && fFormatContext->pb)
        FileSize = std::max<int64_t>(FFAVFormat.avio_size(fFormatContext->pb), 0);
    if (FileSize == 0) {
        const std::string name = URLToFileName(fFormatContext->url ? fFormatContext->url : "");
        if (platform::FileExists(name))
            FileSize = WideFileSizeByName(name);
    }
    StreamCount = static_cast<int32_t>(fFormatContext->nb_streams);
    ProgramCount = static_cast<int32_t>(fFormatContext->nb_programs);
    AudioStreamCount = VideoStreamCount = SubtitleStreamCount = 0;
    // Streams in the order audio, video, audio give two audio streams with first index 0, and one
    // video stream with first index 1.
    for (int i = 0; i < StreamCount; ++i) {
        switch (Stream(i)->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            ++VideoStreamCount;
            if (FirstVideoStreamIndex < 0)
                FirstVideoStreamIndex = i;
            break;
        case AVMEDIA_TYPE_AUDIO:
            ++AudioStreamCount;
            if (FirstAudioStreamIndex < 0)
                FirstAudioStreamIndex = i;
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            ++SubtitleStreamCount;
            if (FirstSubtitleStreamIndex < 0)
                FirstSubtitleStreamIndex = i;
            break;
        default:
            break;
        }
    }
}

void TCustomDecoder::GetFileStreamInfo(TFileStreamInfo& info) {
    info = TFileStreamInfo();
    if (!fFormatContext) {
        SetLastError(AV_LOG_WARNING, kNotLoaded);
        return;
    }
    const AVDictionary* metadata = fFormatContext->metadata;
    info.StartTime = fFormatContext->start_time;
    // An unknown duration becomes -1, unlike the start time, which is passed on as AV_NOPTS_VALUE.
    info.Duration = fFormatContext->duration != AV_NOPTS_VALUE ? fFormatContext->duration : -1;
    info.BitRate = static_cast<int32_t>(fFormatContext->bit_rate);
    // With a file open, a missing year or track gives 0, so -1 is left to mean that no file was
    // loaded.
    info.Year = MetadataNumber(metadata, "year");
    info.Track = MetadataNumber(metadata, "track");
    info.Title = MetadataValue(metadata, "title");
    info.Author = MetadataValue(metadata, "author");
    info.Copyright = MetadataValue(metadata, "copyright");
    info.Comment = MetadataValue(metadata, "comment");
    info.Album = MetadataValue(metadata, "album");
    info.Genre = MetadataValue(metadata, "genre");
}

// Turns a caller's index into one that Stream can take, which does no checking itself. Only -1
// selects the first stream of the kind; other negative values are refused. Each -1 answer has set
// LastErrMsg, so callers just return.
int TCustomDecoder::InfoStreamIndex(int index, AVMediaType type, int first) {
    const char* kind = type == AVMEDIA_TYPE_AUDIO ? "audio" : "video";
    if (!fFormatContext) {
        SetLastError(AV_LOG_WARNING, kNotLoaded);
        return -1;
    }
    if (index == -1) {
        if (first == -1)
            SetLastErrorFmt(AV_LOG_ERROR, "no %s stream.", kind);
        return first;
    }
    // StreamCount dates from the last UpdateStreamInfo, so streams added to the context since then
    // are refused until it runs again.
    if (index < 0 || index >= StreamCount) {
        SetLastErrorFmt(AV_LOG_ERROR, "stream index #%d is invalid.", index);
        return -1;
    }
    if (Stream(index)->codecpar->codec_type != type) {
        SetLastErrorFmt(AV_LOG_ERROR, "stream #%d is not %s stream.", index, kind);
        return -1;
    }
    return index;
}

void TCustomDecoder::GetAudioStreamInfo(int index, TAudioStreamInfo& info) {
    info = TAudioStreamInfo();
    const int i = InfoStreamIndex(index, AVMEDIA_TYPE_AUDIO, FirstAudioStreamIndex);
    if (i < 0)
        return;
    const AVStream* st = Stream(i);
    FillCommonStreamInfo(st, info);
    info.Channels = st->codecpar->ch_layout.nb_channels;
    info.SampleRate = st->codecpar->sample_rate;
    info.SampleFormat = st->codecpar->format;
}

void TCustomDecoder::GetVideoStreamInfo(int index, TVideoStreamInfo& info) {
    info = TVideoStreamInfo();
    const int i = InfoStreamIndex(index, AVMEDIA_TYPE_VIDEO, FirstVideoStreamIndex);
    if (i < 0)
        return;
    const AVStream* st = Stream(i);
    const AVCodecParameters* par = st->codecpar;
    FillCommonStreamInfo(st, info);
    info.Height = par->height;
    info.Width = par->width;
    // The container's aspect ratio wins over the codec's; a numerator of 0 means that the
    // container gives none.
    info.SARRational =
        st->sample_aspect_ratio.num != 0 ? st->sample_aspect_ratio : par->sample_aspect_ratio;
    info.SAR = info.SARRational.den != 0 ? float(av_q2d(info.SARRational)) : 0.0f;
    // Display aspect is pixel aspect times width over height: 16:15 at 720x576 gives 11520:8640,
    // reduced to 4:3. The products are taken in 64 bits to avoid overflow. With an unknown pixel
    // aspect, DAR keeps its starting -1.
    if (info.SARRational.num != 0) {
        FFAVUtil.av_reduce(&info.DARRational.num, &info.DARRational.den,
                           int64_t(info.SARRational.num) * par->width,
                           int64_t(info.SARRational.den) * par->height, 1024 * 1024);
        info.DAR = float(av_q2d(info.DARRational));
    }
    // The library keeps one format field for both kinds: a pixel format here, a sample format for
    // audio.
    info.PixelFormat = par->format;
    // The average rate is used only when both its halves are set; otherwise the library's
    // estimated base rate stands in.
    info.FrameRate = st->avg_frame_rate.num != 0 && st->avg_frame_rate.den != 0 ? st->avg_frame_rate
                                                                                : st->r_frame_rate;
    info.DisplayMatrix = StreamDisplayMatrix(st);
}

std::string TCustomDecoder::GetFileName() {
    if (!fFormatContext) {
        SetLastError(AV_LOG_WARNING, kNotLoaded);
        return "";
    }
    return URLToFileName(fFormatContext->url ? fFormatContext->url : "");
}

// A false answer for a valid stream of another kind sets no error text; only a missing file or a
// bad index does.
bool TCustomDecoder::IsVideoStream(int index) {
    if (!fFormatContext) {
        SetLastError(AV_LOG_WARNING, kNotLoaded);
        return false;
    }
    if (index < 0 || index >= StreamCount) {
        SetLastErrorFmt(AV_LOG_ERROR, "stream index #%d is invalid.", index);
        return false;
    }
    return Stream(index)->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
}

} // namespace engine
