#pragma once

// The decoder component. TCustomDecoder opens one media file (or adopts a format context that
// the encoder opened), counts its streams and describes the file, its streams and metadata as
// records and as a multi-line text; TFFDecoder adds seeking, decoding one video picture and
// copying it into a bitmap.
//
// A decoder is used by one thread at a time. Failures answer false, an empty text or a record
// of starting values and leave their text in LastErrMsg (also logged); only CheckLibraries and
// the seek and decode of an adopted context raise.

#include "engine/FFBaseComponent.h"
#include "engine/FFEntries.h"
#include "engine/FFFormatConverter.h"
#include "engine/FFUtils.h"

#include "platform/rtl/Format.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace engine {

// File information; StartTime is AV_NOPTS_VALUE when unknown, the other numbers -1 without a
// file.
struct TFileStreamInfo {
    int64_t StartTime = AV_NOPTS_VALUE; // microseconds
    int64_t Duration = -1;              // microseconds
    int32_t BitRate = -1;               // bits per second, 0 when unknown
    int32_t Year = -1;
    int32_t Track = -1;
    std::string Title, Author, Copyright, Comment, Album, Genre;
};

// StartTime and Duration in the stream's time base as stored (AV_NOPTS_VALUE when unknown);
// the US values in microseconds, -1 when unknown.
struct TAudioStreamInfo {
    std::string Language;
    std::string CodecName;
    int64_t StartTime = -1;
    int64_t StartTimeUS = -1;
    int64_t Duration = -1;
    int64_t DurationUS = -1;
    int32_t BitRate = -1;
    int32_t Channels = -1;
    int32_t SampleRate = -1;
    int32_t SampleFormat = -1;
};

struct TVideoStreamInfo {
    std::string Language;
    std::string CodecName;
    int64_t StartTime = -1;
    int64_t StartTimeUS = -1;
    int64_t Duration = -1;
    int64_t DurationUS = -1;
    int32_t BitRate = -1;
    int32_t Height = -1;
    int32_t Width = -1;
    float SAR = -1.0f;
    float DAR = -1.0f;
    AVRational SARRational{0, 1};
    AVRational DARRational{0, 1};
    int32_t PixelFormat = -1;
    AVRational FrameRate{0, 1};
    std::optional<TDisplayMatrix> DisplayMatrix; // the track's orientation, when it has one
};

// Called with the opened context before its streams are probed.
using TBeforeFindStreamInfoEvent =
    std::function<void(TObject* Sender, AVFormatContext* AFormatContext)>;

// The name of the codec of the parameters: the decoder's (or encoder's) name, with its long
// name in brackets; else the codec tag as text.
std::string CodecNameText(const AVCodecParameters* parameters, bool encoder);

// Times in microseconds as texts: "hh:mm:ss.mmm" of the time plus 5 ms ("N/A" for
// AV_NOPTS_VALUE), and seconds with six decimals ("-0.500000").
std::string FFTimeText(int64_t microseconds);
std::string FFStartText(int64_t microseconds);

class TCustomDecoder : public TFFBaseComponent {
public:
    TCustomDecoder();
    ~TCustomDecoder() override;
    TCustomDecoder(const TCustomDecoder&) = delete;
    TCustomDecoder& operator=(const TCustomDecoder&) = delete;

    // Opens FileName with the named input format (empty: detected) and the options' format,
    // codec and scaler options, which are emptied afterwards whatever the answer.
    bool LoadFile(const std::string& FileName, const std::string& FormatName = "");
    // Closes the file (an adopted context is only forgotten).
    virtual void CloseFile();
    // Adopts a context that someone else opened and closes; the decoder never closes it.
    virtual void SetFormatContext(AVFormatContext* context);
    // Recounts the streams of the current context.
    virtual void UpdateStreamInfo();

