// Encoding and muxing: frames to packets with the frame-rate and recording-time rules, forced
// key frames, the timestamp checks before the muxer, bit-stream filters, draining the encoders.

#include "engine/FFTranscoder.h"

#include "platform/rtl/Format.h"
#include "platform/rtl/Round.h"

#include <algorithm>
#include <cmath>

namespace engine {

using platform::Format;
using platform::Round;

namespace {

const char* const kHint =
    "Please check error log message(reported by FFLogger) to find out more detail information.";

uint32_t ReadLE32(const uint8_t* data) {
    return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
           uint32_t(data[3]) << 24;
}

} // namespace

TPacketPtr NewPacket() {
    TPacketPtr packet(FFAVCodec.av_packet_alloc());
    if (!packet)
        throw FFmpegException("av_packet_alloc() failed");
    return packet;
}

bool TTranscoder::CheckRecordingTime(TOutputStream& ost) {
    const TOutputFile& file = FileOf(ost);
    if (file.RecordingTime != INT64_MAX &&
        FFAVUtil.av_compare_ts(ost.SyncOpts - ost.FirstPts, ost.EncCtx->time_base,
                               file.RecordingTime, AV_TIME_BASE_Q) >= 0) {
        CloseOutputStream(ost);
        return false;
    }
    return true;
}

void TTranscoder::CloseOutputStream(TOutputStream& ost) {
    ost.Finished = 1;
    TOutputFile& file = FileOf(ost);
    if (file.Shortest) {
        const int64_t end = FFAVUtil.av_rescale_q(ost.SyncOpts - ost.FirstPts,
                                                  ost.EncCtx->time_base, AV_TIME_BASE_Q);
        file.RecordingTime = std::min(file.RecordingTime, end);
    }
}

void TTranscoder::CloseOutputStreams(const TFilterGraph& graph) {
    for (const auto& output : graph.Outputs) {
        if (output->Ost)
            CloseOutputStream(*output->Ost);
    }
}

// Interleaves the samples of a decoded or filtered frame into buffer, in the packed form of
// the frame's format. Answers the byte count.
static int InterleaveSamples(const AVFrame& frame, std::vector<uint8_t>& buffer) {
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const int channels = frame.ch_layout.nb_channels;
    const int bytes = FFAVUtil.av_get_bytes_per_sample(format);
    const int size = frame.nb_samples * channels * bytes;
    if (!FFAVUtil.av_sample_fmt_is_planar(format) || channels <= 1)
        return size; // the first plane already holds them
    buffer.resize(size_t(size));
    uint8_t* out = buffer.data();
    for (int i = 0; i < frame.nb_samples; ++i) {
        for (int c = 0; c < channels; ++c) {
            std::copy_n(frame.extended_data[c] + size_t(i) * bytes, bytes, out);
            out += bytes;
        }
    }
    return size;
}

void TTranscoder::CallAudioHook(const TTranscodeEvents::TAudioHook& hook, const AVFrame& frame,
                                int64_t pts) {
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const int size = InterleaveSamples(frame, fHookSamples);
    const bool packed =
        !FFAVUtil.av_sample_fmt_is_planar(format) || frame.ch_layout.nb_channels <= 1;
    hook(packed ? frame.extended_data[0] : fHookSamples.data(), size, frame.sample_rate,
         frame.ch_layout.nb_channels, FFAVUtil.av_get_packed_sample_fmt(format), pts);
}

void TTranscoder::EncodeAudio(TOutputStream& ost, AVFrame& frame) {
    AVCodecContext* enc = ost.EncCtx.get();
    if (!CheckRecordingTime(ost))
        return;
    if (frame.pts == AV_NOPTS_VALUE || fTask.AudioSyncMethod < 0)
        frame.pts = ost.SyncOpts;
    // The recording time ends inside this frame: the sound is cut there, to the sample. The
    // encoder takes the short frame as its last one.
    const TOutputFile& file = FileOf(ost);
    if (file.RecordingTime != INT64_MAX) {
        const int64_t end = ost.FirstPts + FFAVUtil.av_rescale_q(file.RecordingTime, AV_TIME_BASE_Q,
                                                                 enc->time_base);
        if (frame.pts + frame.nb_samples > end)
            frame.nb_samples = static_cast<int>(std::max<int64_t>(end - frame.pts, 0));
        if (frame.nb_samples == 0) {
            CloseOutputStream(ost);
            return;
        }
    }
    ost.SyncOpts = frame.pts + frame.nb_samples;

    if (fEvents.OnAudioOutputHook)
        CallAudioHook(fEvents.OnAudioOutputHook, frame,
                      FFAVUtil.av_rescale_q(frame.pts, enc->time_base, AV_TIME_BASE_Q));

    if (FFAVCodec.avcodec_send_frame(enc, &frame) < 0 || ReceivePackets(ost, false) < 0)
        Fail("Audio encoding failed (avcodec_encode_audio2)");
}

bool TTranscoder::ForceKeyFrame(TOutputStream& ost, int64_t pts) {
    if (ost.ForcedKfIndex < static_cast<int32_t>(ost.ForcedKfPts.size()) && pts != AV_NOPTS_VALUE &&
        pts >= ost.ForcedKfPts[size_t(ost.ForcedKfIndex)]) {
        ++ost.ForcedKfIndex;
        return true;
    }
    TEncoderState& state = EncState(ost);
    if (!state.ForcedKfExpr)
        return false;
    double* v = state.ForcedKfValues; // n, n_forced, prev_forced_n, prev_forced_t, t
    v[4] = pts == AV_NOPTS_VALUE ? NAN : double(pts) * av_q2d(ost.EncCtx->time_base);
    const double result = FFAVUtil.av_expr_eval(state.ForcedKfExpr, v, nullptr);
    fTask.Log(llDebug, Format("force_key_frame: n:%f n_forced:%f prev_forced_n:%f t:%f "
                              "prev_forced_t:%f -> res:%f",
                              v[0], v[1], v[2], v[4], v[3], result));
    const bool force = result != 0;
    if (force) {
        v[2] = v[0];
        v[3] = v[4];
        v[1] += 1;
    }
    v[0] += 1;
    return force;
}

void TTranscoder::EncodeVideo(TOutputStream& ost, AVFrame& frame) {
    AVCodecContext* enc = ost.EncCtx.get();
    const TInputStream* ist = SourceOf(ost);
    const TOutputFile& file = FileOf(ost);
    const double encTb = av_q2d(enc->time_base);

    // The frame interval in encoder ticks: the filters' output rate's, no longer than the
    // target rate's once the source's timing is known.
    double dur = 0;
    const AVRational sinkRate =
        ost.Filter ? FFAVFilter.av_buffersink_get_frame_rate(ost.Filter->Filter) : AVRational{0, 1};
    if (sinkRate.num > 0 && sinkRate.den > 0)
        dur = 1 / (av_q2d(sinkRate) * encTb);
    if (ist && ist->St->start_time != AV_NOPTS_VALUE && DecState(*ist).SawDts && ost.FrameRate.num)
        dur = std::min(dur, 1 / (av_q2d(ost.FrameRate) * encTb));

    int method = fTask.VideoSyncMethod;
    // A constant rate chosen for the target (not asked for) leaves out the gap before the first
    // picture where the input's own times hold: copied timestamps, or an input that holds this
    // stream alone and is not moved by an offset. The output then starts with that picture.
    bool fillStart = true;
    if (method == -1) {
        const int flags = file.Ctx->oformat->flags;
        method = !(flags & AVFMT_VARIABLE_FPS) ? 1 : (flags & AVFMT_NOTIMESTAMPS) ? 0 : 2;
        if (method == 1) {
            const TInputFile* input =
                ist ? fTask.InputFiles[size_t(ist->FileIndex)].get() : nullptr;
            fillStart = !fTask.CopyTs &&
                        !(input && input->Ctx->nb_streams == 1 && input->InputTsOffset == 0);
        }
    }
    // Passed through, a frame keeps its own time; one without takes the synchronising input's
    // current time. That time is the latest decoded frame's: the frames a decoder gives at once
    // (at its end, or with frame threads) would all get it, and the encoder refuses repeated
    // times.
    if (method == 0 && frame.pts == AV_NOPTS_VALUE && ost.SyncIst &&
        ost.SyncIst->Pts != AV_NOPTS_VALUE)
        frame.pts = Round((double(ost.SyncIst->Pts - file.StartTime) / kTimeBase) / encTb);

    int64_t n = 1;
    int64_t previousCopies = 0; // of the picture before this one, ahead of it
    if (frame.pts != AV_NOPTS_VALUE) {
        double drift = double(frame.pts - ost.SyncOpts);
        double delta = drift + dur;
        switch (method) {
        case 1:
            if (!fillStart && ost.FrameNumber == 0 && drift >= 0.5) {
                fTask.Log(llDebug, Format("Not duplicating %d initial frames", int(Round(drift))));
                delta = dur;
                drift = 0;
                ost.SyncOpts = frame.pts;
            }
            if (delta < -1.1) {
                n = 0;
            } else if (delta > 1.1) {
                n = Round(delta);
                if (drift > 1.1)
                    previousCopies = Round(drift - 0.6);
            }
            break;
        case 2:
            if (delta <= -0.6)
                n = 0;
            else if (delta > 0.6)
                ost.SyncOpts = Round(double(frame.pts));
            break;
        case 0:
        case 255:
            ost.SyncOpts = frame.pts;
            break;
        default:
            Fail("Never occur");
        }
    }
    // At a constant rate a gap before this picture is filled with copies of the picture before
    // it, so that the pictures after the gap keep their times; a gap at the start, with no
    // picture before it, with copies of this one.
    TEncoderState& state = EncState(ost);
    TAVFramePtr previous;
    if (method == 1) {
        previous = std::move(state.LastPicture);
        state.LastPicture.reset(FFAVUtil.av_frame_alloc());
        if (state.LastPicture && FFAVUtil.av_frame_ref(state.LastPicture.get(), &frame) < 0)
            state.LastPicture.reset();
    }
    if (!previous)
        previousCopies = 0;

    n = std::min(n, ost.MaxFrames - ost.FrameNumber);
    if (n <= 0) {
        ++DropFrames;
        fDupDropChanged = true;
        fTask.Log(llVerbose, "*** drop!");
        return;
    }
    if (n > 1) {
        if (double(n) > double(fTask.DtsErrorThreshold) * 30) {
            fTask.Log(llError, Format("%d frame duplication too large, skipping", n - 1));
            ++DropFrames;
            return;
        }
        DupFrames += static_cast<int32_t>(n - 1);
        fDupDropChanged = true;
        fTask.Log(llVerbose, Format("*** %d dup!", n - 1));
    }

    // A stop ends a run of duplicates early, but the frame itself is still encoded: after a
    // stop the frames that the decoders and filters still held are flushed through here.
    for (int64_t i = 0; i < n; ++i) {
        if (i != previousCopies && fTask.StopRequested)
            continue;
        AVFrame& picture = i < previousCopies ? *previous : frame;
        picture.pts = ost.SyncOpts;
        if (!CheckRecordingTime(ost))
            return;
        const int frameNumber = ost.FrameNumber + 1;

        if (enc->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME)) {
            if (ost.TopFieldFirst != -1)
                picture.top_field_first = ost.TopFieldFirst;
        }
        if (picture.interlaced_frame) {
            const bool mjpeg = enc->codec->id == AV_CODEC_ID_MJPEG;
            enc->field_order = picture.top_field_first ? (mjpeg ? AV_FIELD_TT : AV_FIELD_TB)
                                                       : (mjpeg ? AV_FIELD_BB : AV_FIELD_BT);
        } else {
            enc->field_order = AV_FIELD_PROGRESSIVE;
        }
        picture.quality = enc->global_quality;
        // Encoders no longer take a motion-estimation threshold, the one case in which the
        // decoder's picture type was kept: it is always cleared, unless a key frame is forced.
        picture.pict_type = AV_PICTURE_TYPE_NONE;
        if (ForceKeyFrame(ost, picture.pts)) {
            picture.pict_type = AV_PICTURE_TYPE_I;
            fTask.Log(llDebug, Format("Forced keyframe at time %f", double(picture.pts) * encTb));
        }
        // Every picture goes through its encoder: muxers that took raw pictures as they are
        // no longer exist, and raw video is encoded like any other.
        AVFrame& encoded =
            fEvents.OnVideoOutputFrame
                ? fEvents.OnVideoOutputFrame(
                      picture, FFAVUtil.av_rescale_q(picture.pts, enc->time_base, AV_TIME_BASE_Q),
                      frameNumber)
                : picture;

        // Counted as given before its packets come out: the statistics line of each names it.
        ++ost.FrameNumber;
        if (FFAVCodec.avcodec_send_frame(enc, &encoded) < 0 || ReceivePackets(ost, false) < 0)
            Fail("Video encoding failed");
        ++ost.SyncOpts;
    }
}

