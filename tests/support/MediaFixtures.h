#pragma once

// Media files for tests, made at test time with the media libraries through the engine's entry
// points: a source graph of the "lavfi" input device (test patterns, tones) is decoded,
// encoded with the named encoders and written with the named muxer. Each file is made once and
// kept in a cache folder keyed by its recipe and the libraries' versions ($VANTREL_MEDIA_CACHE,
// set by ctest to a folder of the build), so parallel test processes and later runs share it.
// File paths hold no codec words: the application's codec rules search texts that hold them.

#include <QImage>

#include <cstdint>
#include <string>

namespace test {

// How one fixture is made. Encoder and muxer options are "key=value" pairs joined by ":".
struct TMediaRecipe {
    std::string FileName = {};     // "clip.mp4", or an image-sequence pattern "frame%03d.png"
    std::string Format = {};       // muxer name
    std::string Source = {};       // lavfi graph, one output per stream: [out0], [out1] ...
    std::string VideoEncoder = {}; // for the source's video outputs
    std::string VideoOptions = {};
    std::string AudioEncoder = {}; // for the source's audio outputs
    std::string AudioOptions = {};
    std::string FormatOptions = {};
    std::string Metadata = {};   // container metadata, "key=value" pairs joined by ";"
    bool Subtitle = false;       // a text subtitle stream with one cue from 0.5 s to 1.5 s: "Hello"
    bool BitmapSubtitle = false; // a DVD subtitle stream of kBitmapCues
    bool Chapters = false;       // chapters "Opening" 0-0.5 s and "Rest" 0.5-1 s (time base 1/1000)
    bool Attachment = false;     // an attachment "notes.txt" (text/plain) holding "notes"
};

// The cues of a bitmap subtitle stream: each an opaque white box on a canvas of the first
// stream's picture size, shown from Start to End (milliseconds).
struct TBitmapCue {
    int X, Y, W, H;
    int64_t Start, End;
};
inline constexpr TBitmapCue kBitmapCues[] = {{8, 8, 16, 8, 400, 800}, {16, 32, 32, 8, 1000, 1120}};

// H.264 (B-frames) and AAC in MP4, 320x240 at 25 fps and stereo 44100 Hz, 2 s, titled.
extern const TMediaRecipe kBFramesMp4;
// MPEG-2 video and MP2 in MPEG-TS, 320x240 at 25 fps, 1 s, starting near 10 s.
extern const TMediaRecipe kTransportStream;
// A raw MPEG-2 video elementary stream (no container duration), 176x144 at 25 fps, 1 s.
extern const TMediaRecipe kElementaryStream;
// H.264 with B-frames in MPEG-TS as the ffmpeg tool writes it, 160x120 at 25 fps, 3 s, a key
// frame every 2 s: its first time is 1.4 s, and its first picture's decoding time lies before
// its start.
extern const TMediaRecipe kBFramesTransportStream;
// A raw MPEG-4 part 2 stream with B-frames, 160x120 at 25 fps, 3 s: its reader tells a start of
// 0 and no duration, and its first picture's decoding time lies before 0.
extern const TMediaRecipe kRawMpeg4;
// PCM 16-bit stereo 44100 Hz in WAV, 1 s.
extern const TMediaRecipe kWave;
// Five PNG frames of 64x48: "frame001.png" to "frame005.png".
extern const TMediaRecipe kPngSequence;
// Matroska: FFV1 160x120 at 10 fps 1 s, a subtitle, two chapters and an attachment.
extern const TMediaRecipe kMatroskaExtras;
// AC-3 5.1 at 48000 Hz in Matroska audio, 1 s.
extern const TMediaRecipe kSurround;
// 321x241 SMPTE colour bars, FFV1 4:2:0 in AVI, 10 fps, 1 s.
extern const TMediaRecipe kOddSizeBars;

// The first picture that the ffmpeg tool decodes from the file (its frame 0), in RGB.
QImage ToolFirstPicture(const std::string& file);
// The picture that the ffmpeg tool shows at a time of the file (`-ss seconds -i file
// -frames:v 1`), in RGB.
QImage ToolPictureAt(const std::string& file, double seconds);

// 8 s of moving test pattern (no two pictures alike), 160x120 at 25 fps (pictures 0 to 199),
// with B-frames and a key frame every 2 s (pictures 0, 50, 100 and 150), made by the ffmpeg
// tool into folder as "clip.<extension>": H.264 for "ts", "flv" and "mp4"; MPEG-2 for "mpg"
// and "vob", whose encoder makes the last picture, 199, a key frame too. A codec named ("hevc",
// "mpeg4") replaces that choice, as "clip-<codec>.<extension>"; the MPEG-4 encoder places its
// key frames about, not exactly, every 2 s.
std::string KeyFrameClip(const std::string& folder, const std::string& extension,
                         const std::string& codec = "");
// The clips that KeyFrameClip makes, with the key frame at or before a quarter and at or before
// half of the container's length, and the last key frame. The MPEG-2 clips last 7.92 s (.mpg)
// and 7.96 s (.vob): a quarter of them lies before the key frame at 2 s.
struct TKeyFrameClip {
    const char* Extension;
    int Quarter, Half, End; // picture numbers
};
inline constexpr TKeyFrameClip kKeyFrameClips[] = {
    {"mp4", 50, 100, 150}, {"ts", 50, 100, 150}, {"flv", 50, 100, 150},
    {"mpg", 0, 50, 199},   {"vob", 0, 50, 199},
};
// Whether two pictures show the same: the same size, and colours that differ by more than a
// conversion's rounding in at most 1 % of the pixels.
bool SamePicture(const QImage& a, const QImage& b);

// Loads the media libraries into the engine's entry-point tables (once per process).
void LoadMediaLibraries();

// The path of the fixture (for an image sequence, its pattern), made on first use. Loads the
// libraries first. Throws std::runtime_error with the libraries' reason when making fails.
std::string MediaFixture(const TMediaRecipe& recipe);

} // namespace test
