// Decoding, filtering and stream copy: each packet read is decoded and its frames pushed into
// the stream's filter graphs, or copied to the output streams that copy its stream; filtered
// frames are then taken from the graphs' sinks and handed to the encoders.

#include "engine/FFTranscoder.h"

#include "engine/FFClock.h"
#include "platform/rtl/Format.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace engine {

using platform::Format;

namespace {

constexpr int kPushFlags = AV_BUFFERSRC_FLAG_KEEP_REF | AV_BUFFERSRC_FLAG_PUSH;

std::string LayoutText(const AVChannelLayout& layout) {
    char text[128] = "";
    if (layout.nb_channels > 0)
        FFAVUtil.av_channel_layout_describe(&layout, text, sizeof text);
    return text;
}

const char* SampleFormatName(int format) {
    const char* name = FFAVUtil.av_get_sample_fmt_name(static_cast<AVSampleFormat>(format));
    return name ? name : "?";
}

const char* PixelFormatName(int format) {
    const char* name = FFAVUtil.av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
    return name ? name : "?";
}

// Frees a decoded subtitle when it goes, also when an encoding failure is raised past it.
struct TSubtitleFree {
    void operator()(AVSubtitle* subtitle) const { FFAVCodec.avsubtitle_free(subtitle); }
};

} // namespace

bool TTranscoder::CopiesFrom(const TOutputStream& ost, const TInputStream& ist) const {
    const TInputStream* source = SourceOf(ost);
    if (source != &ist)
        return false;
    const TOutputFile& file = FileOf(ost);
    return !(file.StartTime != 0 && ist.Pts < file.StartTime);
}

void TTranscoder::RateEmulation(TInputStream& ist) {
    if (!fTask.InputFiles[size_t(ist.FileIndex)]->RateEmu)
        return;
    const int64_t elapsed = FFClockNow() - DecState(ist).RateEmuStart;
    if (ist.Dts > elapsed)
        FFClockSleep(std::min<int64_t>(ist.Dts - elapsed, kTimeBase));
}

// The duration of a video packet in microseconds, from the packet or the codec's frame rate.
int64_t TTranscoder::FrameDuration(TInputStream& ist, const AVPacket* packet) {
    if (packet && packet->duration > 0)
        return FFAVUtil.av_rescale_q(packet->duration, ist.St->time_base, AV_TIME_BASE_Q);
    const AVRational rate =
        ist.DecCtx->framerate.num > 0 ? ist.DecCtx->framerate : ist.St->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        return 0;
    return FFAVUtil.av_rescale_q(1, av_inv_q(rate), AV_TIME_BASE_Q);
}

int TTranscoder::ProcessPacket(TInputStream& ist, AVPacket* packet) {
    const AVMediaType type = ist.St->codecpar->codec_type;
    if (!ist.SawFirstTs) {
        const AVRational rate = ist.St->avg_frame_rate;
        ist.Dts =
            rate.num ? -int64_t(ist.DecCtx->has_b_frames) * AV_TIME_BASE * rate.den / rate.num : 0;
        ist.Pts = 0;
        if (packet && packet->pts != AV_NOPTS_VALUE && !ist.DecodingNeeded) {
            ist.Dts += FFAVUtil.av_rescale_q(packet->pts, ist.St->time_base, AV_TIME_BASE_Q);
            ist.Pts = ist.Dts;
        }
        ist.SawFirstTs = 1;
    }
    if (ist.NextDts == AV_NOPTS_VALUE)
        ist.NextDts = ist.Dts;
    if (ist.NextPts == AV_NOPTS_VALUE)
        ist.NextPts = ist.Pts;
    if (packet && packet->dts != AV_NOPTS_VALUE) {
        DecState(ist).SawDts = true;
        ist.NextDts = ist.Dts =
            FFAVUtil.av_rescale_q(packet->dts, ist.St->time_base, AV_TIME_BASE_Q);
        if (type != AVMEDIA_TYPE_VIDEO || !ist.DecodingNeeded)
            ist.NextPts = ist.Pts = ist.Dts;
    }

    if (ist.DecodingNeeded) {
        int result = 0;
        switch (type) {
        case AVMEDIA_TYPE_AUDIO:
        case AVMEDIA_TYPE_VIDEO:
            result = DecodeFrames(ist, packet);
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            result = DecodeSubtitle(ist, packet);
            break;
        default:
            return -1;
        }
        // The stream's filters learn of its end also after a decoding failure, and also when
        // the stream is subtitles laid over a video.
        if (!packet) {
            const int ended = PushEndOfStream(ist);
            if (result >= 0)
                result = ended;
        }
        if (result < 0)
            return result;
    } else {
        RateEmulation(ist);
        ist.Dts = ist.NextDts;
        const AVCodecParameters* par = ist.St->codecpar;
        if (type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0)
            ist.NextDts += int64_t(AV_TIME_BASE) * par->frame_size / par->sample_rate;
        else if (type == AVMEDIA_TYPE_VIDEO)
            ist.NextDts += FrameDuration(ist, packet);
        ist.Pts = ist.Dts;
        ist.NextPts = ist.NextDts;
    }

    if (packet) {
        const auto [first, last] = Range();
        for (size_t i = first; i <= last; ++i) {
            TOutputStream& ost = *fTask.OutputStreams[i];
            if (!ost.EncodingNeeded && !ost.Finished && CopiesFrom(ost, ist))
                CopyPacket(ost, ist, *packet);
        }
    }
    return 0;
}

