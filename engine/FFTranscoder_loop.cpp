// The transcode loop: serve the output stream furthest behind by reading the next packet for
// it, with the input timestamp corrections; then flush, write the trailers and close.

#include "engine/FFTranscoder.h"

#include "engine/FFClock.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Round.h"

#include <algorithm>
#include <span>
#include <utility>

extern "C" {
#include <libavutil/timestamp.h>
}

namespace engine {

using platform::Format;

namespace {

// Run sets the task up, repeats Step until no output wants more, a stop is requested or an error
// breaks the loop, and then drains decoders, encoders and bitstream filters in that order, because
// each stage feeds the next. Within a step, ChooseOutput picks a stream, its filter graph or its
// source decides which input is read, and ReadInput corrects the packet's times before it goes to
// ProcessPacket. The steps share the Unavailable marks, which park files and outputs that have no
// data for now, and fFailure, which keeps the first error while the closing stages still run. For
// joined inputs, Range narrows the work to the outputs of the current input.
const char* const kHint =
    "Please check error log message(reported by FFLogger) to find out more detail information.";

// A timestamp times the input's time scale, or none when the product is past what a timestamp
// holds (a huge scale): the timestamp is then dropped as an invalid one is.
int64_t ScaledTimestamp(int64_t timestamp, double scale) {
    // 2^63 is exact in a double and one above the largest int64_t, so the strict comparisons below
    // admit just what the conversion can hold. The lower bound is excluded too, because -2^63 is
    // AV_NOPTS_VALUE itself. A time of 90000 with scale 1.5 gives 135000.
    constexpr double kLimit = 0x1p63;
    const double scaled = double(timestamp) * scale;
    return scaled > -kLimit && scaled < kLimit ? platform::Round(scaled) : AV_NOPTS_VALUE;
}

} // namespace

// Both ends are inclusive. With JoinStreamCount 2, joined input 3 owns the outputs 6 and 7.
std::pair<size_t, size_t> TTranscoder::Range() const {
    if (fTask.Joined) {
        const size_t n = size_t(fTask.JoinStreamCount);
        return {size_t(fJoinedInputIndex) * n, size_t(fJoinedInputIndex) * n + n - 1};
    }
    return {0, fTask.OutputStreams.size() - 1};
}

// Returns true when the work ran out and false after a requested stop. A failure in a guarded
// stage is thrown at the very end, once the trailers were tried and Release has run.
bool TTranscoder::Run() {
    fTask.LastErrMsg.clear();
    int result = 0;
    try {
        result = SetUp();
    } catch (...) {
        Release();
        throw;
    }
    if (result < 0) {
        // SetUp may have left a more exact message. The general text is used just when there is
        // none, which is why LastErrMsg is cleared on entry.
        if (fTask.LastErrMsg.empty())
            fTask.LastErrMsg = FFErrorText("transcode_init() error", result) + ". " + kHint;
        Release();
        throw FFmpegException(fTask.LastErrMsg);
    }
    if (fTask.TotalDuration < 0)
        fTask.TotalDuration = fTask.LongestInputDuration;

    fTimerStart = FFClockNow();
    fJoinedInputIndex = 0;
    fTask.WritesIgnoreStop = true;
    // Each stage has its own guard, so a failure in one still lets the next ones run, down to the
    // trailers that many formats need to be readable.
    Guarded([this] { Loop(); });
    // What the decoders still held goes through the filters to the encoders, also after a stop.
    Guarded([this] {
        FlushDecoders();
        CollectFiltered();
    });
    Guarded([this] { FlushEncoders(); });
    Guarded([this] { FlushBitstreamFilters(); });
    Guarded([this] { WriteTrailers(); });
    // The closing report reads error sums from the encoder contexts, so it comes before the
    // encoders are closed.
    Guarded([this] { Report(-1, true, FFClockNow()); });
    for (const auto& ost : fTask.OutputStreams) {
        if (ost->EncodingNeeded)
            CloseEncoder(*ost);
    }
    for (const auto& ist : fTask.InputStreams) {
        if (ist->DecodingNeeded)
            CloseDecoder(*ist);
    }
    const bool finished = !fTask.StopRequested;
    Release();
    // A failure outranks a stop: a run that was stopped and also failed throws instead of
    // returning false.
    if (!fFailure.empty()) {
        fTask.LastErrMsg = fFailure;
        throw FFmpegException(fFailure);
    }
    return finished;
}

// Turns an FFmpegException into a recorded failure so that the caller goes on with its next step.
// The first text is kept and later ones do not replace it; other exception types pass through.
void TTranscoder::Guarded(const std::function<void()>& step) {
    try {
        step();
    } catch (const FFmpegException& e) {
        if (fFailure.empty())
            fFailure = e.what();
    }
}

void TTranscoder::Loop() {
    while (!fTask.StopRequested) {
        const int64_t now = FFClockNow();
        if (!NeedOutput()) {
            fTask.Log(llVerbose, "No more output streams to write to, finishing.");
            break;
        }
        // AVERROR_EOF and EAGAIN do not break the loop by themselves: the next round asks
        // NeedOutput, which decides whether work is left. Any other negative result ends reading,
        // and Run goes on to flush.
        const int result = Step();
        if (result >= 0) {
            Report(fJoinedInputIndex, false, now);
        } else if (result != AVERROR_EOF && result != AVERROR(EAGAIN)) {
            const std::string text = FFErrorText("Error while filtering", result);
            fTask.Log(llError, text);
            if (fFailure.empty())
                fFailure = text;
            break;
        }
    }
}

// Seeking by 0 from the current position returns that position without moving it, so the limit is
// compared with the bytes put out so far. A file without an I/O context has no position and does
// not count as full.
bool TTranscoder::SizeLimitReached(const TOutputFile& file) {
    AVIOContext* pb = file.Ctx->pb;
    if (!pb || FFAVFormat.avio_seek(pb, 0, SEEK_CUR) < file.LimitFileSize)
        return false;
    // A limit that the header alone reaches still lets the first packet in: a file without
    // one is no readable file in some formats (Matroska).
    const auto streams =
        std::span(fTask.OutputStreams).subspan(size_t(file.OstIndex), file.Ctx->nb_streams);
    return std::any_of(streams.begin(), streams.end(),
                       [this](const auto& ost) { return EncState(*ost).Muxed; });
}

// More than a query: a stream that has reached MaxFrames gets its whole file closed here. The
// answer is true at the first stream that is unfinished, below its frame limit and in a file below
// its size limit.
bool TTranscoder::NeedOutput() {
    const auto [first, last] = Range();
    for (size_t i = first; i <= last; ++i) {
        TOutputStream& ost = *fTask.OutputStreams[i];
        const TOutputFile& file = FileOf(ost);
        if (ost.Finished)
            continue;
        if (SizeLimitReached(file))
            continue;
        if (ost.FrameNumber >= ost.MaxFrames) {
            // The frame limit of one stream ends the file for all its streams: a video stream at
            // 100 of 100 frames also closes the audio beside it.
            for (const auto& other : fTask.OutputStreams) {
                if (other->FileIndex == ost.FileIndex)
                    CloseOutputStream(*other);
            }
            continue;
        }
        return true;
    }
    return false;
}

// Compares the last muxed dts on a common microsecond scale. A dts of 90000 at 1/90000 is 1000000
// and one of 43200 at 1/48000 is 900000, so the second stream is served. On a tie the lower index
// wins; the result is null when each stream is finished or parked.
TOutputStream* TTranscoder::ChooseOutput() {
    const auto [first, last] = Range();
    TOutputStream* chosen = nullptr;
    int64_t smallest = INT64_MAX;
    for (size_t i = first; i <= last; ++i) {
        TOutputStream& ost = *fTask.OutputStreams[i];
        if (ost.Finished || ost.Unavailable)
            continue;
        // A stream that has written nothing yet is the furthest behind.
        const int64_t dts = EncState(ost).MuxedDts;
        const int64_t time = dts == AV_NOPTS_VALUE
                                 ? INT64_MIN
                                 : FFAVUtil.av_rescale_q(dts, ost.St->time_base, AV_TIME_BASE_Q);
        if (!chosen || time < smallest) {
            chosen = &ost;
            smallest = time;
        }
    }
    return chosen;
}

// Files and outputs are cleared together, since an output is parked on account of its inputs;
// clearing one side alone would leave the other waiting.
void TTranscoder::ClearUnavailable() {
    for (const auto& file : fTask.InputFiles)
        file->Unavailable = 0;
    const auto [first, last] = Range();
    for (size_t i = first; i <= last; ++i)
        fTask.OutputStreams[i]->Unavailable = 0;
}

// One round of the loop. It returns 0 also when the chosen input had no data or a packet was
// dropped, so a result of 0 does not mean that something was written.
int TTranscoder::Step() {
    TOutputStream* ost = ChooseOutput();
    if (!ost) {
        const auto [first, last] = Range();
        for (size_t i = first; i <= last; ++i) {
            // Nothing can be chosen, but a parked stream may get data later. The marks are lifted
            // and the thread sleeps 10 ms, which keeps a waiting input from spinning the
            // processor.
            if (fTask.OutputStreams[i]->Unavailable) {
                ClearUnavailable();
                FFAVUtil.av_usleep(10000);
                return 0;
            }
        }
        fTask.Log(llVerbose, "No more inputs to read from, finishing.");
        return AVERROR_EOF;
    }
    TInputStream* ist = nullptr;
    // An output behind a configured graph lets the graph name the input it is short of; other
    // outputs read from their own source.
    if (ost->Filter && ost->Filter->Graph->Graph) {
        const int result = FilterDrivenStep(*ost, ist);
        // Success with a null ist means that the graph has delivered frames or reached its end, or
        // that none of its inputs can be read now. Either way there is nothing to read in this
        // round.
        if (result < 0 || !ist)
            return result;
    } else {
        ist = SourceOf(*ost);
        if (!ist)
            Fail("Assertion failure");
    }
    const TInputFile& file = *fTask.InputFiles[size_t(ist->FileIndex)];
    const int result = ReadInput(ist->FileIndex);
    if (result == AVERROR(EAGAIN)) {
        // ReadInput answers EAGAIN for an ended file too. Parking is tied to the file's mark, so
        // after an end the output stays eligible and can drain its graph in the next rounds.
        if (file.Unavailable)
            ost->Unavailable = 1;
        return 0;
    }
    if (result == AVERROR_EOF)
        return 0;
    if (result < 0)
        return result;
    return CollectFiltered();
}

// The caller must pass ist as null: it is set just when the graph is starved and an input is
// found, and a null afterwards tells Step not to read.
int TTranscoder::FilterDrivenStep(TOutputStream& ost, TInputStream*& ist) {
    TFilterGraph& graph = *ost.Filter->Graph;
    int result = FFAVFilter.avfilter_graph_request_oldest(graph.Graph.get());
    if (result >= 0)
        return CollectFiltered();
    if (result == AVERROR_EOF) {
        result = CollectFiltered();
        // Closing comes after collecting, so that the last frames of the graph still reach the
        // encoders.
        CloseOutputStreams(graph);
        return result;
    }
    if (result != AVERROR(EAGAIN))
        return result;

    // The buffer source with the most failed requests is the one the graph waits for most: counts
    // of 0, 3 and 1 pick the second input. A count of 0 is not picked, and ended or unavailable
    // files are passed over.
    unsigned most = 0;
    for (const auto& input : graph.Inputs) {
        const TInputFile& file = *fTask.InputFiles[size_t(input->Ist->FileIndex)];
        if (file.Unavailable || file.EofReached)
            continue;
        const unsigned failed = FFAVFilter.av_buffersrc_get_nb_failed_requests(input->Filter);
        if (failed > most) {
            most = failed;
            ist = input->Ist;
        }
    }
    if (!ist) {
        // With no input to read, the graph's outputs are parked. ChooseOutput then turns to other
        // streams, and when none is left Step pauses and lifts the marks.
        for (const auto& output : graph.Outputs) {
            if (output->Ost)
                output->Ost->Unavailable = 1;
        }
    }
    return 0;
}

// Returns 0 when a packet was handled or dropped or when a joined input was switched, and EAGAIN
// when the file has nothing now or has ended. The Unavailable and EofReached marks tell the last
// two apart.
int TTranscoder::ReadInput(int fileIndex) {
    TInputFile& file = *fTask.InputFiles[size_t(fileIndex)];
    AVFormatContext* context = file.Ctx.get();
    fTask.InputIoStartTime = FFAVUtil.av_gettime();
    TPacketPtr packet;
    int result = 0;
    // Packets read ahead go first, which keeps their order. The result that ended the reading
    // ahead is delivered once after them; the exchange resets it to 0, so that the next call reads
    // from the file.
    if (!fReadAhead.empty() && fileIndex == fJoinedInputIndex) {
        packet = std::move(fReadAhead.front());
        fReadAhead.pop_front();
    } else if (fReadAheadEnd < 0 && fileIndex == fJoinedInputIndex) {
        result = std::exchange(fReadAheadEnd, 0);
    } else {
        packet = NewPacket();
        result = FFAVFormat.av_read_frame(context, packet.get());
    }
    if (result == AVERROR(EAGAIN)) {
        file.Unavailable = 1;
        return result;
    }
    if (result < 0) {
        // Outside the ExitOnError case, a read error is logged and then treated like the end of
        // the file, so the decoders are still drained.
        if (result != AVERROR_EOF) {
            const std::string text = FFErrorText(context->url, result);
            // A read cut short by the time-out fails the task; one cut by a stop does not.
            if (fTask.IoTimedOut && fFailure.empty())
                fFailure = text;
            else if (fTask.ExitOnError && !fTask.StopRequested)
                Fail(text);
            fTask.Log(llError, text);
        }
        file.EofReached = 1;
        // A joined input with a successor hands over before the decoders are flushed and outputs
        // closed below. Of three inputs, 0 and 1 switch and 2 goes on to that closing.
        if (fTask.Joined && size_t(fileIndex) + 1 < fTask.InputFiles.size()) {
            SwitchJoinedInput(fileIndex);
            return 0;
        }
        for (int i = 0; i < file.NbStreams; ++i) {
            TInputStream& ist = *fTask.InputStreams[size_t(file.IstIndex + i)];
            if (ist.DecodingNeeded) {
                // A null packet asks the decoder for what it still holds.
                if (const int flushed = ProcessPacket(ist, nullptr); flushed < 0)
                    ReportDecodingError(ist, flushed);
            }
            // Copied and subtitle streams are closed here, at the end of their source. Outputs fed
            // by a filter graph are closed later, when FilterDrivenStep sees the graph's own end.
            for (const auto& ost : fTask.OutputStreams) {
                if (SourceOf(*ost) == &ist &&
                    (ost->StreamCopy || ost->St->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE))
                    CloseOutputStream(*ost);
            }
        }
        return AVERROR(EAGAIN);
    }

    // New data may feed any parked output, so all of them in the range get another chance.
    ClearUnavailable();
    if (fTask.DoPktDump)
        FFAVFormat.av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, packet.get(), fTask.DoHexDump,
                                    context->streams[packet->stream_index]);
    // A stream that turned up after opening has no TInputStream, so its packets are dropped. With
    // both counts at 2, the first packet of stream 2 logs a warning and raises NbStreamsWarn to 3,
    // which keeps its later packets quiet.
    if (packet->stream_index >= file.NbStreams) {
        if (packet->stream_index >= file.NbStreamsWarn) {
            const AVStream* st = context->streams[packet->stream_index];
            char dts[AV_TS_MAX_STRING_SIZE] = "";
            AVRational timeBase = st->time_base;
            av_ts_make_time_string(dts, packet->dts, &timeBase);
            FFAVUtil.av_log(context, AV_LOG_WARNING,
                            "New %s stream %d:%d at pos:%" PRId64 " and DTS:%ss\n",
                            FFAVUtil.av_get_media_type_string(st->codecpar->codec_type), fileIndex,
                            packet->stream_index, packet->pos, dts);
            file.NbStreamsWarn = packet->stream_index + 1;
        }
        return 0;
    }
    TInputStream& ist = *fTask.InputStreams[size_t(file.IstIndex + packet->stream_index)];
    if (ist.Discard)
        return 0;
    // The correction comes first because the heartbeat and the decoder both work with the
    // corrected times.
    CorrectTimestamps(file, ist, *packet);
    SubPictureHeartbeat(file, packet->pts, ist.St->time_base);
    if (result = ProcessPacket(ist, packet.get()); result < 0)
        ReportDecodingError(ist, result);
    return 0;
}

