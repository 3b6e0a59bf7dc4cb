// Joined inputs in the transcode: the streams of the virtual outputs (one per input after the
// first) are set up to decode their sources, and when an input ends the next one takes over
// the library streams. Each output stream keeps one encoder for the whole output: it is handed
// from a segment's stream to the next segment's, never drained at a seam (several encoders
// cannot be drained and used again), so B-frames reorder across the seam as within a segment.

#include "engine/FFTranscoder.h"

#include <algorithm>
#include <cmath>

namespace engine {

bool TTranscoder::IsJoinedCopy(const TOutputStream& ost) const {
    return fTask.Joined && ost.FileIndex > 0;
}

// The stream of a later segment decodes its source from the start; its filter graph is built
// when its segment begins, on the encoder it then takes over.
void TTranscoder::SetUpJoinedCopy(TOutputStream& ost) {
    if (ost.StreamCopy)
        return;
    const AVMediaType type = ost.St->codecpar->codec_type;
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
        return;
    if (TInputStream* ist = SourceOf(ost))
        ++ist->DecodingNeeded;
    ost.EncodingNeeded = 1;
}

void TTranscoder::SwitchJoinedInput(int fileIndex) {
    TInputFile& file = *fTask.InputFiles[size_t(fileIndex)];
    for (int i = 0; i < file.NbStreams; ++i) {
        TInputStream& ist = *fTask.InputStreams[size_t(file.IstIndex + i)];
        if (!ist.DecodingNeeded || ist.Flushed)
            continue;
        ist.Flushed = 1;
        if (const int result = ProcessPacket(ist, nullptr); result < 0)
            ReportDecodingError(ist, result);
        FFAVCodec.avcodec_flush_buffers(ist.DecCtx.get());
    }
    // What the ended input's filters still hold goes to the encoders, which stay open.
    const int collected = CollectFiltered();
    if (collected < 0)
        fTask.Log(llError, FFErrorText("Error while filtering", collected));
    for (int i = 0; i < file.NbStreams; ++i) {
        TInputStream& ist = *fTask.InputStreams[size_t(file.IstIndex + i)];
        if (ist.DecodingNeeded && !ist.DecoderClosed)
            CloseDecoder(ist);
        if (!ist.Released) {
            ist.Released = 1;
            ist.DecodedFrame.reset();
            ist.BufferPool.reset();
        }
    }

    // Where each stream of the segment ends, in input time (seconds): after its last frame, or
    // after the last copied packet's duration. The output's times have its start time taken
    // off, the next input's offset has not: the start time goes back on. A stream that wrote
    // nothing (the whole segment lay before the start time) ends where its source ended.
    const auto [first, last] = Range();
    std::vector<double> ends;
    for (size_t i = first; i <= last; ++i) {
        TOutputStream& ost = *fTask.OutputStreams[i];
        ost.SegmentDone = 1;
        const double start = double(FileOf(ost).StartTime) / AV_TIME_BASE;
        const TInputStream* ist = SourceOf(ost);
        if (ost.EncodingNeeded && ost.EncCtx && ost.FrameNumber > 0)
            ends.push_back(start + double(ost.SyncOpts) * av_q2d(ost.EncCtx->time_base));
        else if (ost.LastDts != AV_NOPTS_VALUE)
            ends.push_back(start +
                           double(ost.LastDts + ost.LastDuration) * av_q2d(ost.St->time_base));
        else if (ist && ist->NextDts != AV_NOPTS_VALUE)
            ends.push_back(double(ist->NextDts) / AV_TIME_BASE);
        else
            ends.push_back(0);
    }

    ++fJoinedInputIndex;
    const size_t n = size_t(fTask.JoinStreamCount);
    const auto [next, nextLast] = Range();
    for (size_t i = next; i <= nextLast; ++i) {
        TOutputStream& ost = *fTask.OutputStreams[i];
        TOutputStream& before = *fTask.OutputStreams[i - n];
        ost.SyncOpts = before.SyncOpts;
        ost.FrameNumber = before.FrameNumber;
        ost.FirstPts = before.FirstPts;
        ost.LastPts = before.LastPts;
        ost.LastDts = before.LastDts;
        ost.LastDuration = before.LastDuration;
        if (ost.SyncIst && before.SyncIst)
            ost.SyncIst->Pts = before.SyncIst->Pts;
        // The encoder and its state go on with the stream being written.
        ost.EncCtx = std::move(before.EncCtx);
        ost.EncoderOpened = before.EncoderOpened;
        std::swap(fEnc[i], fEnc[i - n]);
        std::replace(fOpenedEncoders.begin(), fOpenedEncoders.end(), &before, &ost);
        if (ost.EncodingNeeded && ost.EncCtx && !ost.Filter) {
            TInputStream* ist = SourceOf(ost);
            if (!ist || !fEvents.InitSimpleFilterGraph || !fEvents.ConfigureFilterGraph)
                Fail("Error opening filters!");
            TFilterGraph* graph = fEvents.InitSimpleFilterGraph(*ist, ost);
            if (fEvents.ConfigureFilterGraph(*graph) < 0)
                Fail("Error opening filters!");
            if (ost.EncCtx->codec_type == AVMEDIA_TYPE_AUDIO &&
                !(ost.Enc->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
                FFAVFilter.av_buffersink_set_frame_size(ost.Filter->Filter,
                                                        unsigned(ost.EncCtx->frame_size));
        }
    }
    // The next input goes on after the segment as a whole, its streams keeping their order and
    // spacing: each stream starts after its own end. A copied stream starts at its first DTS,
    // which a B-frame delay or an audio encoder's priming puts before the input's start; the
    // frames of an encoded stream start at the input's start.
    const std::vector<int64_t> starts = FirstCopiedDts(fileIndex + 1);
    TInputFile& following = *fTask.InputFiles[size_t(fileIndex) + 1];
    int64_t shift = 0;
    for (size_t i = next; i <= nextLast; ++i) {
        const TInputStream* ist = SourceOf(*fTask.OutputStreams[i]);
        const int64_t start = ist ? starts[size_t(ist->St->index)] : AV_NOPTS_VALUE;
        const int64_t end = std::llround(ends[i - next] * AV_TIME_BASE);
        shift = std::max(shift, start == AV_NOPTS_VALUE ? end : end - start);
    }
    following.TsOffset += shift;
}

std::vector<int64_t> TTranscoder::FirstCopiedDts(int fileIndex) {
    TInputFile& file = *fTask.InputFiles[size_t(fileIndex)];
    std::vector<int64_t> starts(size_t(file.NbStreams), AV_NOPTS_VALUE);
    std::vector<int> waiting;
    const auto [first, last] = Range();
    for (size_t i = first; i <= last; ++i) {
        const TOutputStream& ost = *fTask.OutputStreams[i];
        const TInputStream* ist = SourceOf(ost);
        const AVMediaType type = ost.St->codecpar->codec_type;
        if (ost.StreamCopy && ist && (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO))
            waiting.push_back(ist->St->index);
    }
    // A stream whose first packet is this far away (or never comes) keeps the plain offset.
    constexpr size_t kMaxReadAhead = 1000;
    while (!waiting.empty() && fReadAhead.size() < kMaxReadAhead) {
        fTask.InputIoStartTime = FFAVUtil.av_gettime();
        TPacketPtr packet = NewPacket();
        // The input's end or a failure stops the reading ahead; it is answered in its turn. An
        // input with nothing ready yet is read on from there.
        if (const int result = FFAVFormat.av_read_frame(file.Ctx.get(), packet.get()); result < 0) {
            if (result != AVERROR(EAGAIN))
                fReadAheadEnd = result;
            break;
        }
        const int index = packet->stream_index;
        if (packet->dts != AV_NOPTS_VALUE && std::erase(waiting, index) > 0) {
            const AVStream* st = file.Ctx->streams[index];
            starts[size_t(index)] =
                FFAVUtil.av_rescale_q(packet->dts, st->time_base, AV_TIME_BASE_Q) + file.TsOffset;
        }
        fReadAhead.push_back(std::move(packet));
    }
    return starts;
}

} // namespace engine
