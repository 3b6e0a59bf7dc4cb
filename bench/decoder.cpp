// The decoder component beside the tools that do the same work, in one run:
// - probing: LoadFile, the information records and the format text, against
//   `ffprobe -show_format -show_streams`;
// - one thumbnail of a 1080p H.264 file: seek, decode and CopyToBitmap, against
//   `ffmpeg -noaccurate_seek -ss T -i F -frames:v 1 -f rawvideo -pix_fmt bgra` (both land on
//   the key frame before T and decode that one picture);
// - the picture at a slider time of long (5-minute, 320x240) files whose demuxer seeks by
//   estimates or by an index (MPEG-TS, MPEG-PS, FLV; MP4 and MKV), with a key frame every 2 s,
//   every 10 s or only at the start, at 25 %, 50 % and the end: Seek, Decode and CopyToBitmap
//   against `ffmpeg -ss T -i F -frames:v 1 -f null -` (at the end the tool is asked for 3 s
//   before it, where it still finds a picture). The files are made once by the ffmpeg tool
//   into a cache folder ($XDG_CACHE_HOME or ~/.cache, "vantrel-bench-decoder") and kept;
// - the frame converter against a bare sws_scale of the same picture into a buffer with the
//   bitmap's stride, one way and, as the video hooks use it, there and back.
// The clip is made at start-up by the ffmpeg tool in a temporary folder and removed at the end.
// The tools pay a process start per run; that is the cost the component saves the program.

#include "BenchRatio.h"

#include "engine/FFDecode.h"
#include "engine/FFSystemLibraries.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace engine;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// Key frames every 2 s: the thumbnail at 5 s decodes the key frame at 4 s.
constexpr int64_t kThumbnailTime = 5000000;

// A 10-second 1080p H.264 + AAC clip of a moving test pattern and a tone.
struct TClip {
    std::string Folder;
    std::string Path;
    bool Made = false;

    TClip() {
        Folder = (std::filesystem::temp_directory_path() /
                  ("vantrel-bench-decoder-" + std::to_string(::getpid())))
                     .string();
        std::filesystem::create_directories(Folder);
        Path = Folder + "/clip.mp4";
        const std::string command =
            "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=10"
            " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=10"
            " -c:v libx264 -preset veryfast -g 50 -pix_fmt yuv420p -c:a aac -y '" +
            Path + "'";
        Made = std::system(command.c_str()) == 0;
    }
    ~TClip() { std::filesystem::remove_all(Folder); }
};

const TClip& Clip() {
    static TClip clip;
    return clip;
}

bool Ready(benchmark::State& state) {
    if (!Clip().Made) {
        state.SkipWithError("the clip could not be made with ffmpeg");
        return false;
    }
    return true;
}

bool RunTool(benchmark::State& state, const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) == 0)
        return true;
    state.SkipWithError(("failed: " + command).c_str());
    return false;
}

