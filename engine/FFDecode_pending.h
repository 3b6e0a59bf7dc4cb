/*
 * Owns the library's option dictionaries and a scaler context, and turns library error codes into
 * text. A TAVDict frees its dictionary when it is destroyed or assigned to, and moving one leaves
 * the source empty, so a dictionary has one owner at a time. TFFOptions groups two of them with a
 * scaler, which stays null until Init or Reset is called.
 */
#pragma once

// Stand-ins for the option holder, its dictionaries and the error texts that the decoder
// stands on, until that unit is in this tree. Replaced by FFUtils.h.

#include "engine/FFEntries.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {

class TAVDict {
public:
    TAVDict() = default;
    explicit TAVDict(AVDictionary* dict) : fDict(dict) {}
    ~TAVDict() { Reset(); }
    TAVDict(TAVDict&& other) noexcept : fDict(other.Release()) {}
    TAVDict& operator=(TAVDict&& other) noexcept {
        Reset();
        fDict = other.Release();
        return *this;
    }
    AVDictionary* Get() const { return fDict; }
    // For library calls that replace the dictionary through its address; whatever they leave there
    // is still freed here.
    AVDictionary** Addr() { return &fDict; }
    AVDictionary* Release() {
        AVDictionary* dict = fDict;
        fDict = nullptr;
        return dict;
    }
    void Reset() { FFAVUtil.av_dict_free(&fDict); }

private:
    AVDictionary* fDict = nullptr;
};

struct TSwsContextFree {
    void operator()(SwsContext* context) const { FFSwScale.sws_freeContext(context); }
};
using TSwsContextPtr = std::unique_ptr<SwsContext, TSwsContextFree>;

class TFFOptions {
public:
    // Drops the options set so far; the old scaler is freed once the new one is made.
    void Init() {
        CurrentFormatOpts.Reset();
        CurrentCodecOpts.Reset();
        CurrentSwsOpts.reset(FFSwScale.sws_getContext(16, 16, AVPixelFormat(0), 16, 16,
                                                      AVPixelFormat(0), SWS_BICUBIC, nullptr,
                                                      nullptr, nullptr));
    }
    void Reset() { Init(); }
    TSwsContextPtr CurrentSwsOpts;
    TAVDict CurrentFormatOpts;
    TAVDict CurrentCodecOpts;
};

inline std::vector<TAVDict> SetupFindStreamInfoOpts(AVFormatContext*, const AVDictionary*) {
    return {};
}

inline std::string FFErrorText(const std::string& name, int code) {
    // Zeroed, so the text is terminated in any case.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    FFAVUtil.av_strerror(code, text, sizeof(text));
    return name.empty() ? text : name + ": " + text;
}

} // namespace engine