int TTranscoder::DecodeFrames(TInputStream& ist, AVPacket* packet) {
    AVCodecContext* dec = ist.DecCtx.get();
    const bool video = dec->codec_type == AVMEDIA_TYPE_VIDEO;
    if (!ist.DecodedFrame) {
        ist.DecodedFrame.reset(FFAVUtil.av_frame_alloc());
        if (!ist.DecodedFrame)
            return AVERROR(ENOMEM);
    }
    int64_t duration = 0;
    if (video) {
        duration = FrameDuration(ist, packet);
        // Each packet takes the decoding time that the packets before it reached, also when
        // the decoder gave no frame for them (it holds the first packets back with frame
        // threads or reordering): packets that shared one time would give frames of one time,
        // which the frame-rate logic drops. A raw stream's packets carry no time of their own.
        if (packet) {
            ist.Dts = ist.NextDts;
            if (ist.Dts != AV_NOPTS_VALUE)
                packet->dts = FFAVUtil.av_rescale_q(ist.Dts, AV_TIME_BASE_Q, ist.St->time_base);
        }
    }

    // The decoder is always emptied: a packet it cannot decode answers an error in place of its
    // frames (with frame threads, at a later call) and the frames after it still come out.
    // Frames left in it would make it refuse the next packet, or be lost at the end of the
    // stream. The first error is answered.
    int failure = FFAVCodec.avcodec_send_packet(dec, packet);
    if (failure == AVERROR_EOF || failure == AVERROR(EAGAIN))
        failure = 0; // already drained, or frames to take first
    AVFrame& frame = *ist.DecodedFrame;
    int frames = 0;
    for (;;) {
        int result = FFAVCodec.avcodec_receive_frame(dec, &frame);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            break;
        if (result >= 0) {
            if (++frames == 2 && packet) {
                fTask.Log(
                    ist.ShowedMultiPacketWarning ? llVerbose : llWarning,
                    Format("Multiple frames in a packet from stream %d", packet->stream_index));
                ist.ShowedMultiPacketWarning = 1;
            }
            ist.Pts = ist.NextPts;
            ist.Dts = ist.NextDts;
            // A picture that the drained decoder gives without a time of its own (those held
            // back for reordering) takes the time after the picture before it: otherwise the
            // last pictures of a raw stream would reach the encoder with one time between them.
            if (video && !packet && frame.best_effort_timestamp == AV_NOPTS_VALUE &&
                ist.Pts != AV_NOPTS_VALUE)
                frame.best_effort_timestamp =
                    FFAVUtil.av_rescale_q(ist.Pts, AV_TIME_BASE_Q, ist.St->time_base);
            result = video ? PushVideo(ist, frame) : PushAudio(ist, frame);
            FFAVUtil.av_frame_unref(&frame);
            if (video)
                ist.NextPts += duration;
        }
        if (result < 0 && !failure)
            failure = result;
    }
    if (video && packet) {
        if (ist.Dts != AV_NOPTS_VALUE && duration != 0)
            ist.NextDts += duration;
        else
            ist.NextDts = AV_NOPTS_VALUE;
    }
    return failure;
}