void BM_ProbeEngine(benchmark::State& state) {
    if (!Ready(state))
        return;
    TFFDecoder decoder;
    for (auto _ : state) {
        if (!decoder.LoadFile(Clip().Path)) {
            state.SkipWithError(decoder.LastErrMsg.c_str());
            return;
        }
        TFileStreamInfo file;
        TVideoStreamInfo video;
        TAudioStreamInfo audio;
        decoder.GetFileStreamInfo(file);
        decoder.GetFirstVideoStreamInfo(video);
        decoder.GetFirstAudioStreamInfo(audio);
        benchmark::DoNotOptimize(decoder.GetFormatText());
        decoder.CloseFile();
    }
}
BENCHMARK(BM_ProbeEngine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProbeFFprobe(benchmark::State& state) {
    if (!Ready(state))
        return;
    const std::string command = "ffprobe -v quiet -show_format -show_streams '" + Clip().Path + "'";
    for (auto _ : state)
        if (!RunTool(state, command))
            return;
}
BENCHMARK(BM_ProbeFFprobe)->Unit(benchmark::kMillisecond)->UseRealTime();

// Seek, decode and copy one picture of the loaded file, as the range thumbnails do.
bool Thumbnail(benchmark::State& state, TFFDecoder& decoder, platform::TBitmap& bitmap) {
    if (decoder.Seek(AVSEEK_FLAG_BACKWARD, kThumbnailTime) && decoder.Decode() &&
        decoder.CopyToBitmap(bitmap) && decoder.KeyFrame)
        return true;
    state.SkipWithError(decoder.KeyFrame ? decoder.LastErrMsg.c_str() : "not a key frame");
    return false;
}

void BM_ThumbnailEngine(benchmark::State& state) {
    if (!Ready(state))
        return;
    TFFDecoder decoder;
    platform::TBitmap bitmap;
    if (!decoder.LoadFile(Clip().Path)) {
        state.SkipWithError(decoder.LastErrMsg.c_str());
        return;
    }
    for (auto _ : state)
        if (!Thumbnail(state, decoder, bitmap))
            return;
}
BENCHMARK(BM_ThumbnailEngine)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the file opened and probed each time, as the tool must.
void BM_ThumbnailEngineWithLoad(benchmark::State& state) {
    if (!Ready(state))
        return;
    TFFDecoder decoder;
    platform::TBitmap bitmap;
    for (auto _ : state) {
        if (!decoder.LoadFile(Clip().Path)) {
            state.SkipWithError(decoder.LastErrMsg.c_str());
            return;
        }
        if (!Thumbnail(state, decoder, bitmap))
            return;
    }
}
BENCHMARK(BM_ThumbnailEngineWithLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThumbnailFFmpeg(benchmark::State& state) {
    if (!Ready(state))
        return;
    const std::string command = "ffmpeg -nostdin -v quiet -noaccurate_seek -ss 5 -i '" +
                                Clip().Path +
                                "' -frames:v 1 -f rawvideo -pix_fmt bgra -y /dev/null";
    for (auto _ : state)
        if (!RunTool(state, command))
            return;
}
BENCHMARK(BM_ThumbnailFFmpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

// The long files: container, codec, seconds between key frames (0: only the first).
struct TLongFile {
    const char* Extension;
    const char* Codec;
    int KeySeconds;
};
constexpr int kLongSeconds = 300;
constexpr TLongFile kLongFiles[] = {
    {"ts", "libx264", 2},     {"ts", "libx264", 10},     {"ts", "libx264", 0},
    {"mpg", "mpeg2video", 2}, {"mpg", "mpeg2video", 10}, {"mpg", "mpeg2video", 0},
    {"flv", "libx264", 2},    {"flv", "libx264", 10},    {"flv", "libx264", 0},
    {"ts", "libx265", 10},    {"ts", "mpeg4", 10},       {"ts", "mpeg2video", 10},
    {"mp4", "libx264", 2},    {"mp4", "libx264", 10},    {"mkv", "libx264", 10},
};
constexpr int kLongPositions[] = {25, 50, 100}; // percent of the length

// The long file's path, made on first use; empty when the tool fails.
std::string LongFile(int index) {
    static std::map<int, std::string> made;
    if (const auto found = made.find(index); found != made.end())
        return found->second;
    const TLongFile& f = kLongFiles[index];
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const std::filesystem::path folder =
        (cache && *cache ? std::filesystem::path(cache)
                         : std::filesystem::path(std::getenv("HOME")) / ".cache") /
        "vantrel-bench-decoder";
    std::filesystem::create_directories(folder);
    const std::string name =
        std::string(f.Codec) + "-key" + std::to_string(f.KeySeconds) + "." + f.Extension;
    const std::string path = (folder / name).string();
    if (!std::filesystem::exists(path)) {
        // Only a first key frame: an interval longer than the file, without scene cuts.
        const int interval = f.KeySeconds > 0 ? f.KeySeconds * 25 : kLongSeconds * 25 + 1;
        const std::string codec = std::string(f.Codec);
        const std::string options =
            codec == "libx264"   ? " -bf 2 -x264-params scenecut=0 -preset veryfast"
            : codec == "libx265" ? " -x265-params log-level=none:scenecut=0 -preset ultrafast"
            : codec == "mpeg4"   ? " -bf 2 -q:v 5"
                                 : " -bf 1 -q:v 5";
        const std::string making = path + ".making." + f.Extension;
        const std::string command =
            "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=25:duration=" +
            std::to_string(kLongSeconds) + " -pix_fmt yuv420p -c:v " + codec + options + " -g " +
            std::to_string(interval) + " -y '" + making + "'";
        if (std::system(command.c_str()) != 0 || std::rename(making.c_str(), path.c_str()) != 0)
            return made[index] = "";
    }
    return made[index] = path;
}

// The time of the position (percent) in the loaded file, microseconds.
int64_t LongTarget(TFFDecoder& decoder, int percent) {
    TFileStreamInfo info;
    decoder.GetFileStreamInfo(info);
    return info.Duration * percent / 100;
}

// Arguments: the long file's index, the position in percent.
void BM_LongThumbnailEngine(benchmark::State& state) {
    const std::string path = LongFile(int(state.range(0)));
    TFFDecoder decoder;
    if (path.empty() || !decoder.LoadFile(path)) {
        state.SkipWithError(path.empty() ? "the file could not be made" : "load failed");
        return;
    }
    const int64_t target = LongTarget(decoder, int(state.range(1)));
    platform::TBitmap bitmap;
    for (auto _ : state) {
        if (!decoder.Seek(AVSEEK_FLAG_BACKWARD, target) || !decoder.Decode() ||
            !decoder.CopyToBitmap(bitmap) || !decoder.KeyFrame) {
            state.SkipWithError(decoder.KeyFrame ? decoder.LastErrMsg.c_str() : "not a key frame");
            return;
        }
    }
    state.counters["bytes_read"] = double(decoder.FormatContext()->pb->bytes_read);
}

void BM_LongThumbnailFFmpeg(benchmark::State& state) {
    const std::string path = LongFile(int(state.range(0)));
    TFFDecoder decoder;
    if (path.empty() || !decoder.LoadFile(path)) {
        state.SkipWithError(path.empty() ? "the file could not be made" : "load failed");
        return;
    }
    const int percent = int(state.range(1));
    const int64_t target = LongTarget(decoder, percent) - (percent == 100 ? 3 * kTimeBase : 0);
    char seconds[32];
    std::snprintf(seconds, sizeof(seconds), "%.3f", double(target) / kTimeBase);
    const std::string command = "ffmpeg -nostdin -v quiet -ss " + std::string(seconds) + " -i '" +
                                path + "' -frames:v 1 -f null -";
    for (auto _ : state)
        if (!RunTool(state, command))
            return;
}

void LongArguments(benchmark::internal::Benchmark* benchmark) {
    for (int file = 0; file < int(std::size(kLongFiles)); ++file)
        for (const int percent : kLongPositions)
            benchmark->Args({file, percent});
}
BENCHMARK(BM_LongThumbnailEngine)
    ->Apply(LongArguments)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_LongThumbnailFFmpeg)
    ->Apply(LongArguments)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// A 1080p YUV 4:2:0 picture with a gradient in every plane.
struct TSourcePicture {
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> Frame{
        nullptr, [](AVFrame* frame) { FFAVUtil.av_frame_free(&frame); }};
    TFFPicture Planes;

    TSourcePicture() {
        Frame.reset(FFAVUtil.av_frame_alloc());
        Frame->format = AV_PIX_FMT_YUV420P;
        Frame->width = kWidth;
        Frame->height = kHeight;
        FFAVUtil.av_frame_get_buffer(Frame.get(), 0);
        for (int plane = 0; plane < 3; ++plane) {
            const int rows = plane == 0 ? kHeight : kHeight / 2;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < Frame->linesize[plane]; ++x)
                    Frame->data[plane][y * Frame->linesize[plane] + x] = uint8_t(x + y * plane);
            Planes.data[plane] = Frame->data[plane];
            Planes.linesize[plane] = Frame->linesize[plane];
        }
    }
};

// Argument: the bitmap's bits per pixel (32 or 24).
void BM_ConverterToBitmap(benchmark::State& state) {
    const TSourcePicture source;
    TFormatConverter converter;
    converter.SetBitsPixel(int(state.range(0)));
    for (auto _ : state) {
        if (!converter.ConvertToBitmap(source.Planes, AV_PIX_FMT_YUV420P, true, kHeight, kWidth)) {
            state.SkipWithError(converter.ErrorText().c_str());
            return;
        }
        benchmark::DoNotOptimize(converter.Bitmap().ScanLine(0));
    }
}
BENCHMARK(BM_ConverterToBitmap)
    ->Arg(32)
    ->Arg(24)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime() // the scaler's threads too
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_BareScale(benchmark::State& state) {
    const TSourcePicture source;
    const int bits = int(state.range(0));
    const AVPixelFormat format = bits == 32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
    // The bitmap's stride: rows padded to a multiple of 4 bytes.
    const int stride = (kWidth * bits + 31) / 32 * 4;
    std::vector<uint8_t> buffer(size_t(stride) * kHeight);
    uint8_t* planes[4] = {buffer.data()};
    int strides[4] = {stride};
    SwsContext* context =
        FFSwScale.sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight, format,
                                 SWS_BICUBIC, nullptr, nullptr, nullptr);
    for (auto _ : state) {
        FFSwScale.sws_scale(context, source.Planes.data, source.Planes.linesize, 0, kHeight, planes,
                            strides);
        benchmark::DoNotOptimize(buffer.data());
    }
    FFSwScale.sws_freeContext(context);
}
BENCHMARK(BM_BareScale)
    ->Arg(32)
    ->Arg(24)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// The video hooks' round trip per frame: the picture into a 32-bit bitmap and back into a
