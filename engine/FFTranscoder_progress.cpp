// The progress report: the event values, the log line, the "progress" key=value block and the
// closing summary.

#include "engine/FFTranscoder.h"

#include "platform/rtl/Format.h"
#include "platform/rtl/Round.h"

#include <cmath>

namespace engine {

using platform::Format;

namespace {

// One pass over the output streams builds a readable line, a key=value block and the event values
// together, so that log, progress sink and listener show the same figures. Psnr supplies the
// decibel values for streams whose encoder measures errors. Between calls, the time of the last
// report limits the rate, and the quantizer histogram keeps growing. The closing call must come
// last, since it also logs the summary and gives up the progress sink.
double Psnr(double ratio) {
    return -10.0 * std::log10(ratio);
}

} // namespace

// The loop calls this after each successful step, so it returns early when nobody listens or the
// interval has not passed. The closing call skips both tests. The time passed as now must come
// from the same clock as fTimerStart.
void TTranscoder::Report(int joinedInputIndex, bool isLast, int64_t now) {
    if (!fTask.PrintStats && !isLast && !fTask.Progress && !fEvents.OnProgress)
        return;
    if (!isLast) {
        // The first call just starts the interval: with an interval of 500000 and a first call at
        // 1000000, nothing is reported before 1500000.
        if (fLastReportTime == -1) {
            fLastReportTime = now;
            return;
        }
        if (now - fLastReportTime < fProgressInterval)
            return;
        fLastReportTime = now;
    }

    int64_t size = -1;
    if (!fTask.OutputFiles.empty()) {
        if (AVIOContext* pb = fTask.OutputFiles[0]->Ctx->pb) {
            size = FFAVFormat.avio_size(pb);
            // An output that cannot tell its size, such as a pipe, falls back to the write
            // position. Without an I/O context size stays -1 and is shown as N/A.
            if (size <= 0)
                size = FFAVFormat.avio_seek(pb, 0, SEEK_CUR);
        }
    }

    std::pair<size_t, size_t> range{0, fTask.OutputStreams.size() - 1};
    if (fTask.Joined) {
        // The closing report passes -1, which stands for the last input here: three inputs with
        // two streams each give the range 4 to 5.
        const int k = joinedInputIndex >= 0 ? joinedInputIndex
                                            : static_cast<int>(fTask.InputFiles.size()) - 1;
        const size_t n = size_t(fTask.JoinStreamCount);
        range = {size_t(k) * n, size_t(k) * n + n - 1};
    }

    int64_t pts = INT64_MIN;
    int32_t frameNumber = -1;
    float fps = 0;
    float q = -1;
    std::string line;
    std::string block;
    bool videoReported = false;
    // The range end is inclusive; the second test keeps the index inside the list, also when the
    // list is empty.
    for (size_t i = range.first; i <= range.second && i < fTask.OutputStreams.size(); ++i) {
        TOutputStream& ost = *fTask.OutputStreams[i];
        const TEncoderState& state = EncState(ost);
        const AVCodecContext* enc = ost.EncCtx.get();
        const bool video = ost.St->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        // -1 means no quality is known. Otherwise the encoder's lambda-scaled value is turned back
        // into a quantizer: 2360 / 118 gives 20.
        q = ost.StreamCopy || !state.HasCodedFrame ? -1.0f : float(state.Quality) / FF_QP2LAMBDA;
        // The first reported video stream supplies frame count and rate; further ones add just
        // their quality.
        if (videoReported && video) {
            line += Format("q=%2.1f ", double(q));
            block += Format("stream_%d_%d_q=%.1f\n", ost.FileIndex, ost.Index, double(q));
        }
        if (!videoReported && video && !ost.SegmentDone) {
            // A video stream without frames is passed over, which lets a later video stream take
            // the main place.
            if (ost.FrameNumber < 1)
                continue;
            // The rate stays 0 during the first second, where the short divisor would distort it.
            // Later, 250 frames in 10 s give 25.
            const float t = float(now - fTimerStart) / kTimeBase;
            frameNumber = ost.FrameNumber;
            fps = t > 1 ? float(frameNumber) / t : 0;
            // From 9.95 on, one decimal would round to 10.0 and outgrow the three-character field,
            // so the decimal is left out.
            line += Format(fps < 9.95f ? "frame=%5d fps=%3.1f q=%3.1f "
                                       : "frame=%5d fps=%3.0f q=%3.1f ",
                           frameNumber, double(fps), double(q));
            block += Format("frame=%d\nfps=%.1f\nstream_%d_%d_q=%.1f\n", frameNumber, double(fps),
                            ost.FileIndex, ost.Index, double(q));
            if (isLast)
                line += "L";
            if (fTask.QpHist) {
                const int64_t qp = platform::Round(q);
                // An unknown quality of -1 is not counted. The digits below are the base-2
                // logarithm of each count plus one, in hexadecimal: a count of 7 prints 3.
                if (qp >= 0 && qp < 52)
                    ++fQpHistogram[qp];
                for (int j = 0; j < 32; ++j)
                    line += Format("%X", platform::Round(std::log2(fQpHistogram[j] + 1)));
            }
            if (enc && (enc->flags & AV_CODEC_FLAG_PSNR) && (state.HasCodedFrame || isLast)) {
                static const char kPlanes[3] = {'Y', 'U', 'V'};
                static const char kLower[3] = {'y', 'u', 'v'};
                double errorSum = 0;
                double scaleSum = 0;
                line += "PSNR=";
                for (int j = 0; j < 3; ++j) {
                    const double error = double(isLast ? enc->error[j] : state.Errors[j]);
                    // The scale is the largest possible squared error of one frame. The closing
                    // report uses the encoder's running sums and therefore multiplies it by the
                    // frame count, while the two later planes count a quarter, as in 4:2:0 video.
                    // A ratio of 0.001 gives 30 dB.
                    double scale = double(enc->width) * enc->height * 255.0 * 255.0;
                    if (isLast)
                        scale *= frameNumber;
                    if (j)
                        scale /= 4;
                    errorSum += error;
                    scaleSum += scale;
                    line += Format("%c:%2.2f ", int(kPlanes[j]), Psnr(error / scale));
                    block += Format("stream_%d_%d_psnr_%c=%2.2f\n", ost.FileIndex, ost.Index,
                                    int(kLower[j]), Psnr(error / scale));
                }
                line += Format("*:%2.2f ", Psnr(errorSum / scaleSum));
                block += Format("stream_%d_%d_psnr_all=%2.2f\n", ost.FileIndex, ost.Index,
                                Psnr(errorSum / scaleSum));
            }
            videoReported = true;
        }
        // A stream that has written nothing yet has no time: it neither counts nor moves pts.
        const int64_t dts = state.MuxedDts;
        if (dts != AV_NOPTS_VALUE) {
            const int64_t time = FFAVUtil.av_rescale_q(dts, ost.St->time_base, AV_TIME_BASE_Q);
            // The stream furthest ahead sets the time. Finished streams are left out of running
            // reports but count in the closing one.
            if (!ost.Finished || isLast)
                pts = std::max(pts, time);
        }
    }
    // With no time known, 0 is shown, and the bit rate below becomes N/A instead of dividing by
    // zero.
    if (pts == INT64_MIN)
        pts = 0;

    // A pts of 3723456789 splits into 3723 seconds and 456789 microseconds, shown as 01:02:03.456
    // in the line and 01:02:03.456789 in the block.
    const int64_t seconds = pts / kTimeBase;
    const int64_t micros = pts % kTimeBase;
    const int64_t hours = seconds / 3600;
    const int64_t minutes = (seconds / 60) % 60;
    const int64_t millis = micros * 1000 / kTimeBase;
    // Bits per millisecond equal kilobits per second: 1000000 bytes over 8000000 microseconds are
    // 8000000 bits in 8000 ms, which gives 1000.
    const double bitrate = pts && size >= 0 ? double(size) * 8 / (double(pts) / 1000) : -1;

    line += size < 0 ? std::string("size=N/A time=")
                     : Format("size=%8.0fkB time=", double(size) / 1024);
    line += Format("%02d:%02d:%02d.%03d ", hours, minutes, seconds % 60, millis);
    line += bitrate < 0 ? std::string("bitrate=N/A") : Format("bitrate=%6.1fkbits/s", bitrate);
    block += size < 0 ? std::string("total_size=N/A\n") : Format("total_size=%d\n", size);
    block += Format("out_time_ms=%d\n", pts);
    block += Format("out_time=%02d:%02d:%02d.%06d\n", hours, minutes, seconds % 60, micros);

    if (DupFrames || DropFrames) {
        line += Format(" dup=%d drop=%d", DupFrames, DropFrames);
        // With a listener, running reports are not logged further down, so a change in the dup or
        // drop counts logs the line here once.
        if (fDupDropChanged && fEvents.OnProgress) {
            fDupDropChanged = false;
            fTask.Log(llInfo, line);
        }
    }
    block += Format("dup_frames=%d\ndrop_frames=%d\n", DupFrames, DropFrames);
    constexpr size_t kLineBuffer = 1024;
    // Caps the line at 1023 characters; the key=value block is not cut.
    if (line.size() >= kLineBuffer)
        line.resize(kLineBuffer - 1);

    if (fEvents.OnProgress) {
        TTranscodeProgress progress;
        // An index of -1 marks the closing event. Time and size are raised to at least 0, while an
        // unknown bit rate or frame number stays -1.
        progress.FileIndex = isLast ? -1 : joinedInputIndex;
        progress.TotalDuration = fTask.TotalDuration;
        // The output's reached time, as "time=" shows it: a finished short stream does not
        // hold it back, and the negative start of a stream with B-frames does not count.
        progress.CurrentDuration = std::max<int64_t>(pts, 0);
        progress.TotalSize = std::max<int64_t>(size, 0);
        progress.BitRate = float(bitrate);
        progress.Quality = q;
        progress.FPS = static_cast<int32_t>(platform::Round(fps));
        progress.FrameNumber = frameNumber;
        fEvents.OnProgress(progress);
    }
    if ((fTask.PrintStats && !fEvents.OnProgress) || isLast)
        fTask.Log(llInfo, line);

    if (fTask.Progress) {
        // This key comes last in each block, so a reader can take it as the end of one set of
        // values.
        block += Format("progress=%s\n", isLast ? "end" : "continue");
        FFAVFormat.avio_write(fTask.Progress.get(), reinterpret_cast<const uint8_t*>(block.data()),
                              static_cast<int>(block.size()));
        // Flushed at once, so the reader sees the block now and not when the buffer fills.
        FFAVFormat.avio_flush(fTask.Progress.get());
        if (isLast)
            fTask.Progress.reset();
    }

    if (isLast) {
        const int64_t total = std::max<int64_t>(size, 0);
        // The overhead is what the output holds beyond the stream data, relative to that data: a
        // total of 1050 with 1000 raw bytes gives 5%.
        const int64_t raw = VideoSize + AudioSize + SubtitleSize + ExtraSize;
        // Nothing written gives no overhead figure: the line says "unknown" in its place.
        const std::string overhead = raw == 0
                                         ? std::string("unknown")
                                         : Format("%f%%", double(total - raw) * 100 / double(raw));
        fTask.Log(llInfo,
                  Format("video:%1.0fkB audio:%1.0fkB subtitle:%1.0f global headers:%1.0fkB "
                         "muxing overhead %s\r\n",
                         double(VideoSize) / 1024, double(AudioSize) / 1024,
                         double(SubtitleSize) / 1024, double(ExtraSize) / 1024, overhead));
        if (raw == 0)
            fTask.Log(llWarning, "Output file is empty, nothing was encoded (check -ss / -t / "
                                 "-frames parameters if used)");
    }
}

} // namespace engine
