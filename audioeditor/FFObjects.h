#pragma once

// Owning wrappers of the media libraries' objects the editor uses, each freed through the
// engine's slot tables, and the library start the editor's file work needs.
#include <memory>
#include <string>

#include "engine/FFEntries.h"

namespace audioeditor {

struct TFormatInputDeleter {
    void operator()(AVFormatContext* context) const {
        engine::FFAVFormat.avformat_close_input(&context);
    }
};
struct TFormatOutputDeleter {
    void operator()(AVFormatContext* context) const {
        if (context->pb)
            engine::FFAVFormat.avio_closep(&context->pb);
        engine::FFAVFormat.avformat_free_context(context);
    }
};
struct TCodecContextDeleter {
    void operator()(AVCodecContext* context) const {
        engine::FFAVCodec.avcodec_free_context(&context);
    }
};
struct TPacketDeleter {
    void operator()(AVPacket* packet) const { engine::FFAVCodec.av_packet_free(&packet); }
};
struct TFrameDeleter {
    void operator()(AVFrame* frame) const { engine::FFAVUtil.av_frame_free(&frame); }
};
struct TSwrDeleter {
    void operator()(SwrContext* context) const { engine::FFSwResample.swr_free(&context); }
};
struct TAudioFifoDeleter {
    void operator()(AVAudioFifo* fifo) const { engine::FFAVUtil.av_audio_fifo_free(fifo); }
};
struct TDictionaryDeleter {
    void operator()(AVDictionary* dictionary) const { engine::FFAVUtil.av_dict_free(&dictionary); }
};

using TFormatInput = std::unique_ptr<AVFormatContext, TFormatInputDeleter>;
using TFormatOutput = std::unique_ptr<AVFormatContext, TFormatOutputDeleter>;
using TCodecContext = std::unique_ptr<AVCodecContext, TCodecContextDeleter>;
using TPacket = std::unique_ptr<AVPacket, TPacketDeleter>;
using TFrame = std::unique_ptr<AVFrame, TFrameDeleter>;
using TSwr = std::unique_ptr<SwrContext, TSwrDeleter>;
using TAudioFifo = std::unique_ptr<AVAudioFifo, TAudioFifoDeleter>;

// Loads the media libraries the editor needs (codecs, formats, utilities, resampler) through
// the engine's loader when the program has not done so; raises platform::Exception with the
// loader's text when they cannot be loaded.
void EnsureMediaLibraries();

// The media libraries' text for an error code.
std::string FFErrorString(int code);

// A layout of `channels` channels in the default order (mono, stereo, 5.1 ...).
AVChannelLayout DefaultLayout(int channels);

// A file name as a URL of the file protocol, so that a ':' in the name is never taken for a
// protocol prefix.
std::string FileUrl(const std::string& fileName);

} // namespace audioeditor