// Takes every packet the encoder has ready (all of them when flushing). Answers 0, AVERROR_EOF
// once a flushed encoder is drained, or a negative code on failure.
int TTranscoder::ReceivePackets(TOutputStream& ost, bool flushing) {
    AVCodecContext* enc = ost.EncCtx.get();
    const bool video = enc->codec_type == AVMEDIA_TYPE_VIDEO;
    TEncoderState& state = EncState(ost);
    TPacketPtr packet = NewPacket();
    for (;;) {
        const int result = FFAVCodec.avcodec_receive_packet(enc, packet.get());
        if (result == AVERROR(EAGAIN))
            return 0;
        if (result < 0)
            return result;

        size_t sideSize = 0;
        if (const uint8_t* stats = FFAVCodec.av_packet_get_side_data(
                packet.get(), AV_PKT_DATA_QUALITY_STATS, &sideSize);
            stats && sideSize >= 6) {
            state.HasCodedFrame = true;
            state.Quality = static_cast<int32_t>(ReadLE32(stats));
            state.PictType = stats[4];
            const size_t errors = std::min<size_t>({stats[5], 3, (sideSize - 8) / 8});
            for (size_t i = 0; i < errors && sideSize >= 8; ++i) {
                uint64_t value = 0;
                for (int b = 7; b >= 0; --b)
                    value = value << 8 | stats[8 + i * 8 + size_t(b)];
                state.Errors[i] = value;
            }
        }
        if (video && !flushing && packet->pts == AV_NOPTS_VALUE &&
            !(enc->codec->capabilities & AV_CODEC_CAP_DELAY))
            packet->pts = ost.SyncOpts;
        // Muxers take the last frame's length from its packet.
        if (video && packet->duration <= 0 && ost.FrameRate.num > 0)
            packet->duration = FFAVUtil.av_rescale_q(1, av_inv_q(ost.FrameRate), enc->time_base);
        FFAVCodec.av_packet_rescale_ts(packet.get(), enc->time_base, ost.St->time_base);
        if (fTask.Joined)
            MakeIncreasing(ost, *packet);
        const int size = packet->size;
        (video ? VideoSize : AudioSize) += size;
        if (ost.LogFile && enc->stats_out)
            std::fputs(enc->stats_out, ost.LogFile.get());
        WritePacket(ost, packet.get());
        FFAVCodec.av_packet_unref(packet.get());
        // A line per coded frame, also for those a delaying encoder gives only when drained.
        if (video && VStatsOn())
            WriteVideoStats(ost, size);
    }
}