// Without ExitOnError a decoding error is just logged, and the loop goes on with the next packet.
void TTranscoder::ReportDecodingError(const TInputStream& ist, int result) {
    const std::string text = Format("Error while decoding stream #%d:%d: %s", ist.FileIndex,
                                    ist.St->index, FFErrorText("", result));
    if (fTask.ExitOnError)
        Fail(text);
    fTask.Log(llError, text);
}

// The steps build on each other: undo wrapping, add the file offset, scale, then compare with the
// expected time. Packet times are in the stream's time base, while TsOffset, NextDts and Pts are
// in microseconds, hence the rescaling. A missing time stays missing, and a changed TsOffset
// affects later packets of all streams in the file.
void TTranscoder::CorrectTimestamps(TInputFile& file, TInputStream& ist, AVPacket& packet) {
    AVFormatContext* context = file.Ctx.get();
    AVStream* st = ist.St;
    const AVRational tb = st->time_base;

    if (!ist.WrapCorrectionDone && context->start_time != AV_NOPTS_VALUE &&
        st->pts_wrap_bits < 64) {
        // Runs before the stream has an expected time and while the offset is still the plain
        // negated start. A discarded stream must not set the start: if it began at 1000000 and the
        // earliest used one at 1400000, the offset goes from -1000000 to -1400000.
        if (ist.NextDts == AV_NOPTS_VALUE && file.TsOffset == -context->start_time &&
            (context->iformat->flags & AVFMT_TS_DISCONT)) {
            int64_t newStart = INT64_MAX;
            for (unsigned i = 0; i < context->nb_streams; ++i) {
                const AVStream* other = context->streams[i];
                if (other->discard == AVDISCARD_ALL || other->start_time == AV_NOPTS_VALUE)
                    continue;
                newStart =
                    std::min(newStart, FFAVUtil.av_rescale_q(other->start_time, other->time_base,
                                                             AV_TIME_BASE_Q));
            }
            if (newStart != INT64_MAX && newStart > context->start_time) {
                FFAVUtil.av_log(context, AV_LOG_VERBOSE, "Correcting start time by %" PRId64 "\n",
                                newStart - context->start_time);
                file.TsOffset = -newStart;
            }
        }
        const int64_t stime = FFAVUtil.av_rescale_q(context->start_time, AV_TIME_BASE_Q, tb);
        const int64_t wrap = int64_t(1) << st->pts_wrap_bits;
        // Set first and cleared again below if a time had to be moved, so checking goes on until a
        // packet needs no correction.
        ist.WrapCorrectionDone = 1;
        if (stime + wrap > stime) {
            // A time more than half a period past the start is taken to lie before it. With 33
            // bits and start 0, a dts of 8589934000 is beyond 4294967296 and becomes -592.
            const int64_t half = int64_t(1) << (st->pts_wrap_bits - 1);
            if (packet.dts != AV_NOPTS_VALUE && packet.dts > stime + half) {
                packet.dts -= wrap;
                ist.WrapCorrectionDone = 0;
            }
            if (packet.pts != AV_NOPTS_VALUE && packet.pts > stime + half) {
                packet.pts -= wrap;
                ist.WrapCorrectionDone = 0;
            }
        }
    }

    // Computed after the block above, which may have changed TsOffset.
    const int64_t offset = FFAVUtil.av_rescale_q(file.TsOffset, AV_TIME_BASE_Q, tb);
    if (packet.dts != AV_NOPTS_VALUE)
        packet.dts += offset;
    if (packet.pts != AV_NOPTS_VALUE)
        packet.pts += offset;
    // Scaling follows the offset, so it stretches from the shifted zero: 12 s with offset -10 s
    // and scale 2 gives 4 s, where the other order would give 14 s.
    if (ist.TsScale != 1.0) {
        if (packet.pts != AV_NOPTS_VALUE)
            packet.pts = ScaledTimestamp(packet.pts, ist.TsScale);
        if (packet.dts != AV_NOPTS_VALUE)
            packet.dts = ScaledTimestamp(packet.dts, ist.TsScale);
    }

    // A jump can be judged only against an expected time, and with CopyTs jumps are left in place.
    if (fTask.CopyTs || packet.dts == AV_NOPTS_VALUE || ist.NextDts == AV_NOPTS_VALUE)
        return;
    const bool subtitle = st->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE;
    const int64_t dts = FFAVUtil.av_rescale_q(packet.dts, tb, AV_TIME_BASE_Q);
    const int64_t delta = dts - ist.NextDts;
    if (context->iformat->flags & AVFMT_TS_DISCONT) {
        const double threshold = double(fTask.DtsDeltaThreshold) * AV_TIME_BASE;
        // Subtitles are sparse, so a gap ahead is no jump for them. A dts more than one
        // microsecond before ist.Pts counts as a jump even within the threshold.
        if (double(delta) < -threshold || (double(delta) > threshold && !subtitle) ||
            dts + 1 < ist.Pts) {
            // The jump is absorbed by the file offset: with 5000000 expected and 65000000 found,
            // TsOffset drops by 60000000. This packet already had the old offset added, so it is
            // shifted back separately.
            file.TsOffset -= delta;
            fTask.Log(llDebug,
                      Format("timestamp discontinuity %d, new offset= %d", delta, file.TsOffset));
            const int64_t shift = FFAVUtil.av_rescale_q(delta, AV_TIME_BASE_Q, tb);
            packet.dts -= shift;
            if (packet.pts != AV_NOPTS_VALUE)
                packet.pts -= shift;
        }
        return;
    }
    // Formats without the discontinuity flag get no new offset: a time too far from NextDts is
    // dropped instead. The dts and pts are judged separately, so one may survive the other.
    const double threshold = double(fTask.DtsErrorThreshold) * AV_TIME_BASE;
    auto invalid = [&](int64_t d) {
        return double(d) < -threshold || (double(d) > threshold && !subtitle);
    };
    if (invalid(delta)) {
        fTask.Log(llWarning, Format("DTS %d, next:%d st:%d invalid dropping", packet.dts,
                                    ist.NextDts, packet.stream_index));
        packet.dts = AV_NOPTS_VALUE;
    }
    if (packet.pts != AV_NOPTS_VALUE) {
        const int64_t pts = FFAVUtil.av_rescale_q(packet.pts, tb, AV_TIME_BASE_Q);
        if (invalid(pts - ist.NextDts)) {
            fTask.Log(llWarning, Format("PTS %d, next:%d invalid dropping st:%d", packet.pts,
                                        ist.NextDts, packet.stream_index));
            packet.pts = AV_NOPTS_VALUE;
        }
    }
}