    void GetFileStreamInfo(TFileStreamInfo& info);
    // Index -1 is the first stream of the kind.
    void GetAudioStreamInfo(int index, TAudioStreamInfo& info);
    void GetFirstAudioStreamInfo(TAudioStreamInfo& info) { GetAudioStreamInfo(-1, info); }
    void GetVideoStreamInfo(int index, TVideoStreamInfo& info);
    void GetFirstVideoStreamInfo(TVideoStreamInfo& info) { GetVideoStreamInfo(-1, info); }
    // The open file described in lines that end in CR LF.
    std::string GetFormatText();
    std::string GetFileName();
    bool IsVideoStream(int index);
    // Raises "Library %s not loaded." unless the decoder's libraries are loaded.
    void CheckLibraries() const;

    AVFormatContext* FormatContext() const { return fFormatContext; }
    // Options for the next LoadFile.
    TFFOptions& Options() { return *fOptions; }

    bool TriggerEventInMainThread = true;
    TBeforeFindStreamInfoEvent OnBeforeFindStreamInfo;

    std::string LastErrMsg;
    int64_t FileSize = -1;
    int32_t StreamCount = -1;
    int32_t ProgramCount = -1;
    int32_t AudioStreamCount = -1;
    int32_t VideoStreamCount = -1;
    int32_t SubtitleStreamCount = -1;
    int32_t FirstAudioStreamIndex = -1;
    int32_t FirstVideoStreamIndex = -1;
    int32_t FirstSubtitleStreamIndex = -1;

protected:
    // Stores text in LastErrMsg and logs it at the media library level avLevel.
    void SetLastError(int avLevel, const std::string& text);
    template <typename... Args>
    void SetLastErrorFmt(int avLevel, std::string_view pattern, const Args&... args) {
        SetLastError(avLevel, platform::Format(pattern, args...));
    }
    void Log(int avLevel, const std::string& text);
    // Starts the clock against which the interrupt callback measures ReadTimeout.
    void StartReadClock();
    // After a successful open: the scaler options given for it (a context holding them).
    virtual void TakeScalerOptions(const SwsContext* /*options*/) {}
    bool OwnsContext() const { return fOwnsContext; }
    AVStream* Stream(int index) const { return fFormatContext->streams[index]; }
    // The stream index for a stream information call, or -1 with the error set.
    int InfoStreamIndex(int index, AVMediaType type, int first);

private:
    static int InterruptCallback(void* decoder);
    bool FailLoad(const std::string& text);

    AVFormatContext* fFormatContext = nullptr;
    std::unique_ptr<TFFOptions> fOptions;
    bool fOwnsContext = false;
    std::string fForcedFormat;
    int64_t fReadClock = 0;
};

class TFFDecoder : public TCustomDecoder {
public:
    TFFDecoder();
    ~TFFDecoder() override;

    void CloseFile() override;
    // Seeks to Timestamp microseconds from the stream's start (a byte position with
    // AVSEEK_FLAG_BYTE). Flags: the library's seek flags 1, 2, 4 and 8. A backward seek to a
    // time after the start finds, from the packets' key flags and times, the latest key frame
    // of a video stream at or before Timestamp (at or after the container's end: the last one;
    // none before it: the first one) and decodes that one picture, with its time; the next
    // Decode answers with that picture and the one after goes on from there.
    virtual bool Seek(uint8_t Flags, int64_t Timestamp);
    // Decodes the next picture of the video stream (-1: the current, else the first).
    bool Decode(int StreamIndex = -1);
    // Makes Bitmap a copy of the decoded picture (32 bits per pixel by default, see
    // Converter()). On a conversion failure Bitmap becomes black at the picture's size; before
    // any decode it stays as it was.
    bool CopyToBitmap(platform::TBitmap& Bitmap);

    TFormatConverter& Converter() { return fConverter; }