// DTS strictly increasing across the seams of a joined output; a PTS is never before its DTS.
// PTS values are not forced upwards: B-frames come before the frames they refer to.
void TTranscoder::MakeIncreasing(TOutputStream& ost, AVPacket& packet) {
    if (packet.dts != AV_NOPTS_VALUE) {
        if (ost.LastDts != AV_NOPTS_VALUE && ost.LastDts >= packet.dts)
            packet.dts = ost.LastDts + 1;
        ost.LastDts = packet.dts;
        if (packet.pts != AV_NOPTS_VALUE && packet.pts < packet.dts)
            packet.pts = packet.dts;
    }
    if (packet.pts != AV_NOPTS_VALUE)
        ost.LastPts = packet.pts;
}

void TTranscoder::EncodeSubtitle(TOutputStream& ost, const AVSubtitle& decoded) {
    AVCodecContext* enc = ost.EncCtx.get();
    if (decoded.pts == AV_NOPTS_VALUE) {
        if (fTask.ExitOnError)
            Fail("Subtitle packets must have a pts");
        fTask.Log(llError, "Subtitle packets must have a pts");
        return;
    }
    constexpr int kBufferSize = 1024 * 1024;
    if (fSubtitleBuffer.empty())
        fSubtitleBuffer.resize(kBufferSize);
    // The times are made the output's on a shallow copy: the decoded subtitle goes on to the
    // next output stream as it came, and keeps the rectangles its owner frees.
    AVSubtitle subtitle = decoded;
    const bool dvb = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
    const int packets = dvb ? 2 : 1;
    const int64_t pts = subtitle.pts - FileOf(ost).StartTime;
    for (int i = 0; i < packets; ++i) {
        ost.SyncOpts = FFAVUtil.av_rescale_q(pts, AV_TIME_BASE_Q, enc->time_base);
        if (!CheckRecordingTime(ost))
            return;
        subtitle.pts = pts + int64_t(subtitle.start_display_time) * 1000;
        subtitle.end_display_time -= subtitle.start_display_time;
        subtitle.start_display_time = 0;
        if (i == 1)
            subtitle.num_rects = 0;
        const int size =
            FFAVCodec.avcodec_encode_subtitle(enc, fSubtitleBuffer.data(), kBufferSize, &subtitle);
        if (size < 0)
            Fail("Subtitle encoding failed");
        TPacketPtr packet = NewPacket();
        if (FFAVCodec.av_new_packet(packet.get(), size) < 0)
            Fail("Subtitle encoding failed");
        std::copy_n(fSubtitleBuffer.data(), size, packet->data);
        packet->pts = FFAVUtil.av_rescale_q(subtitle.pts, AV_TIME_BASE_Q, ost.St->time_base);
        packet->duration = FFAVUtil.av_rescale_q(subtitle.end_display_time, AVRational{1, 1000},
                                                 ost.St->time_base);
        // DVB's first packet shows the subtitle, its second clears the screen at the end time.
        if (dvb)
            packet->pts += FFAVUtil.av_rescale_q(i == 0 ? subtitle.start_display_time
                                                        : subtitle.end_display_time,
                                                 AVRational{1, 1000}, ost.St->time_base);
        packet->dts = packet->pts;
        SubtitleSize += size;
        WritePacket(ost, packet.get());
    }
}

