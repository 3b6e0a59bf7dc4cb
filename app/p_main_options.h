#pragma once

// The option strings the main window hands the engine for its jobs (the prepare pass, the mux
// pass, the cut jobs and the audio conversions), built from a plain copy of the window's state.
// Numbers are always written with ".", whatever the locale.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/p_main_source.h"

namespace app {

// Intermediate files, as plain names in the per-user work folder (platform::WorkFile).
inline constexpr std::string_view SaveAudioDataFile = "saveaudiodata.wav";
inline constexpr std::string_view MixaVtoaFile = "mixa_vtoa.wav";
inline constexpr std::string_view MixaResultFile = "mixa_result.wav";
inline constexpr std::string_view PrepareVideoFile = "prepare_video.mkv";
inline constexpr std::string_view NewAudioFile = "new_audio.wav";

enum class SoundMode { Remove, Mix };                     // "Original Sound of Video File"
enum class SyncMode { Original, DelayVideo, DelayAudio }; // "Sync"
enum class SizeMode { Original, Custom, Crop };           // "Frame Size"
enum class ExtractMode { v2v, v2a, v2mv }; // "Cut Video", "Cut Audio", "Cut Mute Video"

// The crop window's selection in bitmap pixels, right and bottom inclusive; its width and
// height are Right - Left and Bottom - Top.
struct CropSelection {
    int64_t Left = 0;
    int64_t Top = 0;
    int64_t Right = 0;
    int64_t Bottom = 0;
};

// The main window's state as the jobs read it, with the window's initial values.
struct MainState {
    std::string VideoFile; // the video path bar's text
    std::string AudioFile; // the audio path bar's text
    SourceInfo Video;      // what FFvideo's decoder reports about VideoFile
    // UnknownVideoDuration when neither VideoFile's container nor its packets tell its length:
    // the jobs take the whole file, with no start and no length.
    int64_t videoduration = 0;

    // The video range sliders; both run from 0.
    int64_t SplitBegin = 0;
    int64_t SplitBeginMax = 100;
    int64_t SplitEnd = 100;
    int64_t SplitEndMax = 100;

    SoundMode Sound = SoundMode::Remove;
    SyncMode Sync = SyncMode::Original;
    std::string DelayTime = "1"; // edit_delaytime's text, whole seconds
    bool ChangeVolume = false;
    int64_t Volume = 100; // percent
    bool ChangeTempo = false;
    int64_t Tempo = 100;
    bool ChangeMotion = false;
    int64_t Motion = 100;
    SizeMode Size = SizeMode::Original;
    int64_t CustomWidth = 2;
    int64_t CustomHeight = 2;
    bool Pad = true; // "Add padding to fit customize frame size"
    CropSelection Crop;
    bool HFlip = false;      // "Flip Horizontal"
    bool VFlip = false;      // "Flip Vertical"
    bool Transpose1 = false; // "Rotate CW"
    bool Transpose2 = false; // "Rotate CCW"

    bool HasAmrNbEncoder = true; // asked of the loaded libraries once
};

// The range start and length in microseconds (START and DUR).
int64_t RangeStart(const MainState& state);
int64_t RangeDuration(const MainState& state);

// True when the start slider is after its minimum.
bool StartAfterMinimum(const MainState& state);

// The mux takes a prepared video: the sound is mixed and the range starts after the beginning.
bool needprepare(const MainState& state);

// The target's type is in the video output list: it is written with a picture.
bool IsVideoTarget(std::string_view target);

// A message box: its text and caption.
struct Refusal {
    std::string Text;
    std::string Caption;
    bool operator==(const Refusal&) const = default;
};

// The checks of a Mux request before the save dialog, in order; the first that fails.
std::optional<Refusal> CheckMuxRequest(const MainState& state);

// A Mux request as the click found it, read once: the window's state, the target the user
// chose, whether the prepare pass copies the range (needprepare), and the delay in whole
// seconds (0 with the "Original" sync).
struct MuxRequest {
    MainState State;
    std::string Target;
    bool Prepare = false;
    int64_t Delay = 0;
};
// Raises platform::Exception when a delay is chosen and its text is not a whole number.
MuxRequest ReadMuxRequest(MainState state, std::string target);

// The prepare pass: one task on the loaded video with the sound of the range to a WAV file
// and, when the request prepares, a soundless copy of the range to prepareVideo.
struct PrepareOptions {
    std::string Input;
    std::string WavOutput;
    std::string VideoOutput; // empty unless the request prepares
};
PrepareOptions prepareoptions(const MuxRequest& request, std::string_view prepareVideo);

// The mux pass. videoStreamIndex is the first video stream index of the video input's decoder
// (the prepared video's when the request prepares, else the loaded video's), audioStreamIndex
// the first audio stream index of the audio input's.
struct MuxOptions {
    std::string VideoInput;
    std::string AudioInput;
    std::string Output;
};
MuxOptions muxoptions(const MuxRequest& request, int32_t videoStreamIndex,
                      int32_t audioStreamIndex);

// A cut job on the loaded video.
struct CutOptions {
    std::string Input;
    std::string Output;
};
CutOptions cutoptions(const MainState& state, ExtractMode mode, std::string_view target);

// The conversion of a foreign audio file to the work folder's WAV file: 16-bit PCM, the
// editor's own precision, so that editing adds no noise of its own to the sound, in two
// channels. source is what the conversion's decoder reports about the file: a mono sound is
// copied into both channels at its own level, where the libraries' own spread would lower it
// by 3 dB.
std::string extractnewaudiooptions(const SourceInfo& source);

// The conversion of the editor's saved WAV file to target; audio is what FFaudio's decoder
// reports about loadedAudio, the file the user loaded.
std::string savenewaudiooptions(std::string_view loadedAudio, const SourceInfo& audio,
                                std::string_view target, bool hasAmrNbEncoder);

} // namespace app