// picture of its own format, through the converter, beside the two conversions done by bare
// scalers.
void BM_HookRoundTrip(benchmark::State& state) {
    const TSourcePicture source;
    TSourcePicture back;
    TFormatConverter converter;
    converter.SetBitsPixel(32);
    for (auto _ : state) {
        if (!converter.ConvertToBitmap(source.Planes, AV_PIX_FMT_YUV420P, true, kHeight, kWidth) ||
            !converter.ConvertFromBitmap(back.Planes, AV_PIX_FMT_YUV420P, kHeight, kWidth)) {
            state.SkipWithError(converter.ErrorText().c_str());
            return;
        }
        benchmark::DoNotOptimize(back.Planes.data[0]);
    }
}
BENCHMARK(BM_HookRoundTrip)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime() // the scaler's threads too
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_BareScaleRoundTrip(benchmark::State& state) {
    const TSourcePicture source;
    TSourcePicture back;
    const int stride = kWidth * 4;
    std::vector<uint8_t> buffer(size_t(stride) * kHeight);
    uint8_t* planes[4] = {buffer.data()};
    int strides[4] = {stride};
    SwsContext* to =
        FFSwScale.sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight,
                                 AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    SwsContext* from =
        FFSwScale.sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kWidth, kHeight,
                                 AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    for (auto _ : state) {
        FFSwScale.sws_scale(to, source.Planes.data, source.Planes.linesize, 0, kHeight, planes,
                            strides);
        FFSwScale.sws_scale(from, planes, strides, 0, kHeight, back.Planes.data,
                            back.Planes.linesize);
        benchmark::DoNotOptimize(back.Planes.data[0]);
    }
    FFSwScale.sws_freeContext(to);
    FFSwScale.sws_freeContext(from);
}
BENCHMARK(BM_BareScaleRoundTrip)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly();

} // namespace

