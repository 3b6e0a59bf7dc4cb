// TFFDecoder: seeking, decoding one video picture and copying it into a bitmap.

#include "engine/FFDecode.h"

#include "engine/FFLog.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StrUtils.h"

#include <algorithm>
#include <string_view>

namespace engine {

namespace {

const char* const kClassName = "TFFDecoder";
const char* const kDecodeSender = "Decode() for video";
const char* const kSeekSender = "Seek()";
const char* const kReadOnly = "file cannot be seeked, handle is readonly.";

const char* PictureTypeName(int type) {
    static const char* const kNames[] = {
        "Intra",           "Predicted",           "Bi-dir predicted", "S(GMC)-VOP MPEG4",
        "Switching Intra", "Switching Predicted", "BI type"};
    return type >= 1 && type <= 7 ? kNames[type - 1] : "Unknown";
}

// Pictures that a decoder may give after a seek before the key frame it was sent (leading
// pictures of an open group): at most its reordering depth.
constexpr int kMaxLeadingPictures = 16;
// Key packets whose pictures a search tries before it shows what it has.
constexpr int kMaxKeyPackets = 8;

// A packet's times in its stream's time base: when it is decoded (the decoding time, else the
// presentation time) and when it is shown (the other way round).
int64_t DecodedAt(int64_t dts, int64_t pts) {
    return dts != AV_NOPTS_VALUE ? dts : pts;
}
int64_t ShownAt(int64_t dts, int64_t pts) {
    return pts != AV_NOPTS_VALUE ? pts : dts;
}

// The library's reading position of the context, or -1 without byte I/O.
int64_t BytePosition(AVFormatContext* context) {
    return context->pb ? FFAVFormat.avio_seek(context->pb, 0, SEEK_CUR) : -1;
}

} // namespace

TFFDecoder::TFFDecoder() = default;

TFFDecoder::~TFFDecoder() {
    TFFDecoder::CloseFile();
}

void TFFDecoder::TakeScalerOptions(const SwsContext* options) {
    int64_t flags = -1;
    if (options &&
        FFAVUtil.av_opt_get_int(const_cast<SwsContext*>(options), "sws_flags", 0, &flags) >= 0 &&
        flags >= 0)
        fConverter.ScalerFlags = static_cast<int>(flags);
}

void TFFDecoder::CloseFile() {
    fSeekStreamIndex = fVideoStreamIndex = -1;
    fFrameRate = {0, 0};
    fEndReached = fDraining = fAtDataStart = false;
    ResetVideoState();
    fPreviousFrameTime = AV_NOPTS_VALUE;
    CloseVideoDecoder();
    TCustomDecoder::CloseFile();
}

void TFFDecoder::CloseVideoDecoder() {
    fVideoCodec.reset();
    fVideoCodecStream = -1;
}

void TFFDecoder::ResetVideoState() {
    if (FrameTime != AV_NOPTS_VALUE)
        fPreviousFrameTime = FrameTime;
    KeyFrame = false;
    PictureType = AV_PICTURE_TYPE_NONE;
    FrameTime = fLastPacketDts = fLastPacketPts = AV_NOPTS_VALUE;
    fLastPacketPos = -1;
    fPictureReady = fPictureHeld = false;
    if (fPicture)
        FFAVUtil.av_frame_unref(fPicture.get());
}

// A single still image ("png_pipe" and its siblings) or an image sequence ("image2"): decoded
// once, never sought.
bool TFFDecoder::IsStillImage() const {
    const std::string name = platform::LowerCase(FormatContext()->iformat->name);
    return name == "image2" || name.ends_with("_pipe");
}

// The checks that Seek and Decode share: true (logged) without a file; raises for an adopted
// context.
bool TFFDecoder::RefusedWithoutOwnFile() {
    if (!FormatContext()) {
        SetLastError(AV_LOG_WARNING, "file not loaded.");
        return true;
    }
    if (!OwnsContext()) {
        SetLastError(AV_LOG_WARNING, kReadOnly);
        throw platform::Exception(kReadOnly);
    }
    return false;
}

void TFFDecoder::LogDecode(int avLevel, const char* pattern) {
    SetLastErrorFmt(avLevel, pattern, kClassName, kDecodeSender);
}

// Whether a seek to the start goes back to where the data begins, where a fresh read begins,
// rather than searching by time. A stream whose timestamps tell no start (a raw H.264
// stream's packets carry no time) cannot be searched by time. A format that indexes its
// stream only as it reads it (a raw MPEG-4 stream) holds no entry for a first picture whose
// decoding time lies before the start, and a format whose times may jump (a transport
// stream) is searched by decoding times, which lie before the first picture's time by the
// pictures its decoder holds back: searched by time, both land past the first key frame.
// Ogg, whose times may jump too, keeps its search by time, as ffplay keeps it.
bool TFFDecoder::StartsAtItsData() const {
    const AVInputFormat* format = FormatContext()->iformat;
    if (format->flags & AVFMT_NO_BYTE_SEEK)
        return false;
    return (format->flags & AVFMT_GENERIC_INDEX) ||
           ((format->flags & AVFMT_TS_DISCONT) && std::string_view(format->name) != "ogg");
}

bool TFFDecoder::Seek(uint8_t Flags, int64_t Timestamp) {
    if (RefusedWithoutOwnFile())
        return false;
    if (IsStillImage()) {
        SetLastError(AV_LOG_INFO, "\"image2\" format cannot to be seeked.");
        return false;
    }
    AVFormatContext* context = FormatContext();
    if (context->pb)
        Log(AV_LOG_DEBUG, platform::Format("%s.%s: current position %d bytes", kClassName,
                                           kSeekSender, BytePosition(context)));
    Rewind();
    if (SeekInput(Flags, Timestamp) < 0) {
        if (Flags & AVSEEK_FLAG_BYTE)
            SetLastErrorFmt(AV_LOG_ERROR, "%s.%s: could not seek to position %d bytes", kClassName,
                            kSeekSender, Timestamp);
        else
            SetLastErrorFmt(AV_LOG_ERROR, "%s.%s: could not seek to position %0.3f seconds",
                            kClassName, kSeekSender, double(Timestamp) / kTimeBase);
        return false;
    }
    if ((Flags & AVSEEK_FLAG_BACKWARD) && !(Flags & AVSEEK_FLAG_BYTE) && Timestamp > 0)
        SettleAtOrBefore(Flags, Timestamp);
    if (context->pb)
        Log(AV_LOG_DEBUG, platform::Format("%s.%s: seek to position %d bytes", kClassName,
                                           kSeekSender, BytePosition(context)));
    return true;
}

int64_t TFFDecoder::FrameDuration() const {
    return fFrameRate.num != 0 && fFrameRate.den != 0 ? kTimeBase * fFrameRate.den / fFrameRate.num
                                                      : 40000;
}

void TFFDecoder::Rewind() {
    if (fVideoCodec)
        FFAVCodec.avcodec_flush_buffers(fVideoCodec.get());
    fEndReached = fDraining = false;
    ResetVideoState();
}

int TFFDecoder::SeekInput(uint8_t Flags, int64_t Timestamp) {
    AVFormatContext* context = FormatContext();
    int64_t target = Timestamp;
    if (Timestamp == 0 && fFrameRate.den != 0 && fSeekStreamIndex >= 0 &&
        Stream(fSeekStreamIndex)->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        target -= FrameDuration() / 2;
    }
    int64_t start = AV_NOPTS_VALUE;
    if (!(Flags & AVSEEK_FLAG_BYTE)) {
        start = context->start_time;
        if (fSeekStreamIndex >= 0) {
            const AVStream* st = Stream(fSeekStreamIndex);
            target = FFAVUtil.av_rescale_q(target, AV_TIME_BASE_Q, st->time_base);
            start = st->start_time;
        }
        if (start != AV_NOPTS_VALUE)
            target += start;
    }
    const bool startByPosition = !(Flags & AVSEEK_FLAG_BYTE) && Timestamp <= 0 &&
                                 (start == AV_NOPTS_VALUE || StartsAtItsData());

    StartReadClock();
    const int flags = Flags & 15;
    int result = startByPosition ? FFAVFormat.av_seek_frame(context, -1, 0, AVSEEK_FLAG_BYTE) : -1;
    fAtDataStart = result >= 0;
    if (result < 0)
        result = FFAVFormat.av_seek_frame(context, fSeekStreamIndex, target, flags);
    if (result < 0)
        result = FFAVFormat.av_seek_frame(context, fSeekStreamIndex, target,
                                          flags ^ AVSEEK_FLAG_BACKWARD);
    return result;
}

// The picture at a time is the latest key frame at or before it, as an index finds it. A
// demuxer without an index of key frames (a transport or program stream, FLV without one)
// seeks by estimating where the time lies in the file and may land anywhere around it, and
// decoding from there gives pictures without their references. The key frame is therefore
// found from the packets' key flags and times, without decoding: the packets from where a seek
// lands up to the target are read, going back from the target twice as far each time (a
// second, two, four ... down to the stream's start), and the first stretch that holds a key
// packet at or before the target holds the latest one. Each stretch reads only up to where
// the one before it began, so that the bytes read stay near the distance from that key frame
// to the target, and the stretches are counted by the doubling, whatever the file's times say.
// Only that packet's picture is then decoded and held for the next Decode. Where the demuxer
// seeks by the file's own index and lands on a key packet at or before the target, that one
// stands at once. At or after the container's end the last key packet stands; with none at or
// before the target the first one after it does, and with no key packet at all the first
// picture.
void TFFDecoder::SettleAtOrBefore(uint8_t Flags, int64_t Timestamp) {
    if (FirstVideoStreamIndex < 0 || !ChooseVideoStream(-1) || !OpenVideoDecoder())
        return; // nothing to decode: the caller's Decode tells why
    const AVStream* st = Stream(fVideoStreamIndex);
    const int64_t duration = FormatContext()->duration;
    const bool atEnd = duration != AV_NOPTS_VALUE && Timestamp >= duration;
    int64_t lastTime = atEnd ? AV_NOPTS_VALUE
                             : FFAVUtil.av_rescale_q(Timestamp, AV_TIME_BASE_Q, st->time_base) +
                                   (st->start_time != AV_NOPTS_VALUE ? st->start_time : 0);
    // A key packet whose own picture does not come first from the decoder (the file calls a
    // picture a key frame that is none) is passed over: the search goes on before it.
    bool landed = true; // the input is where the seek to Timestamp left it
    for (int tried = 0; tried < kMaxKeyPackets; ++tried) {
        int64_t window = 0;
        const TKeyPacket key = FindLatestKeyPacket(Flags, Timestamp, lastTime, landed, window);
        landed = false;
        if (!key.Found)
            break;
        // A picture whose packet tells no presentation time may yet be shown after the time.
        if (DecodeKeyPacket(Flags, window, key) &&
            (key.Later || lastTime == AV_NOPTS_VALUE || FrameTime == AV_NOPTS_VALUE ||
             FrameTime <= Timestamp)) {
            fPictureHeld = true;
            return;
        }
        const int64_t shown = ShownAt(key.Dts, key.Pts);
        if (key.Later || shown == AV_NOPTS_VALUE)
            break;
        lastTime = shown - 1;
    }
    // No key frame: what the decoder gave stands, else the first picture.
    if (!fPictureReady) {
        Rewind();
        if (SeekInput(Flags, 0) < 0 || !DecodeNextPicture())
            return;
    }
    fPictureHeld = true;
}

TFFDecoder::TKeyPacket TFFDecoder::FindLatestKeyPacket(uint8_t Flags, int64_t Timestamp,
                                                       int64_t LastTime, bool Landed,
                                                       int64_t& Window) {
    int64_t landing = -1;
    if (Landed && SeeksByFileIndex()) {
        const TKeyPacket key = FindKeyPacket(LastTime, -1, ksLanding, landing);
        Window = Timestamp;
        if (key.Found)
            return key;
        Landed = false;
    }
    int64_t stop = -1; // where the stretch read last began
    for (int64_t back = 0;;) {
        Window = Timestamp - back;
        if (Landed || (Rewind(), SeekInput(Flags, Window) >= 0)) {
            landing = -1;
            const TKeyPacket key = FindKeyPacket(LastTime, stop, ksLatest, landing);
            if (key.Found)
                return key;
            if (landing >= 0)
                stop = stop >= 0 ? std::min(stop, landing) : landing;
        }
        Landed = false;
        if (Window == 0)
            break;
        back = back == 0 ? std::min<int64_t>(kTimeBase, Timestamp)
                         : (back > Timestamp / 2 ? Timestamp : back * 2);
    }
    // None at or before the time: the first one after it.
    Rewind();
    if (SeekInput(Flags, 0) < 0)
        return {};
    TKeyPacket first = FindKeyPacket(AV_NOPTS_VALUE, -1, ksFirst, landing);
    first.Later = true;
    return first;
}

bool TFFDecoder::SeeksByFileIndex() const {
    const AVInputFormat* format = FormatContext()->iformat;
    return !(format->flags & (AVFMT_GENERIC_INDEX | AVFMT_TS_DISCONT)) &&
           FFAVFormat.avformat_index_get_entries_count(Stream(fVideoStreamIndex)) > 0;
}

TFFDecoder::TKeyPacket TFFDecoder::FindKeyPacket(int64_t LastTime, int64_t StopPos,
                                                 TKeySearch Search, int64_t& Landing) {
    AVFormatContext* context = FormatContext();
    AVPacket* packet = fPacket.get();
    TKeyPacket found;
    int64_t videoPos = -1; // of the last video packet that had one
    for (bool reading = true; reading;) {
        StartReadClock();
        if (FFAVFormat.av_read_frame(context, packet) < 0)
            break;
        const int64_t pos = packet->pos;
        if (pos >= 0)
            Landing = Landing >= 0 ? std::min(Landing, pos) : pos;
        if (packet->stream_index == fVideoStreamIndex && !(StopPos >= 0 && pos >= StopPos)) {
            const int64_t decoded = DecodedAt(packet->dts, packet->pts);
            const int64_t shown = ShownAt(packet->dts, packet->pts);
            const bool bounded = LastTime != AV_NOPTS_VALUE && Search != ksFirst;
            const bool key = packet->flags & AV_PKT_FLAG_KEY;
            if (pos >= 0)
                videoPos = pos;
            if (key && !(bounded && shown != AV_NOPTS_VALUE && shown > LastTime))
                found = {true, pos, videoPos, packet->dts, packet->pts};
            // Packets decoded after this one are shown after the time too.
            const bool late = bounded && decoded != AV_NOPTS_VALUE && decoded > LastTime;
            reading = Search == ksFirst
                          ? !key
                          : Search == ksLatest && !late && !(key && decoded == AV_NOPTS_VALUE);
        } else {
            reading = !(StopPos >= 0 && pos >= StopPos);
        }
        FFAVCodec.av_packet_unref(packet);
    }
    return found;
}

bool TFFDecoder::DecodeKeyPacket(uint8_t Flags, int64_t WindowTime, const TKeyPacket& Key) {
    // A demuxer that reads from any byte position goes straight to the packet; one that seeks
    // by its index lands again where the stretch began.
    AVFormatContext* context = FormatContext();
    Rewind();
    StartReadClock();
    bool sent = !SeeksByFileIndex() && Key.From >= 0 &&
                !(context->iformat->flags & AVFMT_NO_BYTE_SEEK) &&
                FFAVFormat.av_seek_frame(context, -1, Key.From, AVSEEK_FLAG_BYTE) >= 0 &&
                SendKeyPacket(Key);
    if (!sent) {
        Rewind();
        sent = SeekInput(Flags, WindowTime) >= 0 && SendKeyPacket(Key);
    }
    if (!sent)
        return false;
    // Pictures that come before the key frame's own (shown before it, decoded after it, without
    // their earlier references) are passed over.
    for (int picture = 0; picture < kMaxLeadingPictures && DecodeNextPicture(); ++picture) {
        if (!KeyFrame)
            continue;
        // The picture's own time tells it (its decoding time is that of the packet that
        // released it); without one, the first key picture is taken for the packet's.
        if (Key.Pts != AV_NOPTS_VALUE && fLastPacketPts != AV_NOPTS_VALUE &&
            fLastPacketPts != Key.Pts)
            return false;
        // A picture drained from the decoder may come without its packet's time.
        const int64_t keyTime = DecodedAt(Key.Dts, Key.Pts);
        if (FrameTime == AV_NOPTS_VALUE && keyTime != AV_NOPTS_VALUE) {
            const AVStream* st = Stream(fVideoStreamIndex);
            FrameTime = FFAVUtil.av_rescale_q(
                keyTime - (st->start_time != AV_NOPTS_VALUE ? st->start_time : 0), st->time_base,
                AV_TIME_BASE_Q);
        }
        return true;
    }
    return false;
}

bool TFFDecoder::SendKeyPacket(const TKeyPacket& Key) {
    AVFormatContext* context = FormatContext();
    AVPacket* packet = fPacket.get();
    for (;;) {
        StartReadClock();
        if (FFAVFormat.av_read_frame(context, packet) < 0)
            return false;
        bool sent = false, passed = false;
        if (packet->stream_index == fVideoStreamIndex) {
            // The packet is known by its position or by its times.
            const int64_t decoded = DecodedAt(packet->dts, packet->pts);
            const int64_t keyDecoded = DecodedAt(Key.Dts, Key.Pts);
            const bool timed = decoded != AV_NOPTS_VALUE && keyDecoded != AV_NOPTS_VALUE;
            const bool placed = Key.Pos >= 0 && packet->pos >= 0;
            if ((packet->flags & AV_PKT_FLAG_KEY) &&
                ((placed && packet->pos == Key.Pos) ||
                 (packet->dts == Key.Dts && packet->pts == Key.Pts && (timed || !placed)))) {
                FFAVCodec.avcodec_send_packet(fVideoCodec.get(), packet);
                sent = true;
            } else {
                passed = timed ? decoded > keyDecoded : placed && packet->pos > Key.Pos;
            }
        }
        FFAVCodec.av_packet_unref(packet);
        if (sent || passed)
            return sent;
    }
}

bool TFFDecoder::ChooseVideoStream(int index) {
    if (RefusedWithoutOwnFile())
        return false;
    if (index == -1) {
        index = fVideoStreamIndex != -1 ? fVideoStreamIndex : FirstVideoStreamIndex;
        if (index == -1) {
            SetLastError(AV_LOG_ERROR, "no video stream.");
            return false;
        }
    } else if (index < 0 || index >= StreamCount) {
        SetLastErrorFmt(AV_LOG_ERROR, "stream index #%d is invalid.", index);
        return false;
    } else if (Stream(index)->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
        SetLastErrorFmt(AV_LOG_ERROR, "stream #%d is not video stream.", index);
        return false;
    }
    if (index != fVideoStreamIndex) {
        ResetVideoState();
        AVStream* st = Stream(index);
        const AVRational codecTimeBase = FFAVFormat.av_stream_get_codec_timebase(st);
        const AVRational base = st->r_frame_rate;
        if (st->avg_frame_rate.num != 0 && st->avg_frame_rate.den != 0) {
            fFrameRate = st->avg_frame_rate;
        } else if (codecTimeBase.num == base.den && codecTimeBase.den == base.num &&
                   codecTimeBase.num != 0) {
            fFrameRate = {codecTimeBase.den, codecTimeBase.num};
        } else {
            Log(AV_LOG_INFO,
                platform::Format(
                    "Seems stream %d codec frame rate differs from container frame "
                    "rate: %2.2f (%d/%d) -> %2.2f (%d/%d)",
                    index, codecTimeBase.num ? double(codecTimeBase.den) / codecTimeBase.num : 0.0,
                    codecTimeBase.den, codecTimeBase.num, base.den ? av_q2d(base) : 0.0, base.num,
                    base.den));
            fFrameRate = base;
        }
        fVideoStreamIndex = fSeekStreamIndex = index;
    }
    return true;
}

bool TFFDecoder::OpenVideoDecoder() {
    const AVCodecParameters* par = Stream(fVideoStreamIndex)->codecpar;
    if (par->width == 0 || par->height == 0) {
        SetLastError(AV_LOG_ERROR, "frame size of codec is invalid.");
        return false;
    }
    if (fVideoCodec && fVideoCodecStream == fVideoStreamIndex)
        return true;
    CloseVideoDecoder();
    const AVCodec* codec = FFAVCodec.avcodec_find_decoder(par->codec_id);
    if (!codec) {
        SetLastErrorFmt(AV_LOG_ERROR, "Unsupported codec (id=%d) for input file stream #%d",
                        int(par->codec_id), fVideoStreamIndex);
        return false;
    }
    fVideoCodec.reset(FFAVCodec.avcodec_alloc_context3(codec));
    if (!fVideoCodec || FFAVCodec.avcodec_parameters_to_context(fVideoCodec.get(), par) < 0 ||
        ((fVideoCodec->thread_count = 1),
         (fVideoCodec->pkt_timebase = Stream(fVideoStreamIndex)->time_base),
         FFAVCodec.avcodec_open2(fVideoCodec.get(), codec, nullptr) < 0)) {
        fVideoCodec.reset();
        SetLastErrorFmt(AV_LOG_ERROR, "Error while opening codec for input file stream #%d",
                        fVideoStreamIndex);
        return false;
    }
    fVideoCodecStream = fVideoStreamIndex;
    if (!fFrame) {
        fFrame.reset(FFAVUtil.av_frame_alloc());
        fPicture.reset(FFAVUtil.av_frame_alloc());
        fPacket.reset(FFAVCodec.av_packet_alloc());
    }
    return true;
}

bool TFFDecoder::Decode(int StreamIndex) {
    if (!ChooseVideoStream(StreamIndex))
        return false;
    if (fPictureReady && IsStillImage())
        return true;
    if (fPictureHeld) {
        fPictureHeld = false;
        return true;
    }
    if (fEndReached && fDraining) {
        LogDecode(AV_LOG_INFO, "%s.%s: stream eof reached.");
        return false;
    }
    if (!OpenVideoDecoder())
        return false;
    return DecodeNextPicture();
}

bool TFFDecoder::DecodeNextPicture() {
    AVFormatContext* context = FormatContext();
    AVCodecContext* codec = fVideoCodec.get();
    for (;;) {
        const int received = FFAVCodec.avcodec_receive_frame(codec, fFrame.get());
        if (received >= 0) {
            StorePicture();
            return true;
        }
        if (received == AVERROR_EOF || fDraining) {
            fEndReached = fDraining = true;
            LogDecode(AV_LOG_INFO, "%s.%s: stream eof reached.");
            return false;
        }
        // The decoder wants input (or rejected what it had): read the next packet.
        StartReadClock();
        const int read = FFAVFormat.av_read_frame(context, fPacket.get());
        if (read == AVERROR(EAGAIN)) {
            LogDecode(AV_LOG_INFO, "%s.%s: no data, please try again.");
            return false;
        }
        if (read < 0) {
            const bool endOfFile = read == AVERROR_EOF || read == AVERROR(EPIPE) ||
                                   (context->pb && context->pb->eof_reached);
            if (!endOfFile) {
                SetLastErrorFmt(AV_LOG_INFO, "%s.%s: unknown error #%d.", kClassName, kDecodeSender,
                                read);
                return false;
            }
            // The input has ended: an empty packet makes the decoder release what it holds.
            fDraining = true;
            FFAVCodec.avcodec_send_packet(codec, nullptr);
            continue;
        }
        // A packet the decoder refuses is skipped, as a damaged picture would be.
        if (fPacket->stream_index == fVideoStreamIndex)
            FFAVCodec.avcodec_send_packet(codec, fPacket.get());
        FFAVCodec.av_packet_unref(fPacket.get());
    }
}

void TFFDecoder::StorePicture() {
    AVFrame* frame = fFrame.get();
    const AVStream* st = Stream(fVideoStreamIndex);
    Log(AV_LOG_DEBUG, platform::Format("pkt.st_idx=%d, dts=%d, pts=%d, flags=%d, pict_type=%d(%s)",
                                       fVideoStreamIndex, frame->pkt_dts, frame->pts, frame->flags,
                                       int(frame->pict_type), PictureTypeName(frame->pict_type)));
    KeyFrame = frame->key_frame != 0;
    PictureType = frame->pict_type;

    int64_t source = frame->pkt_dts;
    if (source == AV_NOPTS_VALUE)
        source = frame->pts;
    int64_t guess = AV_NOPTS_VALUE;
    if (source == AV_NOPTS_VALUE && fDraining && FrameTime != AV_NOPTS_VALUE &&
        fPreviousFrameTime != AV_NOPTS_VALUE)
        guess = 2 * FrameTime - fPreviousFrameTime;
    if (FrameTime != AV_NOPTS_VALUE)
        fPreviousFrameTime = FrameTime;
    if (source == AV_NOPTS_VALUE) {
        // The first picture after a seek to the data's start is the stream's start.
        FrameTime = fAtDataStart ? 0 : guess;
    } else {
        if (st->start_time != AV_NOPTS_VALUE)
            source -= st->start_time;
        FrameTime = FFAVUtil.av_rescale_q(source, st->time_base, AV_TIME_BASE_Q);
        Log(AV_LOG_DEBUG, platform::Format("decode PTS: %0.3f", double(FrameTime) / kTimeBase));
    }
    fLastPacketDts = frame->pkt_dts;
    fLastPacketPts = frame->pts;
    fLastPacketPos = frame->pkt_pos;
    fAtDataStart = false;

    // The stored picture keeps a reference of its own; the next frame is received afresh.
    FFAVUtil.av_frame_unref(fPicture.get());
    FFAVUtil.av_frame_move_ref(fPicture.get(), frame);
    fPictureReady = true;
}

bool TFFDecoder::CopyToBitmap(platform::TBitmap& Bitmap) {
    if (!fPictureReady) {
        SetLastError(AV_LOG_ERROR, "picture not ready, please decode first");
        return false;
    }
    const AVFrame* picture = fPicture.get();
    TFFPicture planes;
    std::copy(picture->data, picture->data + AV_NUM_DATA_POINTERS, planes.data);
    std::copy(picture->linesize, picture->linesize + AV_NUM_DATA_POINTERS, planes.linesize);
    if (fConverter.ConvertToBitmap(planes, static_cast<AVPixelFormat>(picture->format), true,
                                   picture->height, picture->width)) {
        Bitmap.Assign(fConverter.Bitmap());
        return true;
    }
    Bitmap.SetSize(picture->width, picture->height);
    platform::TCanvas& canvas = Bitmap.Canvas();
    canvas.Brush().Color = platform::clBlack;
    canvas.Brush().Style = platform::bsSolid;
    canvas.FillRect(platform::Rect(0, 0, picture->width, picture->height));
    SetLastError(AV_LOG_ERROR, fConverter.ErrorText());
    return false;
}

} // namespace engine
