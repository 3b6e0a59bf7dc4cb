#pragma once

// Stand-ins for the base component, logger, loader check, file utilities and option holder
// that the decoder stands on, until those units are in this tree. Replaced by
// FFBaseComponent.h, FFLog.h, FFLoad.h, MyUtils.h and FFUtils.h.

#include "engine/FFEntries.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class TObject {
public:
    virtual ~TObject() = default;
};

class TFFBaseComponent : public TObject {
public:
    std::string About;
    int32_t ReadTimeout = 30000;
    int32_t WriteTimeout = 30000;
};

enum TLogLevel : uint8_t {
    llQuiet,
    llPanic,
    llFatal,
    llError,
    llWarning,
    llInfo,
    llVerbose,
    llDebug
};
inline TLogLevel AvLevelToLogLevel(int value) {
    const int level = value / 8 + 1;
    return TLogLevel(level < 0 ? 0 : level > 7 ? 7 : level);
}
struct TFFLogger {
    void Log(TObject*, TLogLevel, const std::string&) {}
};
inline TFFLogger* FFLoggerInstance() {
    static TFFLogger logger;
    return &logger;
}

using TLibrarySet = uint8_t;
constexpr TLibrarySet FF_DECODER_LIBRARIES = 0xF9;
struct TFFLoader {
    void CheckLibraries(TLibrarySet) const {
        if (!FFAVFormat.avformat_open_input)
            throw platform::Exception("Library avformat not loaded.");
    }
};
inline TFFLoader& FFLoader() {
    static TFFLoader loader;
    return loader;
}

inline bool WideFileExists(const std::string& name) {
    std::error_code error;
    return std::filesystem::is_regular_file(name, error);
}
inline int64_t WideFileSizeByName(const std::string& name) {
    std::error_code error;
    const auto size = std::filesystem::file_size(name, error);
    return error ? -1 : int64_t(size);
}
inline std::string FileSizeText(int64_t size) {
    if (size <= 1024)
        return platform::Format("%d Byte", size);
    if (size <= 1048576)
        return platform::Format("%.2f KB", size / 1024.0);
    if (size <= 1073741824)
        return platform::Format("%.2f MB", size / 1048576.0);
    return platform::Format("%.2f GB", size / 1073741824.0);
}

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
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    FFAVUtil.av_strerror(code, text, sizeof(text));
    return name.empty() ? text : name + ": " + text;
}

} // namespace engine
