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
        }
    }

    // The segment ends where its last frame or packet ends.
    const auto [first, last] = Range();
    double end = 0;
    for (size_t i = first; i <= last; ++i) {
        TOutputStream& ost = *fTask.OutputStreams[i];
        ost.SegmentDone = 1;
        if (ost.EncodingNeeded && ost.EncCtx)
            end = std::max(end, double(ost.SyncOpts) * av_q2d(ost.EncCtx->time_base));
        else if (ost.LastDts != AV_NOPTS_VALUE)
            end = std::max(end, double(ost.LastDts) * av_q2d(ost.St->time_base));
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
    TInputFile& following = *fTask.InputFiles[size_t(fileIndex) + 1];
    following.TsOffset += std::llround(end * AV_TIME_BASE);
}

} // namespace engine