// Covers files that were not read to their end, as after a stop or a reached frame limit. Files
// with EofReached are passed over, and Flushed guards against a second drain.
void TTranscoder::FlushDecoders() {
    for (const auto& ist : fTask.InputStreams) {
        const TInputFile& file = *fTask.InputFiles[size_t(ist->FileIndex)];
        if (file.EofReached || !ist->DecodingNeeded || ist->Flushed)
            continue;
        ist->Flushed = 1;
        // Reported as while reading; a failure that fails the task (-xerror) leaves the other
        // streams to be flushed all the same.
        Guarded([this, &ist] {
            if (const int result = ProcessPacket(*ist, nullptr); result < 0)
                ReportDecodingError(*ist, result);
        });
    }
}

// libavformat allows a trailer only after a header. A failing file does not keep the others from
// getting theirs, and the first error is left for Run to throw.
void TTranscoder::WriteTrailers() {
    // The virtual outputs of joined inputs have no header of their own: they end with file 0.
    for (const auto& file : fTask.OutputFiles) {
        if (!file->HeaderWritten)
            continue;
        fTask.OutputIoStartTime = FFAVUtil.av_gettime();
        const int result = FFAVFormat.av_write_trailer(file->Ctx.get());
        if (result < 0 && fFailure.empty())
            fFailure = FFErrorText("av_write_trailer()", result);
    }
}

} // namespace engine