void TTranscoder::WritePacket(TOutputStream& ost, AVPacket* packet) {
    AVFormatContext* context = FileOf(ost).Ctx.get();
    const AVMediaType type = ost.St->codecpar->codec_type;
    const bool video = type == AVMEDIA_TYPE_VIDEO;
    const bool audio = type == AVMEDIA_TYPE_AUDIO;

    if ((video && fTask.VideoSyncMethod == 255) || (audio && fTask.AudioSyncMethod < 0)) {
        packet->pts = AV_NOPTS_VALUE;
        packet->dts = AV_NOPTS_VALUE;
    }
    // The muxer refuses a DTS that does not grow: clip it and say so.
    const int64_t lastDts = EncState(ost).MuxedDts;
    if ((audio || video) && packet->dts != AV_NOPTS_VALUE && lastDts != AV_NOPTS_VALUE) {
        const int64_t max = lastDts + !(context->oformat->flags & AVFMT_TS_NONSTRICT);
        if (max > packet->dts) {
            FFAVUtil.av_log(context, video || max - packet->dts > 2 ? AV_LOG_WARNING : AV_LOG_DEBUG,
                            "st:%d PTS: %" PRId64 " DTS: %" PRId64 " < %" PRId64
                            " invalid, clipping\n",
                            ost.St->index, packet->pts, packet->dts, max);
            if (packet->pts >= packet->dts)
                packet->pts = std::max(packet->pts, max);
            packet->dts = max;
        }
    }
    if (!(video && ost.EncodingNeeded)) {
        if (ost.FrameNumber >= ost.MaxFrames)
            return;
        ++ost.FrameNumber;
    }
    FilterAndMux(ost, packet);
}

