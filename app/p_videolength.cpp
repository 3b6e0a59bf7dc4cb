#include "app/p_videolength.h"

#include "engine/FFDecode.h"
#include "engine/FFObjects.h"

#include <algorithm>

namespace app {

TVideoLengthRead::TVideoLengthRead(const std::string& fileName)
    : fLength(std::async(std::launch::async, [this, fileName] { return Read(fileName); })) {}

TVideoLengthRead::~TVideoLengthRead() {
    Stop();
    if (fLength.valid())
        fLength.wait();
}

bool TVideoLengthRead::WaitFor(std::chrono::milliseconds time) const {
    return fLength.wait_for(time) == std::future_status::ready;
}

std::optional<int64_t> TVideoLengthRead::Length() {
    return fLength.get();
}

std::optional<int64_t> TVideoLengthRead::Read(const std::string& fileName) {
    try {
        engine::TFFDecoder decoder;
        // The read may take long as a whole; Stop ends it between two packets.
        decoder.ReadTimeout = 0;
        if (!decoder.LoadFile(fileName) || decoder.FirstVideoStreamIndex < 0)
            return std::nullopt;
        AVFormatContext* context = decoder.FormatContext();
        const int index = decoder.FirstVideoStreamIndex;
        for (unsigned i = 0; i < context->nb_streams; ++i)
            if (int(i) != index)
                context->streams[i]->discard = AVDISCARD_ALL;
        const AVStream* st = context->streams[index];
        const AVRational tb = st->time_base;
        const AVRational rate = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0
                                    ? st->avg_frame_rate
                                    : st->r_frame_rate;
        const int64_t interval =
            rate.num > 0 && rate.den > 0 ? engine::FFAVUtil.av_rescale_q(1, av_inv_q(rate), tb) : 0;

        // In the stream's time base.
        int64_t first = AV_NOPTS_VALUE;
        int64_t end = AV_NOPTS_VALUE;
        int64_t untimed = 0; // the durations of the packets without a time
        const engine::TPacketPtr packet(engine::FFAVCodec.av_packet_alloc());
        if (!packet)
            return std::nullopt;
        for (;;) {
            if (fStop)
                return std::nullopt;
            const int read = engine::FFAVFormat.av_read_frame(context, packet.get());
            if (read == AVERROR(EAGAIN))
                continue;
            // A read that fails ends the file where it plays to.
            if (read < 0)
                break;
            if (packet->stream_index == index) {
                const int64_t duration = packet->duration > 0 ? packet->duration : interval;
                const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                if (time == AV_NOPTS_VALUE) {
                    untimed += duration;
                } else {
                    first = first == AV_NOPTS_VALUE ? time : std::min(first, time);
                    end = end == AV_NOPTS_VALUE ? time + duration : std::max(end, time + duration);
                }
            }
            engine::FFAVCodec.av_packet_unref(packet.get());
            if (decoder.FileSize > 0 && context->pb)
                fPercent = int(std::clamp<int64_t>(
                    engine::FFAVFormat.avio_seek(context->pb, 0, SEEK_CUR) * 100 / decoder.FileSize,
                    0, 100));
        }
        const AVRational microseconds{1, int(engine::kTimeBase)};
        int64_t length = 0;
        if (end != AV_NOPTS_VALUE) {
            // A stream that tells no start time has no presentation times of its own (a raw
            // MPEG-2 stream): its pictures take their times from the decoding times of the
            // packets read after them, as many pictures late as the decoder holds back, so
            // its last picture ends that much later.
            if (st->start_time == AV_NOPTS_VALUE)
                end += st->codecpar->video_delay * interval;
            const int64_t start = context->start_time != AV_NOPTS_VALUE
                                      ? context->start_time
                                      : engine::FFAVUtil.av_rescale_q(first, tb, microseconds);
            length = engine::FFAVUtil.av_rescale_q(end, tb, microseconds) - start;
        } else {
            length = engine::FFAVUtil.av_rescale_q(untimed, tb, microseconds);
        }
        if (length <= 0)
            return std::nullopt;
        return length;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace app