// Every filter the stream feeds learns of its end, whatever fails on the way: a graph left
// waiting for more input would keep its outputs from ever finishing. A graph that fails while
// running on the end is stuck and gives nothing more: its outputs end there. The first failure,
// of the input side's last frames or of a graph, is answered.
int TTranscoder::PushEndOfStream(TInputStream& ist) {
    int failure = 0;
    if (fEvents.OnVideoInputEnd && ist.St->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        failure = std::min(0, fEvents.OnVideoInputEnd(ist, [this, &ist](AVFrame& processed) {
            return FilterVideo(ist, processed);
        }));
    }
    for (TInputFilter* filter : ist.Filters) {
        const int result = FFAVFilter.av_buffersrc_add_frame_flags(filter->Filter, nullptr,
                                                                   AV_BUFFERSRC_FLAG_PUSH);
        if (result < 0 && result != AVERROR_EOF) {
            CloseOutputStreams(*filter->Graph);
            if (!failure)
                failure = result;
        }
    }
    return failure;
}

void TTranscoder::ReconfigureFilters(TInputStream& ist) {
    for (TInputFilter* filter : ist.Filters) {
        if (!fEvents.ConfigureFilterGraph || fEvents.ConfigureFilterGraph(*filter->Graph) < 0)
            Fail("Error reinitializing filters!");
        for (const auto& output : filter->Graph->Outputs) {
            const TOutputStream* ost = output->Ost;
            if (ost && ost->EncCtx && ost->EncCtx->codec_type == AVMEDIA_TYPE_AUDIO && ost->Enc &&
                !(ost->Enc->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
                FFAVFilter.av_buffersink_set_frame_size(output->Filter,
                                                        unsigned(ost->EncCtx->frame_size));
        }
    }
}

int TTranscoder::PushAudio(TInputStream& ist, AVFrame& frame) {
    // The frame's own parameters throughout: the decoder's context may already hold those of
    // a later frame.
    AVCodecContext* dec = ist.DecCtx.get();
    if (frame.sample_rate <= 0) {
        FFAVUtil.av_log(dec, AV_LOG_ERROR, "Sample rate %d invalid\n", frame.sample_rate);
        return AVERROR_INVALIDDATA;
    }
    if (frame.nb_samples < 1)
        Fail(Format("the decoder \"%s\" return bad result.", dec->codec->name));
    const int64_t span = int64_t(AV_TIME_BASE) * frame.nb_samples / frame.sample_rate;
    ist.NextPts += span;
    ist.NextDts += span;

    if (fEvents.OnAudioInputHook)
        CallAudioHook(fEvents.OnAudioInputHook, frame, ist.Pts);
    RateEmulation(ist);

    const int channels = frame.ch_layout.nb_channels;
    const uint64_t mask =
        frame.ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame.ch_layout.u.mask : 0;
    if (frame.format != ist.ResampleSampleFmt || frame.sample_rate != ist.ResampleSampleRate ||
        channels != ist.ResampleChannels || mask != ist.ResampleChannelLayout) {
        if (!fTask.GuessInputChannelLayout(ist))
            Fail(Format("Unable to find default channel layout for Input Stream #%d.%d",
                        ist.FileIndex, ist.St->index));
        if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            FFAVUtil.av_channel_layout_copy(&frame.ch_layout, &dec->ch_layout);
        AVChannelLayout before{};
        if (ist.ResampleChannelLayout)
            FFAVUtil.av_channel_layout_from_mask(&before, ist.ResampleChannelLayout);
        else
            FFAVUtil.av_channel_layout_default(&before, ist.ResampleChannels);
        fTask.Log(llInfo,
                  Format("Input stream #%d:%d frame changed from rate:%d fmt:%s ch:%d "
                         "chl:%s to rate:%d fmt:%s ch:%d chl:%s",
                         ist.FileIndex, ist.St->index, ist.ResampleSampleRate,
                         SampleFormatName(ist.ResampleSampleFmt), ist.ResampleChannels,
                         LayoutText(before), frame.sample_rate, SampleFormatName(frame.format),
                         frame.ch_layout.nb_channels, LayoutText(frame.ch_layout)));
        ist.ResampleSampleFmt = frame.format;
        ist.ResampleSampleRate = frame.sample_rate;
        ist.ResampleChannels = frame.ch_layout.nb_channels;
        ist.ResampleChannelLayout =
            frame.ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame.ch_layout.u.mask : 0;
        ReconfigureFilters(ist);
    }

    // The frame's timestamp on the sample clock, without drift from rounding.
    int64_t pts = AV_NOPTS_VALUE;
    AVRational base = ist.St->time_base;
    if (frame.pts != AV_NOPTS_VALUE) {
        pts = frame.pts;
        ist.Dts = ist.NextDts = ist.Pts = ist.NextPts =
            FFAVUtil.av_rescale_q(pts, base, AV_TIME_BASE_Q);
    } else if (frame.best_effort_timestamp != AV_NOPTS_VALUE) {
        pts = frame.best_effort_timestamp;
    } else if (ist.Dts != AV_NOPTS_VALUE) {
        pts = ist.Dts;
        base = AV_TIME_BASE_Q;
    }
    if (pts != AV_NOPTS_VALUE) {
        const AVRational sampleClock{1, frame.sample_rate};
        frame.pts = FFAVUtil.av_rescale_delta(base, pts, sampleClock, frame.nb_samples,
                                              &ist.FilterInRescaleDeltaLast, sampleClock);
    }
    for (TInputFilter* filter : ist.Filters) {
        const int result =
            FFAVFilter.av_buffersrc_add_frame_flags(filter->Filter, &frame, kPushFlags);
        if (result < 0)
            return result;
    }
    return 0;
}

int TTranscoder::PushVideo(TInputStream& ist, AVFrame& frame) {
    if (ist.TopFieldFirst >= 0)
        frame.top_field_first = ist.TopFieldFirst;
    if (frame.best_effort_timestamp != AV_NOPTS_VALUE) {
        frame.pts = frame.best_effort_timestamp;
        ist.Pts = ist.NextPts = FFAVUtil.av_rescale_q(frame.pts, ist.St->time_base, AV_TIME_BASE_Q);
    }
    ++ist.DecodedFrameCount;
    if (fEvents.OnVideoInputFrame)
        return fEvents.OnVideoInputFrame(
            ist, frame, [this, &ist](AVFrame& processed) { return FilterVideo(ist, processed); });
    return FilterVideo(ist, frame);
}

int TTranscoder::FilterVideo(TInputStream& ist, AVFrame& frame) {
    RateEmulation(ist);
    if (ist.St->sample_aspect_ratio.num)
        frame.sample_aspect_ratio = ist.St->sample_aspect_ratio;

    if (frame.width != ist.ResampleWidth || frame.height != ist.ResampleHeight ||
        frame.format != ist.ResamplePixFmt) {
        fTask.Log(llInfo, Format("Input stream #%d:%d frame changed from size:%dx%d fmt:%s to "
                                 "size:%dx%d fmt:%s",
                                 ist.FileIndex, ist.St->index, ist.ResampleWidth,
                                 ist.ResampleHeight, PixelFormatName(ist.ResamplePixFmt),
                                 frame.width, frame.height, PixelFormatName(frame.format)));
        ist.ResampleWidth = frame.width;
        ist.ResampleHeight = frame.height;
        ist.ResamplePixFmt = frame.format;
        if (ist.ReinitFilters)
            ReconfigureFilters(ist);
    }
    for (TInputFilter* filter : ist.Filters) {
        if (FFAVFilter.av_buffersrc_add_frame_flags(filter->Filter, &frame, kPushFlags) < 0)
            Fail("Failed to inject frame into filter network");
    }
    return 0;
}

int TTranscoder::DecodeSubtitle(TInputStream& ist, AVPacket* packet) {
    AVSubtitle subtitle{};
    int got = 0;
    AVPacket* input = packet;
    TPacketPtr empty;
    if (!input) {
        empty = NewPacket();
        input = empty.get();
    }
    const int result = FFAVCodec.avcodec_decode_subtitle2(ist.DecCtx.get(), &subtitle, &got, input);
    const std::unique_ptr<AVSubtitle, TSubtitleFree> owned(&subtitle);
    if (result < 0 || !got) {
        // At the end, the subtitle still shown is taken off at its end time before the end
        // marker (PushEndOfStream): a graph that keeps a finished input's last picture
        // (overlay) would show it to the end of the video.
        if (!packet && ist.Sub2Video.EndPts != INT64_MAX) {
            if (const int cleared = UpdateSubPicture(ist, nullptr); cleared < 0 && result >= 0)
                return cleared;
        }
        return result;
    }

    TDecoderState& state = DecState(ist);
    if (ist.FixSubDuration) {
        if (state.SubtitleHeld) {
            const int end = static_cast<int>(
                FFAVUtil.av_rescale(subtitle.pts - state.HeldSubtitle.pts, 1000, AV_TIME_BASE));
            if (end < int(state.HeldSubtitle.end_display_time)) {
                FFAVUtil.av_log(ist.DecCtx.get(), AV_LOG_DEBUG,
                                "Subtitle duration reduced from %d to %d\n",
                                int(state.HeldSubtitle.end_display_time), end);
                state.HeldSubtitle.end_display_time = unsigned(end);
            }
        }
        std::swap(subtitle, state.HeldSubtitle);
        const bool held = state.SubtitleHeld;
        state.SubtitleHeld = true;
        if (!held)
            return result;
    }
    const int drawn = UpdateSubPicture(ist, &subtitle);
    if (subtitle.num_rects > 0) {
        RateEmulation(ist);
        const auto [first, last] = Range();
        for (size_t i = first; i <= last; ++i) {
            TOutputStream& ost = *fTask.OutputStreams[i];
            if (ost.EncodingNeeded && !ost.Finished && CopiesFrom(ost, ist))
                EncodeSubtitle(ost, subtitle);
        }
    }
    return drawn < 0 ? drawn : result;
}

int TTranscoder::UpdateSubPicture(TInputStream& ist, const AVSubtitle* subtitle) {
    TInputStream::TSub2Video& canvas = ist.Sub2Video;
    if (!canvas.Ref)
        return 0;
    int64_t pts = canvas.EndPts;
    int64_t end = INT64_MAX;
    if (subtitle) {
        const int64_t start = subtitle->pts != AV_NOPTS_VALUE ? subtitle->pts : ist.Pts;
        pts = FFAVUtil.av_rescale_q(start + subtitle->start_display_time * int64_t(1000),
                                    AV_TIME_BASE_Q, ist.St->time_base);
        end = FFAVUtil.av_rescale_q(start + subtitle->end_display_time * int64_t(1000),
                                    AV_TIME_BASE_Q, ist.St->time_base);
    }
    if (const int result = ClearSub2VideoCanvas(canvas); result < 0)
        return result;
    if (subtitle) {
        for (unsigned i = 0; i < subtitle->num_rects; ++i)
            DrawSubPictureRect(ist, *subtitle->rects[i]);
    }
    const int result = PushSubPicture(ist, pts);
    canvas.EndPts = end;
    return result;
}

void TTranscoder::DrawSubPictureRect(const TInputStream& ist, const AVSubtitleRect& rect) {
    const TInputStream::TSub2Video& canvas = ist.Sub2Video;
    if (rect.type != SUBTITLE_BITMAP) {
        fTask.Log(llWarning, "sub2video: non-bitmap subtitle");
        return;
    }
    if (rect.x < 0 || rect.y < 0 || rect.w < 0 || rect.h < 0 ||
        int64_t(rect.x) + rect.w > canvas.W || int64_t(rect.y) + rect.h > canvas.H) {
        fTask.Log(llWarning, "sub2video: rectangle overflowing");
        return;
    }
    // Each pixel is an index into the rectangle's palette of 32-bit ARGB values, which are
    // BGRA bytes in memory; an index beyond the palette stays transparent.
    const auto* palette = reinterpret_cast<const uint32_t*>(rect.data[1]);
    const AVFrame& frame = *canvas.Ref;
    for (int y = 0; y < rect.h; ++y) {
        const uint8_t* source = rect.data[0] + ptrdiff_t(y) * rect.linesize[0];
        uint8_t* target = frame.data[0] + ptrdiff_t(rect.y + y) * frame.linesize[0] + rect.x * 4;
        for (int x = 0; x < rect.w; ++x, target += 4) {
            const uint32_t colour = source[x] < rect.nb_colors ? palette[source[x]] : 0;
            std::memcpy(target, &colour, 4);
        }
    }
}

int TTranscoder::PushSubPicture(TInputStream& ist, int64_t pts) {
    AVFrame& frame = *ist.Sub2Video.Ref;
    ist.Sub2Video.LastPts = frame.pts = pts;
    for (TInputFilter* filter : ist.Filters) {
        const int result =
            FFAVFilter.av_buffersrc_add_frame_flags(filter->Filter, &frame, kPushFlags);
        if (result < 0 && result != AVERROR_EOF)
            return result;
    }
    return 0;
}

void TTranscoder::SubPictureHeartbeat(const TInputFile& file, int64_t pts, AVRational timeBase) {
    if (pts == AV_NOPTS_VALUE)
        return;
    for (int i = 0; i < file.NbStreams; ++i) {
        TInputStream& ist = *fTask.InputStreams[size_t(file.IstIndex + i)];
        TInputStream::TSub2Video& canvas = ist.Sub2Video;
        if (!canvas.Ref)
            continue;
        const int64_t now = FFAVUtil.av_rescale_q(pts, timeBase, ist.St->time_base) - 1;
        if (now <= canvas.LastPts)
            continue;
        int result = 0;
        if (now >= canvas.EndPts)
            result = UpdateSubPicture(ist, nullptr);
        // A graph that asked for a picture in vain gets the current one again, at this time.
        for (const TInputFilter* filter : ist.Filters) {
            if (result >= 0 && FFAVFilter.av_buffersrc_get_nb_failed_requests(filter->Filter)) {
                result = PushSubPicture(ist, now);
                break;
            }
        }
        if (result < 0)
            ReportDecodingError(ist, result);
    }
}

int TTranscoder::CollectFiltered() {
    const auto [first, last] = Range();
    for (size_t i = first; i <= last; ++i) {
        TOutputStream& ost = *fTask.OutputStreams[i];
        if (ost.Filter && ost.Filter->Filter) {
            const int result = CollectFiltered(ost);
            if (result < 0)
                return result;
        }
    }
    return 0;
}

int TTranscoder::CollectFiltered(TOutputStream& ost) {
    if (!ost.FilteredFrame) {
        ost.FilteredFrame.reset(FFAVUtil.av_frame_alloc());
        if (!ost.FilteredFrame)
            return AVERROR(ENOMEM);
    }
    AVFrame& frame = *ost.FilteredFrame;
    AVFilterContext* sink = ost.Filter->Filter;
    AVCodecContext* enc = ost.EncCtx.get();
    const TOutputFile& file = FileOf(ost);
    for (;;) {
        // Empty before taking the next frame: a failed encode or write raised with it held.
        FFAVUtil.av_frame_unref(&frame);
        const int result =
            FFAVFilter.av_buffersink_get_frame_flags(sink, &frame, AV_BUFFERSINK_FLAG_NO_REQUEST);
        if (result < 0) {
            if (result != AVERROR(EAGAIN) && result != AVERROR_EOF)
                fTask.Log(llWarning,
                          FFErrorText("Error in av_buffersink_get_buffer_ref()", result));
            return 0;
        }
        // A finished stream takes nothing more: the frames the decoders and filters still held
        // when it ended (at its recording time or frame limit) are let go, not counted as
        // duplicated or dropped.
        if (ost.Finished)
            continue;
        if (frame.pts != AV_NOPTS_VALUE) {
            frame.pts =
                FFAVUtil.av_rescale_q(frame.pts, FFAVFilter.av_buffersink_get_time_base(sink),
                                      enc->time_base) -
                FFAVUtil.av_rescale_q(file.StartTime, AV_TIME_BASE_Q, enc->time_base);
            if (file.StartTime && frame.pts < 0) {
                FFAVUtil.av_frame_unref(&frame);
                continue;
            }
        }
        // The recording time counts from the stream's first frame when that comes before the
        // output's start (an input moved back by a negative offset), as the tool's trimming of
        // an output's duration does: "-itsoffset -1" with "-t 0.5" writes the first half
        // second of sound, not all up to 0.5 s. The sample clock starts with that frame; the
        // frame clock stays, so pictures before the start are still dropped.
        TEncoderState& state = EncState(ost);
        if (!state.SawFrame && frame.pts != AV_NOPTS_VALUE && frame.pts < ost.FirstPts) {
            ost.FirstPts = frame.pts;
            if (FFAVFilter.av_buffersink_get_type(sink) == AVMEDIA_TYPE_AUDIO)
                ost.SyncOpts = frame.pts;
        }
        state.SawFrame = true;
        switch (FFAVFilter.av_buffersink_get_type(sink)) {
        case AVMEDIA_TYPE_VIDEO:
            if (!ost.FrameAspectRatio)
                enc->sample_aspect_ratio = frame.sample_aspect_ratio;
            EncodeVideo(ost, frame);
            break;
        case AVMEDIA_TYPE_AUDIO:
            if (!(enc->codec->capabilities & AV_CODEC_CAP_PARAM_CHANGE) &&
                enc->ch_layout.nb_channels != frame.ch_layout.nb_channels) {
                fTask.Log(llError, "Audio filter graph output is not normalized and encoder "
                                   "does not support parameter changes");
                FFAVUtil.av_frame_unref(&frame);
                return 0;
            }
            EncodeAudio(ost, frame);
            break;
        default:
            Fail("Never occur");
        }
        FFAVUtil.av_frame_unref(&frame);
    }
}

void TTranscoder::CopyPacket(TOutputStream& ost, TInputStream& ist, const AVPacket& packet) {
    const TOutputFile& file = FileOf(ost);
    const AVRational inTb = ist.St->time_base;
    const AVRational outTb = ost.St->time_base;
    const int64_t ostStart = FFAVUtil.av_rescale_q(file.StartTime, AV_TIME_BASE_Q, outTb);

    if (!ost.FrameNumber && !(packet.flags & AV_PKT_FLAG_KEY) && !ost.CopyInitialNonKeyframes)
        return;
    if (!ost.FrameNumber && ist.Pts < file.StartTime && !ost.CopyPriorStart)
        return;
    if (file.RecordingTime != INT64_MAX && ist.Pts >= file.RecordingTime + file.StartTime) {
        CloseOutputStream(ost);
        return;
    }
    const AVMediaType type = ost.St->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_AUDIO)
        AudioSize += packet.size;
    else if (type == AVMEDIA_TYPE_VIDEO) {
        VideoSize += packet.size;
        ++ost.SyncOpts;
    } else if (type == AVMEDIA_TYPE_SUBTITLE)
        SubtitleSize += packet.size;

    // The payload goes out as it came: the libraries no longer change a payload through its
    // parser for copying, nor lay a raw picture over it for a raw-picture muxer.
    TPacketPtr out = NewPacket();
    if (FFAVCodec.av_packet_ref(out.get(), &packet) < 0)
        Fail("av_packet_ref() failed");
    out->pts = packet.pts != AV_NOPTS_VALUE
                   ? FFAVUtil.av_rescale_q(packet.pts, inTb, outTb) - ostStart
                   : AV_NOPTS_VALUE;
    out->dts = (packet.dts == AV_NOPTS_VALUE ? FFAVUtil.av_rescale_q(ist.Dts, AV_TIME_BASE_Q, outTb)
                                             : FFAVUtil.av_rescale_q(packet.dts, inTb, outTb)) -
               ostStart;
    out->duration = FFAVUtil.av_rescale_q(packet.duration, inTb, outTb);
    // Where the packet ends, for a joined output's next segment: an audio frame lasts all its
    // samples, also those a container's trimming hides, since a reader without trimming plays
    // them.
    ost.LastDuration = out->duration;
    const AVCodecParameters* par = ist.St->codecpar;
    if (type == AVMEDIA_TYPE_AUDIO && packet.dts != AV_NOPTS_VALUE && par->sample_rate > 0) {
        int samples = FFAVCodec.av_get_audio_frame_duration2(ist.St->codecpar, packet.size);
        if (samples <= 0)
            samples = par->frame_size;
        const AVRational sampleTb{1, par->sample_rate};
        out->pts = out->dts = FFAVUtil.av_rescale_delta(inTb, packet.dts, sampleTb, samples,
                                                        &ist.FilterInRescaleDeltaLast, outTb) -
                              ostStart;
        if (samples > 0)
            ost.LastDuration = FFAVUtil.av_rescale_q(samples, sampleTb, outTb);
    }

    if (ost.LastDts != AV_NOPTS_VALUE && ost.LastDts >= out->dts)
        out->dts = ost.LastDts + 1;
    if (out->pts < out->dts)
        out->pts = out->dts;
    ost.LastDts = out->dts;

    WritePacket(ost, out.get());
}

} // namespace engine