void TTranscoder::FilterAndMux(TOutputStream& ost, AVPacket* packet) {
    TEncoderState& state = EncState(ost);
    if (state.Bsfs.empty()) {
        Mux(ost, packet);
        return;
    }
    // Each filter's output goes on through the rest of the chain; a null packet flushes.
    auto report = [&](const AVBSFContext* bsf, int code) {
        const std::string text =
            FFErrorText(Format("Failed to open bitstream filter %s for stream %d with codec %s",
                               bsf->filter->name, ost.St->index, ost.Enc ? ost.Enc->name : "copy"),
                        code);
        if (fTask.ExitOnError)
            Fail(text);
        fTask.Log(llError, text);
    };
    // The chain works in the time bases it was opened with; the muxer may have changed the
    // stream's since.
    if (packet)
        FFAVCodec.av_packet_rescale_ts(packet, ost.St->time_base, state.Bsfs.front()->time_base_in);
    std::function<void(size_t, AVPacket*)> run = [&](size_t index, AVPacket* input) {
        if (index == state.Bsfs.size()) {
            if (input)
                FFAVCodec.av_packet_rescale_ts(input, state.Bsfs.back()->time_base_out,
                                               ost.St->time_base);
            Mux(ost, input);
            return;
        }
        AVBSFContext* bsf = state.Bsfs[index];
        int result = FFAVCodec.av_bsf_send_packet(bsf, input);
        if (result < 0) {
            report(bsf, result);
            return;
        }
        TPacketPtr output = NewPacket();
        while ((result = FFAVCodec.av_bsf_receive_packet(bsf, output.get())) >= 0) {
            run(index + 1, output.get());
            FFAVCodec.av_packet_unref(output.get());
        }
        if (result != AVERROR(EAGAIN) && result != AVERROR_EOF)
            report(bsf, result);
        else if (!input && index + 1 < state.Bsfs.size())
            run(index + 1, nullptr);
    };
    run(0, packet);
}

