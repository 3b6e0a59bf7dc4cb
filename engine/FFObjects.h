#pragma once

// The one owner of the media libraries' objects: a small owning wrapper per object kind, each
// freeing it through the loader's slot tables (so the library that made it must still be
// loaded when the wrapper lets it go), and the one routine that turns the libraries' error codes
// into text. The engine and the waveform editor both hold their library objects in these.

#include "engine/FFEntries.h"

#include <memory>
#include <string>

namespace engine {

struct TAVFrameFree {
    void operator()(AVFrame* frame) const { FFAVUtil.av_frame_free(&frame); }
};
using TAVFramePtr = std::unique_ptr<AVFrame, TAVFrameFree>;

struct TPacketFree {
    void operator()(AVPacket* packet) const { FFAVCodec.av_packet_free(&packet); }
};
using TPacketPtr = std::unique_ptr<AVPacket, TPacketFree>;

struct TAVCodecContextFree {
    void operator()(AVCodecContext* context) const { FFAVCodec.avcodec_free_context(&context); }
};
using TAVCodecContextPtr = std::unique_ptr<AVCodecContext, TAVCodecContextFree>;

// An opened input: closed with avformat_close_input.
struct TInputFormatClose {
    void operator()(AVFormatContext* context) const { FFAVFormat.avformat_close_input(&context); }
};
using TInputFormatPtr = std::unique_ptr<AVFormatContext, TInputFormatClose>;

// An output: the file I/O its open opened is closed with it (a writer may have closed it
// already, to see the close's result), then the context is freed. A borrowed context (the
// virtual outputs of joined inputs borrow output file 0's) is left alone.
struct TOutputFormatFree {
    bool Borrowed = false;
    void operator()(AVFormatContext* context) const {
        if (Borrowed)
            return;
        if (context->oformat && !(context->oformat->flags & AVFMT_NOFILE))
            FFAVFormat.avio_closep(&context->pb);
        FFAVFormat.avformat_free_context(context);
    }
};
using TOutputFormatPtr = std::unique_ptr<AVFormatContext, TOutputFormatFree>;

struct TAVIOClose {
    void operator()(AVIOContext* io) const { FFAVFormat.avio_closep(&io); }
};
using TAVIOPtr = std::unique_ptr<AVIOContext, TAVIOClose>;

struct TFilterGraphFree {
    void operator()(AVFilterGraph* graph) const { FFAVFilter.avfilter_graph_free(&graph); }
};
using TAVFilterGraphPtr = std::unique_ptr<AVFilterGraph, TFilterGraphFree>;

struct TFilterInOutFree {
    void operator()(AVFilterInOut* inout) const { FFAVFilter.avfilter_inout_free(&inout); }
};
using TAVFilterInOutPtr = std::unique_ptr<AVFilterInOut, TFilterInOutFree>;

struct TSwsContextFree {
    void operator()(SwsContext* context) const { FFSwScale.sws_freeContext(context); }
};
using TSwsContextPtr = std::unique_ptr<SwsContext, TSwsContextFree>;

struct TSwrContextFree {
    void operator()(SwrContext* context) const { FFSwResample.swr_free(&context); }
};
using TSwrContextPtr = std::unique_ptr<SwrContext, TSwrContextFree>;

struct TAudioFifoFree {
    void operator()(AVAudioFifo* fifo) const { FFAVUtil.av_audio_fifo_free(fifo); }
};
using TAudioFifoPtr = std::unique_ptr<AVAudioFifo, TAudioFifoFree>;

// An AVDictionary owned by this object and freed with av_dict_free.
class TAVDict {
public:
    TAVDict() = default;
    explicit TAVDict(AVDictionary* dict) : fDict(dict) {}
    ~TAVDict() { Reset(); }
    TAVDict(TAVDict&& other) noexcept : fDict(other.Release()) {}
    TAVDict& operator=(TAVDict&& other) noexcept;
    TAVDict(const TAVDict&) = delete;
    TAVDict& operator=(const TAVDict&) = delete;

    AVDictionary* Get() const { return fDict; }
    // For library calls that fill or replace the dictionary in place.
    AVDictionary** Addr() { return &fDict; }
    AVDictionary* Release();
    void Reset();
    bool Empty() const { return fDict == nullptr || Count() == 0; }
    int Count() const;
    // The value of key (exact case), or nullptr.
    const char* Value(const char* key) const;
    // A copy of every entry.
    TAVDict Copy() const;

private:
    AVDictionary* fDict = nullptr;
};

// The text of a library error code; with a name: name + ": " + text.
std::string FFErrorText(const std::string& name, int code);

} // namespace engine