int main(int argc, char** argv) {
    engine::FFLoadSystemLibraries();
    benchmark::Initialize(&argc, argv);
    bench::TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("probe", "BM_ProbeEngine", "BM_ProbeFFprobe");
    reporter.PrintRatio("thumbnail", "BM_ThumbnailEngine", "BM_ThumbnailFFmpeg");
    reporter.PrintRatio("thumbnail with load", "BM_ThumbnailEngineWithLoad", "BM_ThumbnailFFmpeg");
    for (int file = 0; file < int(std::size(kLongFiles)); ++file)
        for (const int percent : kLongPositions) {
            const std::string what = std::string("long ") + kLongFiles[file].Extension + " " +
                                     kLongFiles[file].Codec + " key " +
                                     std::to_string(kLongFiles[file].KeySeconds) + " s at " +
                                     std::to_string(percent) + " %";
            const std::string args = "/" + std::to_string(file) + "/" + std::to_string(percent);
            reporter.PrintRatio(what.c_str(), "BM_LongThumbnailEngine" + args,
                                "BM_LongThumbnailFFmpeg" + args);
        }
    reporter.PrintRatio("converter 32 bits", "BM_ConverterToBitmap/32", "BM_BareScale/32");
    reporter.PrintRatio("converter 24 bits", "BM_ConverterToBitmap/24", "BM_BareScale/24");
    reporter.PrintRatio("hook round trip", "BM_HookRoundTrip", "BM_BareScaleRoundTrip");
    benchmark::Shutdown();
    return 0;
}