void TTranscoder::Mux(TOutputStream& ost, AVPacket* packet) {
    if (!packet)
        return;
    packet->stream_index = ost.St->index;
    TEncoderState& state = EncState(ost);
    if (packet->dts != AV_NOPTS_VALUE)
        state.MuxedDts = packet->dts;
    state.Muxed = true;
    fTask.OutputIoStartTime = FFAVUtil.av_gettime();
    const int result = FFAVFormat.av_interleaved_write_frame(FileOf(ost).Ctx.get(), packet);
    if (result < 0)
        Fail(FFErrorText("av_interleaved_write_frame()", result) + ". " + kHint);
}

void TTranscoder::FlushEncoders() {
    const auto [first, last] = Range();
    for (size_t i = first; i <= last && i < fTask.OutputStreams.size(); ++i) {
        TOutputStream& ost = *fTask.OutputStreams[i];
        if (ost.EncoderFlushed)
            continue;
        ost.EncoderFlushed = 1;
        if (!ost.EncodingNeeded || !ost.EncCtx || !ost.EncoderOpened || ost.EncoderClosed)
            continue;
        AVCodecContext* enc = ost.EncCtx.get();
        const bool audio = enc->codec_type == AVMEDIA_TYPE_AUDIO;
        const bool video = enc->codec_type == AVMEDIA_TYPE_VIDEO;
        if ((audio && enc->frame_size <= 1) || !(audio || video))
            continue;
        int result = FFAVCodec.avcodec_send_frame(enc, nullptr);
        if (result >= 0)
            result = ReceivePackets(ost, true);
        if (result < 0 && result != AVERROR_EOF)
            Fail(Format("%s encoding failed", audio ? "Audio" : "Video"));
    }
}

void TTranscoder::FlushBitstreamFilters() {
    const auto [first, last] = Range();
    for (size_t i = first; i <= last && i < fTask.OutputStreams.size(); ++i) {
        TOutputStream& ost = *fTask.OutputStreams[i];
        if (!EncState(ost).Bsfs.empty())
            FilterAndMux(ost, nullptr);
    }
}

void TTranscoder::WriteVideoStats(TOutputStream& ost, int64_t packetSize) {
    AVCodecContext* enc = ost.EncCtx.get();
    if (enc->codec_type != AVMEDIA_TYPE_VIDEO)
        return;
    if (!fVStatsFile) {
        fVStatsFile.reset(std::fopen(fTask.VStatsFilename.c_str(), "w"));
        if (!fVStatsFile)
            Fail("fopen fail: " + fTask.VStatsFilename);
    }
    const TEncoderState& state = EncState(ost);
    std::string line =
        Format("frame= %5d q= %2.1f ", ost.FrameNumber, double(state.Quality) / FF_QP2LAMBDA);
    if (enc->flags & AV_CODEC_FLAG_PSNR)
        line += Format("PSNR= %6.2f ",
                       -10 * std::log10(double(state.Errors[0]) /
                                        (double(enc->width) * enc->height * 255.0 * 255.0)));
    line += Format("f_size= %6d ", packetSize);
    const int64_t current = state.MuxedDts == AV_NOPTS_VALUE ? 0 : state.MuxedDts;
    const double t = std::max(0.01, double(current) * av_q2d(ost.St->time_base));
    const double bitrate = double(packetSize) * 8 / av_q2d(enc->time_base) / 1000;
    line += Format("s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
                   double(VideoSize) / 1024, t, bitrate, double(VideoSize) * 8 / t / 1000);
    line += Format("type= %c\n", unsigned(FFAVUtil.av_get_picture_type_char(
                                     static_cast<AVPictureType>(state.PictType))));
    std::fputs(line.c_str(), fVStatsFile.get());
}

} // namespace engine
