#pragma once

#include "engine/FFmpegOpt.h"
#include "support/MediaFixtures.h"

#include <map>
#include <string>
#include <vector>

namespace test {

// Loads them as a member, ahead of members that need them.
struct TMediaLibraries {
    TMediaLibraries() { LoadMediaLibraries(); }
};

// A task whose hook handlers record their calls.
class TTestTask : public engine::TCustomFFmpegOpt {
public:
    TTestTask() { BuildOptionTable(); }
    int OptVHook(const std::string& name, const std::string& arg) override {
        HookCalls.push_back(name + "=" + arg);
        return 0;
    }
    int OptVideoHookBitsPixel(const std::string& name, const std::string& arg) override {
        HookCalls.push_back(name + "=" + arg);
        return arg == "32" ? 0 : AVERROR(EINVAL);
    }
    std::vector<std::string> HookCalls;
};

// The video hook plug-ins built for the tests (tests/engine/plugins), by file name.
std::string VideoHookPlugin(const std::string& fileName);

// A counter or text that a test plug-in exports, once its library is mapped (else a value of
// its own, and the test fails).
void* PluginSymbol(const std::string& library, const char* name);
template <typename T> T& PluginValue(const std::string& library, const char* name) {
    static T none{};
    void* value = PluginSymbol(library, name);
    return value ? *static_cast<T*>(value) : none;
}

// Small media files written byte by byte: a YUV4MPEG2 clip of gray frames at a frame rate
// given as "num:den", and a mono 16-bit WAV file of silence.
std::string WriteY4m(const std::string& path, const char* rate, int frames);
std::string WriteWav(const std::string& path, int sampleRate, int channels, int samples);

// The pieces of text in tests/engine/ref/ffmpeg-<generation>/<name> for the FFmpeg generation
// the tests run against, by section ("[section]" lines). Each piece is a quoted line in which
// \r, \n, \" and \\ stand for themselves; "#" lines are comments. Fails the test when the file
// cannot be read.
std::map<std::string, std::vector<std::string>> ReferencePieces(const std::string& name);

} // namespace test