    // Time of the decoded picture from the stream's start, microseconds (AV_NOPTS_VALUE when
    // unknown).
    int64_t FrameTime = AV_NOPTS_VALUE;
    // Of the decoded picture.
    bool KeyFrame = false;
    int PictureType = AV_PICTURE_TYPE_NONE;

protected:
    void TakeScalerOptions(const SwsContext* options) override;

private:
    // A picture's duration at the video stream's frame rate (25 per second when unknown).
    int64_t FrameDuration() const;
    // Flushes the decoder and forgets the stored picture and the end of the input.
    void Rewind();
    // A key packet of the video stream that the search found: its byte position (-1 unknown),
    // where reading finds it (its own position, else that of the video packet before it: a
    // parser gives a position to the first picture that begins in a block of the file only),
    // and its times in the stream's time base (AV_NOPTS_VALUE unknown).
    struct TKeyPacket {
        bool Found = false;
        int64_t Pos = -1;
        int64_t From = -1;
        int64_t Dts = AV_NOPTS_VALUE;
        int64_t Pts = AV_NOPTS_VALUE;
        bool Later = false; // after the time sought, none being at or before it
    };
    // What FindKeyPacket looks for: the latest key packet at or before a time; the first video
    // packet, when it is a key packet at or before the time; the first key packet.
    enum TKeySearch { ksLatest, ksLanding, ksFirst };
    // Moves the input to Timestamp (see Seek); the library's answer.
    int SeekInput(uint8_t Flags, int64_t Timestamp);
    void SettleAtOrBefore(uint8_t Flags, int64_t Timestamp);
    // Whether the demuxer seeks by an index that the file holds, which lands on the latest key
    // frame at or before the time sought.
    bool SeeksByFileIndex() const;
    // The latest key packet shown at or before LastTime (none: the last one; none there: the
    // first one), found by seeks back from Timestamp (see SettleAtOrBefore), and Window, the
    // time sought before reading it. Landed: the input is where the seek to Timestamp left it.
    TKeyPacket FindLatestKeyPacket(uint8_t Flags, int64_t Timestamp, int64_t LastTime, bool Landed,
                                   int64_t& Window);
    // Reads packets from where the input is, without decoding them, and answers the key packet
    // of the video stream that Search asks for, shown at or before LastTime (AV_NOPTS_VALUE:
    // any; ksFirst: any). Reading stops after a video packet decoded later than LastTime, at a
    // packet at or after StopPos (when not -1), at the end of the input, at a key packet
    // without times (nothing to compare: it stands), and where Search is answered. Landing
    // becomes the lowest byte position read.
    TKeyPacket FindKeyPacket(int64_t LastTime, int64_t StopPos, TKeySearch Search,
                             int64_t& Landing);
    // Moves the input to the key packet found after a seek to WindowTime and decodes from it
    // until the decoder gives a key picture; true when that is the packet's own, which is then
    // stored, with the packet's time when it has none of its own.
    bool DecodeKeyPacket(uint8_t Flags, int64_t WindowTime, const TKeyPacket& Key);
    // Reads up to the key packet, dropping the video packets before it, and sends it to the
    // decoder; false when the input passes it or ends first.
    bool SendKeyPacket(const TKeyPacket& Key);
    bool ChooseVideoStream(int index);
    bool OpenVideoDecoder();
    // Reads and decodes until the decoder gives a picture, which is stored.
    bool DecodeNextPicture();
    void CloseVideoDecoder();
    void ResetVideoState();
    void StorePicture();
    bool IsStillImage() const;
    bool StartsAtItsData() const;
    bool RefusedWithoutOwnFile();
    void LogDecode(int avLevel, const char* pattern);

    TFormatConverter fConverter;
    TAVCodecContextPtr fVideoCodec;
    int fVideoCodecStream = -1;
    int fSeekStreamIndex = -1;
    int fVideoStreamIndex = -1;
    AVRational fFrameRate{0, 0};
    bool fEndReached = false;
    bool fDraining = false;
    int64_t fLastPacketDts = AV_NOPTS_VALUE;
    int64_t fLastPacketPts = AV_NOPTS_VALUE;
    int64_t fLastPacketPos = -1;
    int64_t fPreviousFrameTime = AV_NOPTS_VALUE;
    bool fPictureReady = false;
    // The stored picture was decoded by Seek and is the next Decode's answer.
    bool fPictureHeld = false;
    // The last seek went to the data's start by position and no picture was stored since.
    bool fAtDataStart = false;
    // The stored picture (a reference of its own) and the frame being received.
    TAVFramePtr fPicture;
    TAVFramePtr fFrame;
    TPacketPtr fPacket;
};

} // namespace engine
